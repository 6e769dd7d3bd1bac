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

bool SourceFile::Open(const std::string& path, std::string& why) {
  fd_ = durable::OpenRegularForReading(path.c_str());
  if (fd_ < 0) {
    if (errno == EISDIR) {
      why = "a folder, not a file";
    } else if (errno == EINVAL) {
      why = "not a regular file";
    } else {
      why = LastSystemError();
    }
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

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  if (!file_.Open(path_, durable::NewFileMode())) {
    errno = file_.error();
    error_ = "cannot create " + path_ + ": " + LastSystemError();
    return;
  }
  created_ = true;
}

NewFile::~NewFile() = default;  // an unkept page is removed with its temporary file

bool NewFile::Write(const void* data, size_t len) {
  if (!file_.Write(data, len)) {
    errno = file_.error();
    error_ = "cannot write " + path_ + ": " + LastSystemError();
    return false;
  }
  return true;
}

bool NewFile::Close() {
  return created_;  // the bytes reach the disk when the page is kept
}

TIFF* NewFile::OpenTiff(const char* mode, TIFFOpenOptions* options) {
  if (!created_) return nullptr;
  const int fd = fcntl(static_cast<int>(file_.Native()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd, path_.c_str(), mode, options);
  if (!tif) ::close(fd);  // libtiff keeps the handle only when it opened the file
  return tif;
}

bool NewFile::Keep() {
  // Never in place of an existing entry: a page file is always a new file.
  if (created_ && file_.Commit(false)) return true;
  errno = file_.error();
  error_ = "cannot write " + path_ + ": " + LastSystemError();
  return false;
}

}  // namespace pelloran::pagesplit
