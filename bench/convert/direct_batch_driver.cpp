// bench_convert_direct OUTDIR FILE...
// An experiment, not a product: the same conversion run as pelloran-convert (the same
// ConversionRun, tool set, batches and marker), but its batches are carried out without
// /bin/sh and rm. Each tool line is started directly with posix_spawn (its words as the
// argument vector, no shell in between), and each "DEL" line is done by this process with
// unlink() once the line before it has ended. That takes two of the three program starts
// of every page away.
// Prints "N pages delivered" and the elapsed time, as pelloran-convert does.
#include "driver/headless_run.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Step {
  bool remove = false;            // a DEL line
  std::vector<std::string> args;  // the program and its arguments, or the files to delete
};

// The batch's lines, one after the other: programs started directly, deletions done here.
class BatchProgram : public pelloran::StartedProgram {
 public:
  BatchProgram(std::deque<Step> steps, std::string folder)
      : steps_(std::move(steps)), folder_(std::move(folder)) {
    Advance();
  }
  ~BatchProgram() override {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  int ExitStatus() override {
    Reap(false);
    return pid_ <= 0 && steps_.empty() ? exitCode_ : pelloran::kStillActive;
  }
  bool WaitForExit(int milliseconds) override {
    if (ExitStatus() != pelloran::kStillActive) return true;
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      ::poll(&pfd, 1, milliseconds);
    } else {
      Reap(true);
    }
    return ExitStatus() != pelloran::kStillActive;
  }

 private:
  void Reap(bool block) {
    if (pid_ <= 0) return;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return;
    exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    pid_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    Advance();
  }
  // Does the deletions up to the next program line and starts that program.
  void Advance() {
    while (!steps_.empty()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (step.remove) {
        for (const std::string& path : step.args) ::unlink(path.c_str());
        exitCode_ = 0;
        continue;
      }
      std::vector<char*> argv;
      for (std::string& a : step.args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      if (!folder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
      pid_t pid = 0;
      int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (err != 0) {
        exitCode_ = 127;  // as a shell reports a program it cannot start; the batch goes on
        continue;
      }
      pid_ = pid;
      pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      return;
    }
  }

  std::deque<Step> steps_;
  std::string folder_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int exitCode_ = 0;
};

class DirectBatchShell : public pelloran::ShellService {
 public:
  pelloran::ShellStart Execute(quintptr, const QString&, const QString& file, const QString&,
                               const QString& folder, int) override {
    pelloran::ShellStart start;
    QFile batch(file);
    if (!file.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive) ||
        !batch.open(QIODevice::ReadOnly)) {
      start.result = 2;
      return start;
    }
    std::deque<Step> steps;
    for (QString line : QString::fromLocal8Bit(batch.readAll()).split(u'\n')) {
      if (line.endsWith(u'\r')) line.chop(1);
      QStringList words = pelloran::SplitBatchLine(line);
      if (words.isEmpty()) continue;
      Step step;
      if (words.first().compare(QStringLiteral("DEL"), Qt::CaseInsensitive) == 0) {
        step.remove = true;
        words.removeFirst();
      }
      for (const QString& w : words) step.args.push_back(w.toLocal8Bit().toStdString());
      steps.push_back(std::move(step));
    }
    start.result = 42;
    start.program =
        std::make_unique<BatchProgram>(std::move(steps), folder.toLocal8Bit().toStdString());
    return start;
  }
};

}  // namespace

int main(int argc, char** argv) {
  DirectBatchShell shell;
  return pelloran::RunHeadless(argc, argv, shell, "bench_convert_direct");
}
