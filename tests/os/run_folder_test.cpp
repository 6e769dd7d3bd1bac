// Run folders: private, removed whole, and those of runs that are gone cleaned away
// without ever following a link or touching someone else's folder.
#include "os/run_folder.h"
#include "os/errors.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

// A process id that belonged to a process that has ended.
pid_t EndedProcessId() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(RunFolders, ArePrivateAndGoWholeWithWhatTheyHold) {
  TempDir base;
  QString path;
  {
    RunFolder run(base.path());
    path = run.path();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(kRunFolderPrefix +
                                                      QString::number(::getpid()) + "-"));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    RunFolder second(base.path());
    EXPECT_NE(second.path(), path) << "two runs never share a folder";
    base.write(QFileInfo(path).fileName() + "/deep/er/page.tif", "x");
    base.write(QFileInfo(path).fileName() + "/nconvert.exe", "x");
  }
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
  EXPECT_THROW(RunFolder(base.file("missing")), Failure);
}

TEST(RunFolders, ThoseInUseGoWhenTheProgramEndsAtOnce) {
  TempDir base;
  pid_t child = ::fork();
  if (child == 0) {
    // What closing the window in the middle of a run does.
    auto* run = new RunFolder(base.path());
    QFile page(run->path() + "/quillmereaaa.tif");
    if (page.open(QIODevice::WriteOnly)) page.write("a page");
    page.close();
    RemoveActiveRunFolders();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
}

TEST(RunFolders, RemovalNeverFollowsALink) {
  TempDir base, elsewhere;
  elsewhere.write("keep.txt", "mine");
  {
    RunFolder run(base.path());
    ASSERT_TRUE(QFile::link(elsewhere.path(), run.path() + "/link-to-folder"));
    ASSERT_TRUE(QFile::link(elsewhere.file("keep.txt"), run.path() + "/link-to-file"));
  }
  EXPECT_TRUE(base.entries().isEmpty());
  EXPECT_EQ(ReadAll(elsewhere.file("keep.txt")), "mine");
}

TEST(RunFolders, ThoseOfEndedRunsAreRemovedAtStartUpAndNothingElse) {
  TempDir base, elsewhere;
  elsewhere.write("keep.txt", "mine");
  QString dead = kRunFolderPrefix + QString::number(EndedProcessId()) + "-abc123";
  QString alive = kRunFolderPrefix + QString::number(::getppid()) + "-def456";
  QString deadLink = kRunFolderPrefix + QString::number(EndedProcessId()) + "-link00";
  QString notOurs = kRunFolderPrefix + "12x-zzz";
  base.write(dead + "/nconvert.exe", "left by a run that was killed");
  base.write(dead + "/sub/page.tif", "x");
  base.write(alive + "/nconvert.exe", "a run going on in another program");
  base.write(notOurs + "/file", "x");
  base.write("pelloran-7/file", "x");
  ASSERT_TRUE(QFile::link(elsewhere.path(), base.file(deadLink)));
  QStringList expected{alive, deadLink, notOurs, "pelloran-7"};

  if (::geteuid() == 0) {
    // Another user's folder with a dead process's number is not ours to remove.
    QString foreign = kRunFolderPrefix + QString::number(EndedProcessId()) + "-other1";
    base.write(foreign + "/x", "x");
    ASSERT_EQ(::chown(QFile::encodeName(base.file(foreign)).constData(), 65534, 65534), 0);
    expected << foreign;
  }
  expected.sort();

  EXPECT_EQ(RemoveAbandonedRunFolders(base.path()), 1);
  QStringList left = base.entries();
  left.sort();
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadAll(elsewhere.file("keep.txt")), "mine");
  EXPECT_EQ(RemoveAbandonedRunFolders(base.file("missing")), 0);
}

// A child process with the ending signals set up and a run folder, in which it does
// `inRun`; it then tells this process the number `inRun` gives and waits for a signal.
// Returns the child's id and that number.
std::pair<pid_t, pid_t> RunInChild(const TempDir& base,
                                   const std::function<pid_t(const RunFolder&)>& inRun) {
  int ready[2];
  if (::pipe(ready) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    RemoveRunFoldersOnSignals();
    RunFolder run(base.path());
    const pid_t said = inRun(run);
    if (::write(ready[1], &said, sizeof said) != sizeof said) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  pid_t said = -1;
  if (child < 0 || ::read(ready[0], &said, sizeof said) != sizeof said) said = -1;
  ::close(ready[0]);
  return {child, said};
}

// Sends SIGTERM to `child` and waits for it; its exit status.
int EndBySigterm(pid_t child) {
  ::kill(child, SIGTERM);
  int status = 0;
  return ::waitpid(child, &status, 0) == child ? status : -1;
}

TEST(RunFolders, AnEndingSignalRemovesTheFolderInUse) {
  TempDir base;
  const auto [child, said] = RunInChild(base, [](const RunFolder& run) {
    QFile page(run.path() + "/quillmereaaa.tif");
    if (page.open(QIODevice::WriteOnly)) page.write("a page");
    page.close();
    return pid_t{1};
  });
  ASSERT_EQ(said, 1);  // the run folder is there now
  EXPECT_EQ(base.entries().size(), 1);
  const int status = EndBySigterm(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "the program still ends as the signal says";
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
}

// A tool still writing into the run folder when the signal comes is ended and waited for
// before the folder goes: it can leave nothing behind, nor go on running.
TEST(RunFolders, AnEndingSignalEndsTheToolsFirst) {
  TempDir base;
  const auto [child, tool] = RunInChild(base, [](const RunFolder& run) {
    const QByteArray folder = QFile::encodeName(run.path());
    const pid_t started = ::fork();
    if (started == 0) {
      for (unsigned i = 0;; ++i) {  // a splitter writing page after page
        const QByteArray name = folder + "/page" + QByteArray::number(i % 64);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
      }
    }
    TrackToolProcess(started);
    return started;
  });
  ASSERT_GT(tool, 0);
  EndBySigterm(child);
  const bool toolGone = ::kill(tool, 0) != 0 && errno == ESRCH;
  if (!toolGone) ::kill(tool, SIGKILL);
  EXPECT_TRUE(toolGone) << "the tool went on running";
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
}

// The lock inside a run folder decides whether its run goes on, not the process id in
// its name: that id may belong to another process by now, or to none while the run
// still goes on under it. Names that are not run folders' are never touched, lock or not.
TEST(RunFolders, ALockTellsFoldersInUseFromLeftOversWhateverTheirNumber) {
  TempDir base;
  auto withLock = [&](const QString& folder) {
    base.write(folder + "/vexamoor_run.lock", "");
    return base.file(folder + "/vexamoor_run.lock");
  };
  // A process that now has the number of a run that was killed.
  QString reused = kRunFolderPrefix + QString::number(::getppid()) + "-reused";
  withLock(reused);
  // A run going on whose number says nothing (here: that of an ended process).
  QString held = kRunFolderPrefix + QString::number(EndedProcessId()) + "-held01";
  int lock = ::open(QFile::encodeName(withLock(held)).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // The prefix with something else than a process number: no run folder, lock or not.
  QStringList notRunFolders{kRunFolderPrefix + "12x-zzzzzz", kRunFolderPrefix + "abc",
                            kRunFolderPrefix + "-5-zzzzzz", kRunFolderPrefix + "0-zzzzzz",
                            kRunFolderPrefix + "99999999999-zzzzzz"};
  for (const QString& name : notRunFolders) withLock(name);

  EXPECT_EQ(RemoveAbandonedRunFolders(base.path()), 1);
  QStringList expected = notRunFolders;
  expected << held;
  expected.sort();
  EXPECT_EQ(base.entries(), expected);
  ::close(lock);
  EXPECT_EQ(RemoveAbandonedRunFolders(base.path()), 1) << "its run has ended now";
  EXPECT_FALSE(base.entries().contains(held));

  // A run folder of this program holds its lock for as long as it exists.
  pid_t child = ::fork();
  if (child == 0) {
    RunFolder run(base.path());
    ::_exit(RemoveAbandonedRunFolders(base.path()) == 0 && QFileInfo::exists(run.path()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a signal finds: every run folder in use goes, also when there are two; a signal
// the user told the program to ignore (nohup) stays ignored and removes nothing.
TEST(RunFolders, SignalsRemoveEveryFolderInUseAndIgnoredOnesStayIgnored) {
  TempDir base;
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    RemoveRunFoldersOnSignals();
    RunFolder first(base.path());
    RunFolder second(base.path());
    ::raise(SIGHUP);  // ignored: the program goes on, with both folders
    if (!QFileInfo::exists(first.path()) || !QFileInfo::exists(second.path())) ::_exit(3);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
}

}  // namespace
}  // namespace pelloran
