// Starting files on POSIX desktops: batch files are carried out by the program's own batch
// runner (see os/batch_file.h), everything else goes to the desktop's opener.
#include "os/shell.h"

#include "os/batch_file.h"

#include "common/durable_file.h"

#include "os/fs.h"
#include "os/logging.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/run_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace pelloran {
namespace {

// The lines of one batch, carried out in order by this process: programs started
// directly (posix_spawn, no shell in between), deletions done here with unlink(). The run
// moves on whenever its current program has ended: when its status is read or it is waited
// for, and, in a program with an event loop, as soon as the program's pidfd reports the end,
// so a batch that nobody waits for (Start alone) still runs to its last line.
class BatchRun : public std::enable_shared_from_this<BatchRun> {
 public:
  BatchRun(QList<BatchStep> steps, QByteArray folder)
      : steps_(std::move(steps)), folder_(std::move(folder)) {
    QCoreApplication* app = QCoreApplication::instance();
    eventDriven_ = app && app->thread() == QThread::currentThread();
  }
  ~BatchRun() {
    StopWatching();
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) ForgetToolProcess(pid_);
    if (pidfd_ >= 0) ::close(pidfd_);
    if (output_ >= 0) ::close(output_);
  }
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  void Start() { Advance(); }
  bool Finished() const { return finished_; }
  // The batch's exit code: that of its last program (a deletion leaves it as it is); 9009
  // for a program that could not be started, as the interpreter sets it.
  int ExitCode() const { return exitCode_; }
  // True while the event loop carries the run on by itself.
  bool Watched() const { return static_cast<bool>(notifier_); }

  // Notices the end of the current program and moves on; true once the batch is over.
  bool Poll(bool block = false) {
    while (pid_ > 0) {
      int status = 0;
      pid_t r;
      do r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
      while (r < 0 && errno == EINTR);
      if (r == 0) return false;
      if (r == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (WIFSIGNALED(status))
          qCDebug(lcTools) << program_ << "ended by signal" << WTERMSIG(status);
        else
          qCDebug(lcTools) << program_ << "exited with code" << exitCode_;
      } else {
        exitCode_ = -1;  // not ours any more (reaped elsewhere)
      }
      LogProgramOutput();
      ForgetToolProcess(pid_);
      pid_ = -1;
      if (pidfd_ >= 0) ::close(pidfd_);
      pidfd_ = -1;
      Advance();
    }
    return finished_;
  }

  // Blocks until the current program ends or the time is up.
  void WaitForProgram(int milliseconds) {
    if (pid_ <= 0) return;
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      int r;
      do r = ::poll(&pfd, 1, milliseconds);
      while (r < 0 && errno == EINTR);
      return;
    }
    // No pidfd: look again in short steps until the time is up.
    for (int waited = 0; waited < milliseconds && !Poll(); ++waited) {
      timespec ts{0, 1000000};
      ::nanosleep(&ts, nullptr);
    }
  }

 private:
  // Does the deletions up to the next program line and starts that program; at the end of
  // the steps the batch is over.
  void Advance() {
    while (next_ < steps_.size()) {
      const BatchStep& step = steps_[next_++];
      if (step.remove) {
        for (const QByteArray& name : step.words) {
          const QByteArray path = InFolder(name);
          const int removed = ::unlink(path.constData());
          qCDebug(lcShell) << "DEL" << path << (removed == 0 ? "deleted" : std::strerror(errno));
        }
        continue;
      }
      qCDebug(lcShell) << "start" << step.words;
      if (Spawn(step.words)) {
        Watch();
        return;
      }
      exitCode_ = 9009;  // the interpreter's code for a program it cannot start; it goes on
      qCDebug(lcTools) << step.words.first() << "could not be started";
    }
    finished_ = true;
    StopWatching();
  }

  QByteArray InFolder(const QByteArray& name) const {
    if (name.startsWith('/') || folder_.isEmpty()) return name;
    return folder_ + '/' + name;
  }

  bool Spawn(const QByteArrayList& words) {
    std::vector<QByteArray> args(words.begin(), words.end());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    output_ = OpenOutputCapture();
    if (output_ >= 0) {
      posix_spawn_file_actions_adddup2(&actions, output_, 1);
      posix_spawn_file_actions_adddup2(&actions, output_, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!folder_.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, folder_.constData());
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is used as written, and a file that is not a
    // program is never handed to a shell.
    const int err =
        ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), BatchEnvironment().data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      if (output_ >= 0) ::close(output_);
      output_ = -1;
      return false;
    }
    program_ = words.first();
    pid_ = pid;
    TrackToolProcess(pid);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
  }

  // While pelloran.tools is logged, a program's messages (standard output and error) go
  // into a file in memory of at most kOutputKept bytes; otherwise they go nowhere.
  static constexpr off_t kOutputKept = 64 * 1024;
  static int OpenOutputCapture() {
    if (!lcTools().isDebugEnabled()) return -1;
    const int fd = ::memfd_create("pelloran-tool-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // The file keeps its size: a program that says more has the rest of its writes fail.
    if (::ftruncate(fd, kOutputKept) != 0 || ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // The captured messages, one log line each; the file offset, shared with the program,
  // is how much it wrote.
  void LogProgramOutput() {
    if (output_ < 0) return;
    const off_t written = ::lseek(output_, 0, SEEK_CUR);
    QByteArray text(static_cast<qsizetype>(std::clamp<off_t>(written, 0, kOutputKept)), '\0');
    const ssize_t got = text.isEmpty() ? 0 : ::pread(output_, text.data(), text.size(), 0);
    ::close(output_);
    output_ = -1;
    if (got <= 0) return;
    text.truncate(got);
    for (const QByteArray& line : text.split('\n')) {
      if (!line.trimmed().isEmpty()) qCDebug(lcTools) << program_ << "said" << line.trimmed();
    }
  }

  // In a program with an event loop the run carries itself on: the pidfd becomes readable
  // when the program ends, and the run keeps itself alive until its last line is done.
  void Watch() {
    StopWatching();
    if (!eventDriven_ || pidfd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { OnProgramEnded(); });
    self_ = shared_from_this();
  }

  void StopWatching() {
    if (!notifier_) return;
    // Never deleted directly: this may run inside the notifier's own signal.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }

  void OnProgramEnded() {
    if (!Poll()) return;
    std::shared_ptr<BatchRun> keep = std::move(self_);  // may be the last hold: goes last
  }

  static std::vector<char*> BatchEnvironment();

  QList<BatchStep> steps_;
  qsizetype next_ = 0;
  QByteArray folder_;
  bool eventDriven_ = false;
  bool finished_ = false;
  int exitCode_ = 0;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_ = -1;     // the current program's captured messages, or -1
  QByteArray program_;  // the current program's path
  std::unique_ptr<QSocketNotifier> notifier_;
  std::shared_ptr<BatchRun> self_;
};

// What the shell hands out for a batch: the run, to read and wait for.
class BatchProgram : public StartedProgram {
 public:
  explicit BatchProgram(std::shared_ptr<BatchRun> run) : run_(std::move(run)) {}
  ~BatchProgram() override {
    // Without an event loop nothing else would carry the batch to its end.
    if (!run_->Finished() && !run_->Watched()) run_->Poll(true);
  }
  int ExitStatus() override { return run_->Poll() ? run_->ExitCode() : kProcessStillRunning; }
  bool WaitForExit(int milliseconds) override {
    if (run_->Poll()) return true;
    run_->WaitForProgram(milliseconds);
    return run_->Poll();
  }

 private:
  std::shared_ptr<BatchRun> run_;
};

// The environment of a batch: ours, in the C locale. The tools print nothing anyone
// reads, and without locale files to look up every start is quicker. The C library
// gives the converter's large blocks (a page's coefficients) huge pages where the system
// hands them out on request: a few hundred page faults fewer per large page.
std::vector<char*> BatchRun::BatchEnvironment() {
  static std::vector<QByteArray> kept = [] {
    static const QByteArray kScratch = QByteArray(durable::kScratchVariable) + '=';
    static const QByteArray kTunables = "GLIBC_TUNABLES=";
    static const QByteArray kHugePages = "glibc.malloc.hugetlb=1";
    std::vector<QByteArray> vars;
    QByteArray tunables = kTunables + kHugePages;
    for (char** e = environ; *e; ++e) {
      QByteArray var(*e);
      if (var.startsWith(kTunables)) {
        // The user's own settings stay, and win where they name the same one.
        if (var.size() > kTunables.size())
          tunables = kTunables + kHugePages + ':' + var.mid(kTunables.size());
      } else if (!var.startsWith("LC_ALL=") && !var.startsWith(kScratch)) {
        vars.push_back(var);
      }
    }
    vars.push_back("LC_ALL=C");
    // What the tools write here is the run's own scratch (durable_file.h).
    vars.push_back(kScratch + '1');
    vars.push_back(tunables);
    return vars;
  }();
  std::vector<char*> env;
  for (QByteArray& var : kept) env.push_back(var.data());
  env.push_back(nullptr);
  return env;
}

ShellStart RunBatch(const QString& file, const QString& folder) {
  ShellStart start;
  if (!FileExists(file)) {
    start.result = FileExists(FolderPart(file)) ? 2 : 3;
    return start;
  }
  // Read by the name's own bytes, which QFile would not keep.
  int fd = durable::OpenRegularForReading(os::ToNativePath(file).constData());
  if (fd < 0) {
    start.result = 5;
    return start;
  }
  QByteArray text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, n);
  }
  ::close(fd);
  BatchPlan plan = ParseBatch(text);
  if (!folder.isEmpty() && !FileExists(folder)) {
    start.result = 3;
    return start;
  }
  if (plan.refused) {
    // Nothing of it runs; the caller sees an invalid program.
    qCWarning(lcShell) << file << "line" << plan.refusedLine << "not carried out:" << plan.reason;
    start.result = 11;
    return start;
  }
  qCDebug(lcShell) << "batch" << file << "in" << folder << plan.steps.size() << "lines";
  auto run = std::make_shared<BatchRun>(std::move(plan.steps), os::ToNativePath(folder));
  run->Start();
  start.result = 42;
  start.program = std::make_unique<BatchProgram>(std::move(run));
  return start;
}

ShellStart OpenWithDesktop(const QString& file, DesktopOpener opener) {
  ShellStart start;
  QString target = file;
  if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
    target = target.mid(1, target.size() - 2);
  QUrl url = QUrl::fromUserInput(target);
  if (url.isLocalFile() && !FileExists(url.toLocalFile())) {
    start.result = FileExists(FolderPart(url.toLocalFile())) ? 2 : 3;
    return start;
  }
  if (!opener) {
    start.result = 31;  // no desktop to hand it to
    return start;
  }
  start.result = opener(target) ? 42 : 31;
  return start;
}

}  // namespace

ShellStart DesktopShell::Execute(quintptr, const QString& verb, const QString& file, const QString&,
                                 const QString& folder, int) {
  bool openVerb = verb.isEmpty() || verb.compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0;
  if (openVerb && file.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive))
    return RunBatch(file, folder);
  if (!openVerb) {
    ShellStart start;
    start.result = 31;
    return start;
  }
  return OpenWithDesktop(file, opener_);
}

}  // namespace pelloran
