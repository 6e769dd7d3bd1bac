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
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool SourceFile::ReadAt(void* data, size_t len, uint64_t offset) const {
  return tiffread::TransferWhole(::pread, fd_, static_cast<unsigned char*>(data), len, offset);
}

int NewFile::WriteAt(const void* data, size_t len, uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int fd = static_cast<int>(file_.Native());
  errno = 0;
  return tiffread::TransferWhole(::pwrite, fd, bytes, len, offset) ? 0 : (errno ? errno : EIO);
}

int NewFile::ReadAt(void* data, size_t len, uint64_t offset) {
  const int fd = static_cast<int>(file_.Native());
  errno = 0;
  return tiffread::TransferWhole(::pread, fd, static_cast<unsigned char*>(data), len, offset)
             ? 0
             : (errno ? errno : EIO);
}

}  // namespace pelloran::pagesplit
