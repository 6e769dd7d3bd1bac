// Run folders on POSIX systems. Removal uses system calls only (no allocation, no Qt),
// so the same code serves a normal end of a run, a signal handler and the program
// ending at once.
#include "os/run_folder.h"

#include "common/durable_file.h"
#include "common/posix/folder_listing.h"
#include "os/errors.h"
#include "os/native_path.h"
#include "os/paths.h"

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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// The file a running run holds its lock on.
constexpr char kRunLockName[] = "vexamoor_run.lock";
// The same file while its run takes the lock.
constexpr char kNewRunLockName[] = "vexamoor_run.lock.new";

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

// The run folders in use, readable from a signal handler. A slot is claimed before its
// path is written and marked ready only after, so a registration never writes into a
// slot another one holds, and the handler never reads a path that is being written.
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };
struct ActiveSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
ActiveSlot g_active[8];

int Register(const QByteArray& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 8; ++i) {
    int expected = kFree;
    if (!g_active[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(g_active[i].path, path.constData(), static_cast<size_t>(path.size()) + 1);
    g_active[i].state.store(kReady);
    return i;
  }
  return -1;
}

// Opens the lock file of a run folder and takes its lock; -1 when it is held by a
// running process (or cannot be opened). The lock goes with the process, however it ends.
// A new lock is taken under a name of its own and only then given the lock file's name,
// so another process never finds the lock file of a run before the run holds it.
int TakeLock(int folderFd, bool create) {
  const char* name = create ? kNewRunLockName : kRunLockName;
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  int fd = ::openat(folderFd, name, flags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      (create && ::renameat(folderFd, kNewRunLockName, folderFd, kRunLockName) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The tools running, by process id (0: a free slot); read from a signal handler.
std::atomic<pid_t> g_tools[32];

// Ends every tool still running and waits for it: once a tool is gone it can create no file
// in a folder that is being removed.
void StopTools() {
  for (std::atomic<pid_t>& slot : g_tools) {
    const pid_t pid = slot.exchange(0);
    if (pid <= 0) continue;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void OnEndingSignal(int sig) {
  int saved = errno;
  StopTools();
  durable::RemovePartialsInProgress();
  RemoveActiveRunFolders();
  errno = saved;
  // The handler was reset to the default on entry: the signal ends the program as it
  // would have without us, once this handler returns.
  ::raise(sig);
}

}  // namespace

RunFolder::RunFolder(const QString& base) {
  QByteArray templ = os::ToNativePath(base);
  if (!templ.endsWith('/')) templ += '/';
  templ += os::ToNativePath(kRunFolderPrefix) + QByteArray::number(::getpid()) + "-XXXXXX";
  if (base.isEmpty() || ::mkdtemp(templ.data()) == nullptr) {
    throw Failure(QStringLiteral("No folder for the conversion can be made in the temporary "
                                 "folder: ") +
                  (base.isEmpty() ? QStringLiteral("(none)") : os::ShownName(base)));
  }
  path_ = os::FromNativePath(templ);
  slot_ = Register(templ);
  // The folder is in use for as long as this process holds the lock inside it.
  int folderFd = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  lock_ = folderFd >= 0 ? TakeLock(folderFd, true) : -1;
  if (folderFd >= 0) ::close(folderFd);
}

RunFolder::~RunFolder() {
  QByteArray native = os::ToNativePath(path_);
  RemoveTreeAt(AT_FDCWD, native.constData(), 0);
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
  if (slot_ >= 0) g_active[slot_].state.store(kFree);
}

void RemoveActiveRunFolders() {
  for (ActiveSlot& slot : g_active) {
    if (slot.state.load() == kReady) RemoveTreeAt(AT_FDCWD, slot.path, 0);
  }
}

void TrackToolProcess(std::intptr_t pid) {
  for (std::atomic<pid_t>& slot : g_tools) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, static_cast<pid_t>(pid))) return;
  }
}

void ForgetToolProcess(std::intptr_t pid) {
  for (std::atomic<pid_t>& slot : g_tools) {
    pid_t tracked = static_cast<pid_t>(pid);
    if (slot.compare_exchange_strong(tracked, 0)) return;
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
  QByteArray native = os::ToNativePath(base);
  if (native.isEmpty()) return 0;
  FolderListing listing(native.constData());
  if (!listing.Ok()) return 0;
  const int baseFd = listing.Fd();
  QByteArray prefix = os::ToNativePath(kRunFolderPrefix);
  QList<QByteArray> abandoned;
  QList<int> locks;
  while (dirent* entry = listing.Next()) {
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
    int folderFd = ::openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) continue;
    struct stat lockStat;
    bool hasLock = ::fstatat(folderFd, kRunLockName, &lockStat, AT_SYMLINK_NOFOLLOW) == 0;
    int lock = hasLock ? TakeLock(folderFd, false) : -1;
    ::close(folderFd);
    if (hasLock) {
      // The lock tells: a run that still holds it is going on, whatever its number.
      if (lock < 0) continue;
      locks << lock;
    } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      // No lock yet (a run that has only just made its folder) or none at all: the
      // process the name gives must be gone.
      continue;
    }
    abandoned << name;
  }
  int removed = 0;
  for (const QByteArray& name : abandoned)
    if (RemoveTreeAt(baseFd, name.constData(), 0)) ++removed;
  for (int lock : locks) ::close(lock);
  return removed;
}

bool FolderAllowsPrograms(const QString& folder) {
  struct statvfs vfs;
  return ::statvfs(os::ToNativePath(folder).constData(), &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC);
}

namespace {

// A real folder (no link), the user's, closed to everyone else; made so when missing.
bool PrivateFolder(const QByteArray& path, bool create) {
  if (create) ::mkdir(path.constData(), 0700);
  struct stat st;
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// $NAME when it is an absolute path.
QByteArray AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? QByteArray(value) : QByteArray();
}

}  // namespace

QString RunFolderBase() {
  QString temp = TempFolder();
  if (FolderAllowsPrograms(temp)) return temp;
  QByteArray runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && PrivateFolder(runtime, false) &&
      FolderAllowsPrograms(os::FromNativePath(runtime)))
    return os::FromNativePath(runtime);
  QByteArray cache = AbsoluteVariable("XDG_CACHE_HOME");
  if (cache.isEmpty()) {
    QByteArray home = AbsoluteVariable("HOME");
    if (!home.isEmpty()) {
      cache = home + "/.cache";
      ::mkdir(cache.constData(), 0700);
    }
  }
  if (!cache.isEmpty()) {
    QByteArray own = cache + "/pelloran";
    if (PrivateFolder(own, true) && FolderAllowsPrograms(os::FromNativePath(own)))
      return os::FromNativePath(own);
  }
  throw Failure(QStringLiteral("Programs may not be started from the temporary folder, and no "
                               "private folder where they may was found: ") +
                os::ShownName(temp));
}

}  // namespace pelloran
