/*
 * POSIX halves of the source and page files. The source is opened only if it is a regular file and
 * is read in full by pread. A page file is written and read back by position through its
 * descriptor. On Linux, ranges of the source are copied into the page with copy_file_range;
 * elsewhere CopyBySystem returns -1, so CopyFromSource copies through a buffer.
 */
#include "pagesplit/page_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiffread/posix/whole_transfer.h"

namespace pelloran::pagesplit {

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

std::string LastSystemError() {
  return SystemErrorText(errno);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::Open(const std::string& path, std::string& why) {
  fd_ = durable::OpenRegularForReading(path.c_str());
  if (fd_ < 0) {
    why = durable::ReadingRefusal(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    why = LastSystemError();
    return false;
  }
  // The size is taken once here, and Size() keeps returning it afterwards.
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool SourceFile::ReadAt(void* data, size_t len, uint64_t offset) const {
  return tiffread::TransferWhole(::pread, fd_, static_cast<unsigned char*>(data), len, offset);
}

int NewFile::WriteAt(const void* data, size_t len, uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int fd = static_cast<int>(file_.Native());
  // Clearing errno first means a failed transfer that sets no errno gives EIO, not some earlier
  // call's number.
  errno = 0;
  return tiffread::TransferWhole(::pwrite, fd, bytes, len, offset) ? 0 : (errno ? errno : EIO);
}

int NewFile::CopyBySystem(const SourceFile& source, uint64_t from, size_t len, uint64_t to,
                          bool& sourceEnded) {
#if defined(__linux__)
  const int fd = static_cast<int>(file_.Native());
  // copy_file_range advances both offsets itself, so each pass resumes where the last one stopped.
  auto in = static_cast<loff_t>(from), out = static_cast<loff_t>(to);
  bool copiedAny = false;
  while (len > 0) {
    const ssize_t n = ::copy_file_range(source.fd_, &in, fd, &out, len, 0);
    if (n < 0 && errno == EINTR) continue;
    // Only before any byte is copied does an unsupported pair of files mean -1; later errors are
    // returned as they are.
    if (n < 0 && !copiedAny &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF || errno == EPERM)) {
      return -1;  // not between these two files: through a buffer
    }
    if (n < 0) return errno != 0 ? errno : EIO;
    // Zero bytes means the source ended inside the range. Setting sourceEnded makes CopyFromSource
    // report this instead of retrying through a buffer.
    if (n == 0) {
      sourceEnded = true;
      return EIO;
    }
    copiedAny = true;
    len -= static_cast<size_t>(n);
  }
  return 0;
#else
  (void)source, (void)from, (void)len, (void)to, (void)sourceEnded;
  return -1;
#endif
}

int NewFile::ReadAt(void* data, size_t len, uint64_t offset) {
  const int fd = static_cast<int>(file_.Native());
  errno = 0;
  return tiffread::TransferWhole(::pread, fd, static_cast<unsigned char*>(data), len, offset)
             ? 0
             : (errno ? errno : EIO);
}

}  // namespace pelloran::pagesplit
