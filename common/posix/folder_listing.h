// A folder opened for going through its entries: a descriptor of the folder itself, for
// the *at() calls on the entries, beside the listing (which reads through one of its own).
// POSIX only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace pelloran {

class FolderListing {
 public:
  explicit FolderListing(const char* path) : fd_(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    const int listFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    dir_ = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir_ && listFd >= 0) ::close(listFd);
  }
  ~FolderListing() {
    if (dir_) ::closedir(dir_);
    if (fd_ >= 0) ::close(fd_);
  }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // False when the folder cannot be opened or listed.
  bool Ok() const { return dir_ != nullptr; }
  int Fd() const { return fd_; }
  // The next entry ("." and ".." included), or nullptr at the end.
  dirent* Next() { return ::readdir(dir_); }

 private:
  int fd_;
  DIR* dir_ = nullptr;
};

}  // namespace pelloran
