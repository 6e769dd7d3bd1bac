#include "pagesplit/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiffread/posix/whole_transfer.h"

namespace pelloran::pagesplit {

std::string LastSystemError() {
  return std::strerror(errno);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::Open(const std::string& path) {
  // O_NONBLOCK: a FIFO or device under the source's name must not block the open.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool SourceFile::ReadAt(void* data, size_t len, uint64_t offset) const {
  return page2jpeg::TransferWhole(::pread, fd_, static_cast<unsigned char*>(data), len, offset);
}

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  // O_EXCL with O_CREAT also refuses a symbolic link of that name, dangling or not;
  // O_NOFOLLOW says the same for systems that read it apart.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = "cannot create " + path_ + ": " + LastSystemError();
    return;
  }
  created_ = true;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_ && !kept_) unlink(path_.c_str());
}

bool NewFile::Write(const void* data, size_t len) {
  // A new file written from its start: plain writes, one after the other.
  auto write = [](int fd, const unsigned char* p, size_t n, off_t) { return ::write(fd, p, n); };
  if (!page2jpeg::TransferWhole(write, fd_, static_cast<const unsigned char*>(data), len, 0)) {
    error_ = "cannot write " + path_ + ": " + LastSystemError();
    return false;
  }
  return true;
}

bool NewFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0 || ::close(fd) != 0) {
    error_ = "cannot write " + path_ + ": " + LastSystemError();
    return false;
  }
  return true;
}

TIFF* NewFile::OpenTiff(const char* mode, TIFFOpenOptions* options) {
  if (fd_ < 0) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd_, path_.c_str(), mode, options);
  if (tif) fd_ = -1;  // libtiff closes it now
  return tif;
}

}  // namespace pelloran::pagesplit
