// Starting files on POSIX desktops: batch files run under /bin/sh, everything else
// goes to the desktop's opener.
#include "os/shell.h"

#include "os/fs.h"
#include "os/paths.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace pelloran {
namespace {

QString SingleQuoted(const QString& word) {
  QString quoted = QStringLiteral("'");
  for (QChar c : word) {
    if (c == u'\'')
      quoted += QStringLiteral("'\\''");
    else
      quoted += c;
  }
  return quoted + u'\'';
}

// A program started by us, waited for through a pidfd where the kernel has them.
class ChildProgram : public StartedProgram {
 public:
  explicit ChildProgram(pid_t pid) : pid_(pid) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  ~ChildProgram() override {
    if (!ended_) ::waitpid(pid_, nullptr, WNOHANG);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  int ExitStatus() override {
    Reap(WNOHANG);
    return ended_ ? exitCode_ : kStillActive;
  }
  bool WaitForExit(int milliseconds) override {
    if (Reap(WNOHANG)) return true;
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      int r;
      do r = ::poll(&pfd, 1, milliseconds);
      while (r < 0 && errno == EINTR);
    } else {
      // No pidfd: look again in short steps until the time is up.
      for (int waited = 0; waited < milliseconds && !Reap(WNOHANG); ++waited) {
        timespec ts{0, 1000000};
        ::nanosleep(&ts, nullptr);
      }
    }
    return Reap(WNOHANG);
  }

 private:
  bool Reap(int flags) {
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == pid_) {
      ended_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (r < 0) {
      ended_ = true;  // not ours any more (reaped elsewhere)
      exitCode_ = -1;
    }
    return ended_;
  }
  pid_t pid_;
  int pidfd_ = -1;
  bool ended_ = false;
  int exitCode_ = 0;
};

int ResultForErrno(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
      return 5;
    case ENOMEM:
    case EAGAIN:
      return 8;
    case ENOEXEC:
      return 11;
    default:
      return 5;
  }
}

// The environment of a batch: ours, in the C locale. The tools print nothing anyone
// reads, and without locale files to look up every start is quicker.
std::vector<char*> BatchEnvironment() {
  static std::vector<QByteArray> kept = [] {
    std::vector<QByteArray> vars;
    for (char** e = environ; *e; ++e) {
      QByteArray var(*e);
      if (!var.startsWith("LC_ALL=")) vars.push_back(var);
    }
    vars.push_back("LC_ALL=C");
    return vars;
  }();
  std::vector<char*> env;
  for (QByteArray& var : kept) env.push_back(var.data());
  env.push_back(nullptr);
  return env;
}

ShellStart RunBatch(const QString& file, const QString& folder) {
  ShellStart start;
  QFile batch(file);
  if (!batch.exists()) {
    start.result = FileExists(FolderPart(file)) ? 2 : 3;
    return start;
  }
  if (!batch.open(QIODevice::ReadOnly)) {
    start.result = 5;
    return start;
  }
  QString script = BatchToShellScript(QString::fromLocal8Bit(batch.readAll()));
  if (!folder.isEmpty() && !FileExists(folder)) {
    start.result = 3;
    return start;
  }

  QByteArray scriptBytes = script.toLocal8Bit();
  QByteArray folderBytes = QFile::encodeName(folder);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, folderBytes.constData());
  char arg0[] = "sh", arg1[] = "-c";
  char* argv[] = {arg0, arg1, scriptBytes.data(), nullptr};
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, BatchEnvironment().data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    start.result = ResultForErrno(err);
    return start;
  }
  start.result = 42;
  start.program = std::make_unique<ChildProgram>(pid);
  return start;
}

ShellStart OpenWithDesktop(const QString& file) {
  ShellStart start;
  QString target = file;
  if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
    target = target.mid(1, target.size() - 2);
  QUrl url = QUrl::fromUserInput(target);
  if (url.isLocalFile() && !FileExists(url.toLocalFile())) {
    start.result = FileExists(FolderPart(url.toLocalFile())) ? 2 : 3;
    return start;
  }
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    start.result = 31;  // no desktop to hand it to
    return start;
  }
  start.result = QDesktopServices::openUrl(url) ? 42 : 31;
  return start;
}

}  // namespace

QString BatchToShellScript(const QString& batchText) {
  QStringList lines;
  for (const QString& rawLine : batchText.split(u'\n')) {
    QString line = rawLine;
    if (line.endsWith(u'\r')) line.chop(1);
    QStringList words = SplitBatchLine(line);
    if (words.isEmpty()) continue;
    QStringList quoted;
    if (words.first().compare(QStringLiteral("DEL"), Qt::CaseInsensitive) == 0) {
      quoted << QStringLiteral("/bin/rm") << QStringLiteral("-f") << QStringLiteral("--");
      words.removeFirst();
    }
    for (const QString& w : words) quoted << SingleQuoted(w);
    lines << quoted.join(u' ');
  }
  // The shell has nothing left to do after the last line: it becomes that program
  // instead of starting one more.
  if (!lines.isEmpty()) lines.last().prepend(QStringLiteral("exec "));
  return lines.join(u'\n') + u'\n';
}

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
  return OpenWithDesktop(file);
}

}  // namespace pelloran
