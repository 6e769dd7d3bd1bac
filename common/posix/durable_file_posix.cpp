// Durable replacement on POSIX systems.
#include "common/durable_file.h"
#include "common/posix/folder_listing.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelloran::durable {
namespace {

// The partial files being written, readable from a signal handler. A slot is claimed
// before its path is written and only then marked ready, so the handler never reads a
// half-written path or one that another writer is putting there.
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };
struct PartialSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
// Constant-initialised (zeroed memory): no code runs at start-up to set the slots, so a
// tool that writes one file touches only the slot it uses (not 16 pages of them).
constinit PartialSlot g_partials[16];

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 16; ++i) {
    int expected = kFree;
    if (!g_partials[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(g_partials[i].path, path.c_str(), path.size() + 1);
    g_partials[i].state.store(kReady);
    return i;
  }
  return -1;
}

void Release(int slot) {
  if (slot >= 0) g_partials[slot].state.store(kFree);
}

std::string FolderOf(const std::string& path) {
  std::string::size_type at = path.rfind('/');
  if (at == std::string::npos) return ".";
  return at == 0 ? std::string("/") : path.substr(0, at);
}

// This host's part of a partial file's name: its host name with every byte but letters,
// digits, "." and "_" written as "%XX", so that it never holds the "-" that ends it.
// Output folders shared between hosts (NFS) may not carry one host's locks to another:
// the name tells whose a partial file is, and a host only ever removes its own.
const std::string& HostField() {
  static const std::string field = [] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
      std::strcpy(host, "localhost");
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host);
         *p && out.size() < 96; ++p) {
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
          *p == '.' || *p == '_') {
        out += static_cast<char>(*p);
      } else {
        out += '%';
        out += kHex[*p >> 4];
        out += kHex[*p & 15];
      }
    }
    return out;
  }();
  return field;
}

}  // namespace

std::string PartialNameStem() {
  return std::string(kPartialPrefix) + HostField() + "-" + std::to_string(::getpid()) + "-";
}

namespace {

// Whether a name is one of this host's partial files: ".pelloran-<host>-<pid>-XXXXXX.part",
// or one of the form without a host (".pelloran-<pid>-XXXXXX.part") that earlier versions
// wrote. Another host's is not.
bool IsOwnPartialName(const char* name) {
  const std::size_t len = std::strlen(name), pre = sizeof kPartialPrefix - 1,
                    suf = sizeof kPartialSuffix - 1;
  if (len <= pre + suf || std::strncmp(name, kPartialPrefix, pre) != 0 ||
      std::strcmp(name + len - suf, kPartialSuffix) != 0)
    return false;
  const std::string middle(name + pre, len - pre - suf);
  const std::size_t dash = middle.find('-');
  if (dash == std::string::npos) return false;
  if (middle.find('-', dash + 1) == std::string::npos)  // no host: an earlier version's
    return dash > 0 && middle.find_first_not_of("0123456789") == dash;
  return middle.compare(0, dash, HostField()) == 0 && dash == HostField().size();
}

}  // namespace

bool WritingScratchFiles() {
  const char* value = std::getenv(kScratchVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

unsigned NewFileMode() {
  static const unsigned mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return static_cast<unsigned>(m);
  }();
  return 0666u & ~mask;
}

int OpenRegularForReading(const char* path, bool noFollow) {
  struct stat st;
  if ((noFollow ? ::lstat(path, &st) : ::stat(path, &st)) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // O_NONBLOCK: should it have turned into a pipe meanwhile, opening does not hang.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string ReadingRefusal(int err) {
  if (err == EISDIR) return "a folder, not a file";
  if (err == EINVAL) return "not a regular file";
  return std::strerror(err);
}

DurableFile::~DurableFile() {
  Discard();
}

void DurableFile::Discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  Release(slot_);
  slot_ = -1;
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
  temp_.clear();
}

bool DurableFile::Open(const std::string& target, unsigned mode) {
  Discard();
  target_ = target;
  mode_ = mode;
  const std::string stem = FolderOf(target) + "/" + PartialNameStem();
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = stem + "XXXXXX" + kPartialSuffix;
    int fd = ::mkostemps(name.data(), sizeof kPartialSuffix - 1, O_CLOEXEC);
    if (fd < 0) {
      error_ = errno;
      return false;
    }
    // The lock says "being written". Another run that cleaned the folder between the
    // creation and the lock has taken the name away (or holds it): take a new one.
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      file_ = fd;
      temp_ = name;
      slot_ = Claim(name);
      return true;
    }
    ::close(fd);
  }
  error_ = EAGAIN;
  return false;
}

bool DurableFile::Write(const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(static_cast<int>(file_), p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DurableFile::Commit(bool replace) {
  if (file_ < 0 || temp_.empty()) {
    error_ = EBADF;
    return false;
  }
  int fd = static_cast<int>(file_);
  int err = 0;
  if (::fchmod(fd, mode_ & 07777) != 0) err = errno;
  // The bytes reach the disk before the name does: after a crash the target is the old
  // file or the whole new one.
  if (!err && flush_ && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  file_ = -1;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err) {
    if (replace) {
      // rename() replaces the entry itself: a link under the target's name is replaced,
      // not followed.
      if (::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    } else if (::link(temp_.c_str(), target_.c_str()) != 0) {
      err = errno;  // EEXIST for any entry of that name, a dangling link included
    } else {
      ::unlink(temp_.c_str());
    }
  }
  if (!err) temp_.clear();
  error_ = err;
  Discard();
  return err == 0;
}

int RemoveStalePartials(const std::string& folder) {
  FolderListing listing(folder.c_str());
  if (!listing.Ok()) return 0;
  const int dirFd = listing.Fd();
  int removed = 0;
  while (dirent* entry = listing.Next()) {
    if (!IsOwnPartialName(entry->d_name)) continue;
    int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Only a regular file of ours that no one holds, and still the one under that name.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::getuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

void RemovePartialsInProgress() {
  for (PartialSlot& slot : g_partials)
    if (slot.state.load() == kReady) ::unlink(slot.path);
}

}  // namespace pelloran::durable
