// Run folders on POSIX systems. Removal uses system calls only (no allocation, no Qt),
// so the same code serves a normal end of a run, a signal handler and the program
// ending at once.
#include "os/run_folder.h"

#include "os/errors.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelloran {
namespace {

// One record of getdents64.
struct LinuxDirent64 {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool RemoveTreeAt(int parentFd, const char* name, int depth);

// Empties an open folder. Entries that appear meanwhile (a tool still writing) are
// caught by going over the folder again.
bool EmptyFolder(int fd, int depth) {
  alignas(8) char buffer[8192];
  bool ok = true;
  for (int pass = 0; pass < 8; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    bool sawEntry = false;
    ok = true;
    for (;;) {
      long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->reclen;
        if (IsDotOrDotDot(entry->name)) continue;
        sawEntry = true;
        // unlinkat never follows a link: a link is removed, not what it points at.
        if (::unlinkat(fd, entry->name, 0) == 0 || errno == ENOENT) continue;
        if ((errno == EISDIR || errno == EPERM) && depth < 32 &&
            RemoveTreeAt(fd, entry->name, depth + 1))
          continue;
        ok = false;
      }
    }
    if (!sawEntry || !ok) break;
  }
  return ok;
}

bool RemoveTreeAt(int parentFd, const char* name, int depth) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool ok = EmptyFolder(fd, depth);
  ::close(fd);
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  return ok;
}

// The run folders in use, readable from a signal handler.
struct ActiveSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
ActiveSlot g_active[8];

int Register(const QByteArray& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 8; ++i) {
    bool expected = false;
    if (g_active[i].used.load()) continue;
    std::memcpy(g_active[i].path, path.constData(), static_cast<size_t>(path.size()) + 1);
    if (g_active[i].used.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

void OnEndingSignal(int sig) {
  int saved = errno;
  RemoveActiveRunFolders();
  errno = saved;
  // The handler was reset to the default on entry: the signal ends the program as it
  // would have without us, once this handler returns.
  ::raise(sig);
}

}  // namespace

RunFolder::RunFolder(const QString& base) {
  QByteArray templ = QFile::encodeName(base);
  if (!templ.endsWith('/')) templ += '/';
  templ += QFile::encodeName(kRunFolderPrefix) + QByteArray::number(::getpid()) + "-XXXXXX";
  if (base.isEmpty() || ::mkdtemp(templ.data()) == nullptr) {
    throw Failure(QStringLiteral("No folder for the conversion can be made in the temporary "
                                 "folder: ") +
                  (base.isEmpty() ? QStringLiteral("(none)") : base));
  }
  path_ = QFile::decodeName(templ);
  slot_ = Register(templ);
}

RunFolder::~RunFolder() {
  QByteArray native = QFile::encodeName(path_);
  RemoveTreeAt(AT_FDCWD, native.constData(), 0);
  if (slot_ >= 0) g_active[slot_].used.store(false);
}

void RemoveActiveRunFolders() {
  for (ActiveSlot& slot : g_active) {
    if (slot.used.load()) RemoveTreeAt(AT_FDCWD, slot.path, 0);
  }
}

void RemoveRunFoldersOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int RemoveAbandonedRunFolders(const QString& base) {
  QByteArray native = QFile::encodeName(base);
  if (native.isEmpty()) return 0;
  int baseFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return 0;
  int dupFd = ::dup(baseFd);
  DIR* dir = dupFd >= 0 ? ::fdopendir(dupFd) : nullptr;
  if (!dir) {
    if (dupFd >= 0) ::close(dupFd);
    ::close(baseFd);
    return 0;
  }
  QByteArray prefix = QFile::encodeName(kRunFolderPrefix);
  QList<QByteArray> abandoned;
  while (dirent* entry = ::readdir(dir)) {
    QByteArray name(entry->d_name);
    if (!name.startsWith(prefix)) continue;
    QByteArray rest = name.mid(prefix.size());
    qsizetype dash = rest.indexOf('-');
    bool isNumber = false;
    long long pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
    if (!isNumber || pid <= 0 || pid > INT_MAX) continue;
    struct stat st;
    if (::fstatat(baseFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    abandoned << name;
  }
  ::closedir(dir);
  int removed = 0;
  for (const QByteArray& name : abandoned)
    if (RemoveTreeAt(baseFd, name.constData(), 0)) ++removed;
  ::close(baseFd);
  return removed;
}

}  // namespace pelloran
