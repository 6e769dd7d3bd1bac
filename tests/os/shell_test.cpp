/*
 * Tests how documents and tool batches are started, using a fake shell service and, on non-Windows
 * systems, the real DesktopShell. ShellStarter passes each request to a ShellService, whose
 * Execute returns a raw result and, on success, a program to watch. Results up to 32 become a
 * LaunchFailure, read back through lastFailure. OpenAndWait then runs pump cycles, reading the
 * program's exit status and waiting between reads. The batch tests write a file whose last line
 * deletes a marker, so a missing marker shows the whole batch ran; ParseBatch and SplitBatchLine
 * are checked on their own.
 */
#include "os/shell.h"
#include "os/batch_file.h"
#include "os/fs.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLoggingCategory>

#include <unistd.h>

namespace pelloran {
namespace {

using testing::CountingPump;
using testing::ReadAll;
using testing::TempDir;

// One record per Execute call, with copies of its arguments, so a test can check the show flag,
// verb or folder the starter actually passed after the call has returned.
struct ExecuteCall {
  QString verb, file, parameters, folder;
  int show;
};

// A program that reports "still active" a given number of times, then ends.
class ScriptedProgram : public StartedProgram {
 public:
  // waits points at a counter owned by FakeShell, so the FakeShell must outlive every program it
  // hands out.
  ScriptedProgram(int activeReads, int exitCode, int* waits)
      : activeReads_(activeReads), exitCode_(exitCode), waits_(waits) {}
  // Post-decrement: with activeReads 3, the first three reads report kProcessStillRunning and the
  // fourth returns exitCode_.
  int ExitStatus() override { return activeReads_-- > 0 ? kProcessStillRunning : exitCode_; }
  // The timeout is ignored and nothing is decremented here, so only ExitStatus moves the script
  // forward; each call is counted, and the result is true only once the active reads are used up.
  bool WaitForExit(int) override {
    ++*waits_;
    return activeReads_ <= 0;
  }

 private:
  int activeReads_, exitCode_;
  int* waits_;
};

// Results above 32 get a ScriptedProgram that always exits with 3, which is why the OpenAndWait
// tests expect 3; results of 32 or less get no program, as a failed start would.
class FakeShell : public ShellService {
 public:
  ShellStart Execute(quintptr, const QString& verb, const QString& file, const QString& parameters,
                     const QString& folder, int show) override {
    calls.push_back({verb, file, parameters, folder, show});
    ShellStart start;
    start.result = result;
    if (result > 32) start.program = std::make_unique<ScriptedProgram>(activeReads, 3, &waits);
    return start;
  }
  std::vector<ExecuteCall> calls;
  // 42 is above 32, so by default every start succeeds.
  int result = 42;
  int activeReads = 0;
  int waits = 0;
};

// Several shell results share a number: 0 and 8 both give 7, and 29 and 30 both give 285. Results
// 1 and 4 fall through to the same generic description.
TEST(LaunchFailures, NumbersAndDescriptionsForEveryShellResult) {
  struct Row {
    int result;
    std::int32_t number;
    const char* description;
  };
  const Row rows[] = {
      {0, 7, "Out of memory"},
      {2, 53, "File not found"},
      {3, 76, "Path not found"},
      {5, 75, "Path/file access error"},
      {8, 7, "Out of memory"},
      {11, -2147220445, "The executable file is invalid or corrupt"},
      {26, 75, "A sharing violation occurred."},
      {27, -2147220429, "This file type does not have a valid file association."},
      {28, 286, "The file could not be opened due to time out. Please try again in a moment."},
      {29, 285,
       "The file could not be opened because the DDE transaction failed. Please try again in a "
       "moment."},
      {30, 285,
       "The file could not be opened because the target application is busy. Please try again "
       "in a moment."},
      {31, -2147220425, "No application is associated with this file type."},
      {32, 48, "The specified dynamic-link library was not found."},
      {4, -2147220452,
       "An error occurred occurred whilst trying to open or print the selected file."},
      {1, -2147220455,
       "An error occurred occurred whilst trying to open or print the selected file."},
  };
  for (const Row& row : rows) {
    LaunchFailure f = LaunchFailureFor(row.result);
    EXPECT_EQ(f.number, row.number) << "shell result " << row.result;
    EXPECT_EQ(f.description, row.description) << "shell result " << row.result;
    EXPECT_TRUE(f.source.endsWith(".GShell"));
    EXPECT_FALSE(f.source.contains(".GShell.")) << "the program name loses its extension";
  }
}

// Only the first path contains ".EXE", and only in a folder name and in upper case, yet it is
// started hidden; the second keeps the requested 1.
TEST(Start, ExeAnywhereInThePathStartsHidden) {
  FakeShell service;
  CountingPump pump;
  ShellStarter shell(service, pump);
  shell.Start("/opt/Tools.EXE.d/run.bat", 1, "", "/tmp", "open", 0);
  shell.Start("/opt/run.bat", 1, "", "/tmp", "open", 0);
  ASSERT_EQ(service.calls.size(), 2u);
  EXPECT_EQ(service.calls[0].show, kShowHidden);
  EXPECT_EQ(service.calls[1].show, 1);
}

// With empty parameters and an empty folder, even a request for kShowHidden becomes kShowNormal,
// and the empty folder is passed through unchanged.
TEST(Start, NoParametersAndNoFolderAlwaysStartsNormal) {
  FakeShell service;
  CountingPump pump;
  ShellStarter shell(service, pump);
  shell.Start("/opt/tool.exe", kShowHidden, "", "", "open", 0);
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].show, kShowNormal);
  EXPECT_EQ(service.calls[0].folder, "");
}

// Start returns the raw result (27 here), while lastFailure carries its mapped number. 33 is the
// smallest successful result, and it clears the failure left by the call before.
TEST(Start, ResultsUpTo32AreFailuresAndOthersAreNot) {
  FakeShell service;
  CountingPump pump;
  ShellStarter shell(service, pump);
  service.result = 27;
  EXPECT_EQ(shell.Start("x.doc", 1, "", "", "open", 0), 27);
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, -2147220429);
  service.result = 33;
  shell.Start("x.doc", 1, "", "", "open", 0);
  EXPECT_FALSE(shell.lastFailure().has_value()) << "the next call starts without a failure";
}

// 7 and -1 lie on either side of the accepted range; both are replaced by kShowMinimize, and
// OpenAndWait always uses the verb "open".
TEST(OpenAndWait, StylesOutsideTheRangeBecomeMinimized) {
  for (int style : {7, -1}) {
    FakeShell service;
    CountingPump pump;
    ShellStarter shell(service, pump);
    shell.OpenAndWait("/tmp/x.bat", style, "/tmp");
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].show, kShowMinimize) << style;
    EXPECT_EQ(service.calls[0].verb, "open");
  }
}

// With activeReads 0, the first ExitStatus read already returns 3: one pump cycle, and WaitForExit
// is never called.
TEST(OpenAndWait, AFinishedProgramCostsOneCycleAndNoPause) {
  FakeShell service;
  CountingPump pump;
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait("/tmp/x.bat", 0, "/tmp"), 3);
  EXPECT_EQ(pump.processed, 1);
  EXPECT_EQ(service.waits, 0);
  EXPECT_TRUE(shell.lastProgramEnded());
}

TEST(OpenAndWait, WaitsCycleByCycleUntilTheProgramEnds) {
  FakeShell service;
  service.activeReads = 3;
  CountingPump pump;
  ShellStarter shell(service, pump);
  // Trace: each of the first three cycles reads "still running" and calls WaitForExit once, and
  // the fourth cycle reads 3. That gives 4 pump cycles and 3 waits.
  EXPECT_EQ(shell.OpenAndWait("/tmp/x.bat", 0, "/tmp"), 3);
  EXPECT_EQ(pump.processed, 4);
  EXPECT_EQ(service.waits, 3);
}

// Result 2 gives no program, so the pump never runs, and the failure is the table's row for 2.
TEST(OpenAndWait, AFailedStartReturnsAtOnce) {
  FakeShell service;
  service.result = 2;
  CountingPump pump;
  ShellStarter shell(service, pump);
  shell.OpenAndWait("/tmp/x.bat", 0, "/tmp");
  EXPECT_EQ(pump.processed, 0);
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->description, "File not found");
}

TEST(BatchLine, SplitsAsTheCommandInterpreterDoes) {
  struct Case {
    QByteArray line;
    QByteArrayList words;
  };
  const Case cases[] = {
      {"\"/t mp/nconvert.exe\" -out jpeg \"/t mp/a b.tif\"",
       {"/t mp/nconvert.exe", "-out", "jpeg", "/t mp/a b.tif"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"a\"b c\"d e", {"ab cd", "e"}},  // quotes group inside a word
      {"x \"\" y", {"x", "", "y"}},     // an empty quoted pair is an empty word
      {"\"a\\\" b\"", {"a\\", "b"}},    // no backslash escape
      {"p \"open to the end", {"p", "open to the end"}},
      {"p \"it's $(x) `y` %PATH%\"", {"p", "it's $(x) `y` %PATH%"}},
      {"", {}},
  };
  // Each line is printed on failure, so a broken case can be identified.
  for (const Case& c : cases) EXPECT_EQ(SplitBatchLine(c.line), c.words) << c.line.constData();
}

// Lines end in CRLF, and "dEl" shows that DEL is recognised in any case. Words come back without
// their quotes.
TEST(BatchPlan, TheProgramsOwnBatchesBecomeProgramsAndDeletions) {
  BatchPlan plan = ParseBatch(
      "\"/t mp/tiffsplit.exe\" \"/t mp/x.tif\" quillmere\r\n"
      "dEl \"/t mp/vexamoor_quillmere.tmp\"\r\n");
  ASSERT_FALSE(plan.refused) << plan.reason.toStdString();
  ASSERT_EQ(plan.steps.size(), 2);
  EXPECT_FALSE(plan.steps[0].remove);
  EXPECT_EQ(plan.steps[0].words,
            (QByteArrayList{"/t mp/tiffsplit.exe", "/t mp/x.tif", "quillmere"}));
  EXPECT_TRUE(plan.steps[1].remove);
  EXPECT_EQ(plan.steps[1].words, QByteArrayList{"/t mp/vexamoor_quillmere.tmp"});
  // Operators inside quotes are part of the path.
  plan = ParseBatch("\"/t/a>b|c&d^e<f.exe\" x\r\n\r\n   \r\n");
  ASSERT_FALSE(plan.refused) << plan.reason.toStdString();
  ASSERT_EQ(plan.steps.size(), 1) << "empty and blank lines are skipped";
  EXPECT_EQ(plan.steps[0].words.first(), "/t/a>b|c&d^e<f.exe");
  // A quoted name after DEL is a name, whatever it begins with; a tab is a blank.
  plan = ParseBatch("DEL\t\"/Q\" \"-f\" x.tmp\r\n");
  ASSERT_FALSE(plan.refused) << plan.reason.toStdString();
  ASSERT_EQ(plan.steps.size(), 1);
  EXPECT_TRUE(plan.steps[0].remove);
  EXPECT_EQ(plan.steps[0].words, (QByteArrayList{"/Q", "-f", "x.tmp"}));
}

// Each refused line comes after a valid first line. refusedLine must therefore be 2, and steps
// must be empty, so the valid line is dropped as well.
TEST(BatchPlan, AnyOtherLineRefusesTheWholeBatch) {
  const QByteArray first = "\"/usr/bin/touch\" \"/tmp/x\"\r\n";
  const QByteArray refused[] = {
      "echo hello",
      "@echo off",
      "cd \"/tmp\"",
      "\"/bin/echo\" hi > \"/tmp/out\"",
      "\"/bin/echo\" hi >> out",
      "\"/bin/cat\" < in",
      "\"/bin/echo\" a | \"/bin/cat\"",
      "\"/bin/echo\" a & \"/bin/echo\" b",
      "\"/bin/echo\" a ^& b",
      "\"\" \"/tmp/x\"",
      "DEL",
      "del \"\"",
      "DEL \"/tmp/*.tmp\"",
      "DEL \"/tmp/a?.tmp\"",
      // Switches after DEL, wherever they stand outside quotes; a quoted "DEL" or a
      // partly quoted one is a program name, and a name without a path.
      "DEL /Q \"/tmp/x.tmp\"",
      "del \"/tmp/x.tmp\" /f",
      "DEL/Q \"/tmp/x.tmp\"",
      "DEL \"/tmp\"/x.tmp",
      "\"DEL\" \"/tmp/x.tmp\"",
      "D\"EL\" \"/tmp/x.tmp\"",
      // The escape character alone, and control characters across their whole range.
      "\"/bin/echo\" a ^ b",
      "\"/bin/echo\" a^",
      QByteArray("\"/bin/echo\" a\0b", 14),
      "\"/bin/echo\" a\rb",
      "\"/bin/echo\" a\x01z",
      "\"/bin/echo\" a\x10z",
      "\"/bin/echo\" \"a\x1b[2Jz\"",
      "\"/bin/echo\" a\x1fz",
  };
  // The batch is rebuilt for each line, so every case is judged on its own.
  for (const QByteArray& line : refused) {
    BatchPlan plan = ParseBatch(first + line + "\r\n");
    EXPECT_TRUE(plan.refused) << line.constData();
    EXPECT_EQ(plan.refusedLine, 2) << line.constData();
    EXPECT_FALSE(plan.reason.isEmpty());
    EXPECT_TRUE(plan.steps.isEmpty()) << "nothing of a refused batch runs";
  }
}

// The real shell of POSIX desktops (the Windows shell, with its command interpreter, has
// its own tests in tests/os/win).
#ifndef _WIN32
// The real shell: a batch runs hidden, line by line, with the given working folder.
class RealBatch : public ::testing::Test {
 protected:
  // The DEL line is last and has no CRLF after it, so an unterminated last line must still run.
  // The marker is written afresh on every call.
  void WriteBatch(const QString& line1) {
    WriteTextFile(line1 + "\r\nDEL \"" + dir.file("marker.tmp") + "\"", dir.file("job.bat"));
    WriteTextFile("Pelloran", dir.file("marker.tmp"));
  }
  TempDir dir;
  // A real DesktopShell, so these tests start real processes in the temporary folder.
  DesktopShell service;
  CountingPump pump;
};

TEST_F(RealBatch, RunsInTheWorkingFolderAndDeletesTheMarker) {
  // touch gets a relative name, so the file appears in dir only if the working folder was applied.
  WriteBatch("\"/usr/bin/touch\" \"made here.txt\"");
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), 0);
  EXPECT_TRUE(shell.lastProgramEnded());
  EXPECT_TRUE(PlainFileExists(dir.file("made here.txt")));
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

// The tools run in the C locale, told that what they write is the run's scratch, with
// huge pages for large blocks where the user's own C library settings do not say otherwise.
TEST_F(RealBatch, ToolsAreToldTheirFilesAreScratch) {
  // The dollar variables sit inside quotes, so the batch passes them through untouched and /bin/sh
  // expands them.
  WriteBatch("\"/bin/sh\" -c \"echo $PELLORAN_RUN_SCRATCH $LC_ALL $GLIBC_TUNABLES > env.txt\"");
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), 0);
  EXPECT_TRUE(ReadAll(dir.file("env.txt")).startsWith("1 C glibc.malloc.hugetlb=1"))
      << ReadAll(dir.file("env.txt")).toStdString();
}

// The name holds command substitutions, backticks, a semicolon and single quotes. It must reach
// touch as one argument, so the file with exactly that name exists and none of the "injected"
// files do.
TEST_F(RealBatch, NoCharacterOfAPathReachesTheShell) {
  QString nasty = dir.file("a $(touch injected) `touch injected2`; touch injected3 'q'.txt");
  WriteBatch("\"/usr/bin/touch\" \"" + nasty + "\"");
  ShellStarter shell(service, pump);
  shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path());
  EXPECT_TRUE(PlainFileExists(nasty));
  EXPECT_FALSE(FileExists(dir.file("injected")));
  EXPECT_FALSE(FileExists(dir.file("injected2")));
  EXPECT_FALSE(FileExists(dir.file("injected3")));
}

// A tool that does not exist is not a launch failure: the batch itself started, so lastFailure
// stays empty, and the DEL line after it still runs.
TEST_F(RealBatch, AFailingToolStillLetsTheMarkerGo) {
  WriteBatch("\"" + dir.file("no-such-tool") + "\" \"x\"");
  ShellStarter shell(service, pump);
  shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path());
  EXPECT_FALSE(shell.lastFailure().has_value());
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

// A missing batch gives 53, the number for shell result 2 in the table above; a missing folder
// gives 76, the number for result 3.
TEST_F(RealBatch, MissingBatchOrFolderIsALaunchFailure) {
  ShellStarter shell(service, pump);
  shell.OpenAndWait(dir.file("missing.bat"), kShowHidden, dir.path());
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, 53);
  shell.OpenAndWait(dir.file("no/folder/missing.bat"), kShowHidden, dir.path());
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, 76);
}

TEST_F(RealBatch, DelInAnyCaseRemovesOnlyTheNamedPath) {
  ASSERT_TRUE(QDir().mkdir(dir.file("folder")));
  WriteTextFile("kept", dir.file("folder/inside.txt"));
  WriteTextFile("target", dir.file("target.txt"));
  // POSIX symlink returns 0 on success; link points at target.txt so the test can show that DEL
  // removes the link only.
  ASSERT_EQ(::symlink(dir.file("target.txt").toLocal8Bit().constData(),
                      dir.file("link").toLocal8Bit().constData()),
            0);
  WriteTextFile("Pelloran", dir.file("marker.tmp"));
  // The third line names a missing file before marker.tmp; the marker must still go, so a missing
  // name does not stop the rest of its line.
  WriteTextFile("dEl \"" + dir.file("link") + "\"\r\nDEL \"" + dir.file("folder") +
                    "\"\r\ndel \"missing.txt\" \"marker.tmp\"",
                dir.file("job.bat"));
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), 0);
  EXPECT_FALSE(FileExists(dir.file("link")));
  EXPECT_TRUE(PlainFileExists(dir.file("target.txt"))) << "a link's target stays";
  EXPECT_TRUE(PlainFileExists(dir.file("folder/inside.txt"))) << "a folder is not entered";
  EXPECT_FALSE(FileExists(dir.file("marker.tmp"))) << "a relative name is in the working folder";
}

TEST_F(RealBatch, TheBatchEndsWithTheExitCodeOfItsProgram) {
  // The DEL after this line must not replace the exit code 7.
  WriteBatch("\"/bin/sh\" -c \"exit 7\"");
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), 7)
      << "DEL leaves the exit code of the program before it";
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

TEST_F(RealBatch, AProgramThatCannotStartEndsItsLineAndTheBatchGoesOn) {
  WriteTextFile("not a program", dir.file("plain.txt"));
  // Three kinds of unstartable tool: a missing path, a plain text file, and a folder. Each ends
  // its line with 9009, and the DEL after it still runs.
  for (const QString& tool : {dir.file("no-such-tool"), dir.file("plain.txt"), dir.path()}) {
    WriteBatch("\"" + tool + "\" \"x\"");
    ShellStarter shell(service, pump);
    EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), 9009)
        << tool.toStdString();
    EXPECT_FALSE(shell.lastFailure().has_value());
    EXPECT_FALSE(FileExists(dir.file("marker.tmp"))) << tool.toStdString();
  }
}

TEST_F(RealBatch, ARefusedBatchRunsNothingAndFailsToStart) {
  WriteTextFile("kept", dir.file("victim.txt"));
  for (const QString& refused :
       {QStringLiteral("echo done"), "DEL /Q \"" + dir.file("victim.txt") + "\""}) {
    // The refused line comes third, after a touch and a DEL of victim.txt. The test passes only if
    // the whole batch is checked before anything runs.
    WriteTextFile("\"/usr/bin/touch\" \"" + dir.file("ran.txt") + "\"\r\nDEL \"" +
                      dir.file("victim.txt") + "\"\r\n" + refused + "\r\nDEL \"" +
                      dir.file("marker.tmp") + "\"",
                  dir.file("job.bat"));
    WriteTextFile("Pelloran", dir.file("marker.tmp"));
    ShellStarter shell(service, pump);
    // A refused batch returns -1 and reports the failure text that the table gives for shell
    // result 11.
    EXPECT_EQ(shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path()), -1);
    ASSERT_TRUE(shell.lastFailure().has_value());
    EXPECT_EQ(shell.lastFailure()->description, "The executable file is invalid or corrupt");
    EXPECT_FALSE(FileExists(dir.file("ran.txt"))) << "no line before the refused one ran";
    EXPECT_TRUE(PlainFileExists(dir.file("victim.txt"))) << refused.toStdString();
    EXPECT_TRUE(FileExists(dir.file("marker.tmp")));
  }
}

// With pelloran.tools and pelloran.shell on, every line, each program's exit code and what
// it printed are logged; a program that prints without end is cut off, and still ends.
TEST_F(RealBatch, LoggedBatchesNameEachLineTheExitCodeAndTheMessages) {
  // Static so the capture-less lambda, which must convert to a plain QtMessageHandler function
  // pointer, can still reach it.
  static QStringList logged;
  logged.clear();
  // The previous handler is kept and restored after the two runs, so later tests log normally.
  QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        logged << QString::fromLatin1(context.category) + u' ' + text;
      });
  // Plain text on both outputs, an escape sequence, then far more than is kept.
  const QString script =
      "\"/bin/sh\" -c \"echo said on stdout; echo said on stderr >&2; printf 'a \\033[2J b\\n'; "
      "yes 0123456789012345678901234567890123456789 | head -c 300000; exit 3\"";
  WriteBatch(script);
  ShellStarter shell(service, pump);
  int status = shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path());
  // Snapshot of the first run, made with the default filter rules; it must be empty.
  const QStringList quiet = logged;
  // Turns on debug output for the two categories; the empty rules afterwards undo it.
  QLoggingCategory::setFilterRules(
      QStringLiteral("pelloran.tools.debug=true\n"
                     "pelloran.shell.debug=true"));
  // The first run's DEL removed the marker, so the batch and marker are written again.
  WriteBatch(script);
  int loggedStatus = shell.OpenAndWait(dir.file("job.bat"), kShowHidden, dir.path());
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);

  EXPECT_EQ(status, 3);
  EXPECT_EQ(loggedStatus, 3);
  EXPECT_TRUE(quiet.isEmpty()) << quiet.join(u'\n').toStdString();
  const QString all = logged.join(u'\n');
  EXPECT_TRUE(all.contains("pelloran.shell start QList(\"/bin/sh\", \"-c\"")) << all.toStdString();
  EXPECT_TRUE(all.contains("pelloran.tools \"/bin/sh\" exited with code 3"));
  EXPECT_TRUE(all.contains("pelloran.tools \"/bin/sh\" said \"said on stdout\""));
  EXPECT_TRUE(all.contains("pelloran.tools \"/bin/sh\" said \"said on stderr\""));
  EXPECT_TRUE(all.contains("pelloran.tools \"/bin/sh\" said \"a \\x1B[2J b\""));
  EXPECT_FALSE(all.contains(QChar(0x1b))) << "control characters reach the log escaped";
  EXPECT_TRUE(all.contains("pelloran.shell DEL \"" + dir.file("marker.tmp") + "\" deleted"));
  const QString said = "pelloran.tools \"/bin/sh\" said \"";
  qsizetype kept = 0;
  // For each logged line that carries the repeated digits, the prefix and the closing quote are
  // subtracted. What remains is the kept text, summed over all those lines out of the 300000 bytes
  // written.
  for (const QString& line : logged.filter(said + "0123")) kept += line.size() - said.size() - 1;
  EXPECT_GT(kept, 1000);
  EXPECT_LE(kept, 64 * 1024) << "what a program says is kept up to a bound";
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

// Start alone starts the batch without waiting; the event loop carries it to its end,
// while the shell holds it and after the shell has let go of it.
TEST_F(RealBatch, ABatchNobodyWaitsForStillRunsToItsLastLine) {
  // The batch writes new file names in the second pass, so files left by the first pass cannot
  // satisfy it. In the second pass, a further Start of a missing batch follows the first.
  for (bool letGo : {false, true}) {
    const QString one = letGo ? "three" : "one", two = letGo ? "four" : "two";
    WriteTextFile("\"/usr/bin/touch\" \"" + one + "\"\r\n\"/usr/bin/touch\" \"" + two +
                      "\"\r\nDEL \"marker.tmp\"",
                  dir.file("job.bat"));
    WriteTextFile("Pelloran", dir.file("marker.tmp"));
    ShellStarter shell(service, pump);
    // No wait happens here: Start returns as soon as the batch is started, with a result above 32.
    EXPECT_GT(shell.Start(dir.file("job.bat"), kShowHidden, "", dir.path(), "open", 0), 32);
    if (letGo) shell.Start(dir.file("missing.bat"), kShowHidden, "", dir.path(), "open", 0);
    // A 60-second bound; each processEvents call blocks for up to 1 second, so the marker is
    // checked again at least once a second.
    QDeadlineTimer patience(60000);
    while (FileExists(dir.file("marker.tmp")) && !patience.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    EXPECT_FALSE(FileExists(dir.file("marker.tmp"))) << letGo;
    EXPECT_TRUE(PlainFileExists(dir.file(one)));
    EXPECT_TRUE(PlainFileExists(dir.file(two)));
  }
}
// Anything but a batch goes to the desktop's opener that the window program passes in;
// without one (the command-line driver, which links no GUI library) there is nowhere to
// hand it: result 31, and a missing file is reported before any opener is asked.
QStringList openedTargets;
// Records every target it is given and reports failure only for names ending in ".unknown", so 42
// and 31 can both be observed.
bool RecordingOpener(const QString& target) {
  openedTargets << target;
  return !target.endsWith(QStringLiteral(".unknown"));
}

// The "print" call returns 31 without reaching the opener, as the recorded list below shows. The
// call with an empty verb and a folder as target is passed on.
TEST(DesktopOpener, FilesThatAreNotBatchesGoToTheOpenerIfThereIsOne) {
  TempDir dir;
  WriteTextFile("x", dir.file("readme.txt"));
  WriteTextFile("x", dir.file("data.unknown"));
  // openedTargets is shared file-wide, so it is cleared before this test records into it.
  openedTargets.clear();

  DesktopShell headless;
  // No opener was given, so even an existing plain file gets 31.
  EXPECT_EQ(headless.Execute(0, "open", dir.file("readme.txt"), {}, dir.path(), 1).result, 31);

  DesktopShell desktop(RecordingOpener);
  EXPECT_EQ(
      desktop.Execute(0, "open", '"' + dir.file("readme.txt") + '"', {}, dir.path(), 1).result, 42);
  EXPECT_EQ(desktop.Execute(0, {}, dir.path(), {}, "/", 5).result, 42);
  EXPECT_EQ(desktop.Execute(0, "open", dir.file("data.unknown"), {}, dir.path(), 1).result, 31);
  EXPECT_EQ(desktop.Execute(0, "open", dir.file("missing.txt"), {}, dir.path(), 1).result, 2);
  EXPECT_EQ(desktop.Execute(0, "print", dir.file("readme.txt"), {}, dir.path(), 1).result, 31);
  // The quotes the callers put around a path are gone; missing files never reach it.
  EXPECT_EQ(openedTargets,
            QStringList({dir.file("readme.txt"), dir.path(), dir.file("data.unknown")}));
}

#endif  // _WIN32

}  // namespace
}  // namespace pelloran
