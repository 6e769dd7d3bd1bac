#include "os/shell.h"
#include "os/fs.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelloran {
namespace {

using testing::CountingPump;
using testing::ReadAll;
using testing::TempDir;

struct ExecuteCall {
  QString verb, file, parameters, folder;
  int show;
};

// A program that reports "still active" a given number of times, then ends.
class ScriptedProgram : public StartedProgram {
 public:
  ScriptedProgram(int activeReads, int exitCode, int* waits)
      : activeReads_(activeReads), exitCode_(exitCode), waits_(waits) {}
  int ExitStatus() override { return activeReads_-- > 0 ? kStillActive : exitCode_; }
  bool WaitForExit(int) override {
    ++*waits_;
    return activeReads_ <= 0;
  }

 private:
  int activeReads_, exitCode_;
  int* waits_;
};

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
  int result = 42;
  int activeReads = 0;
  int waits = 0;
};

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

TEST(GShell, ExeAnywhereInThePathStartsHidden) {
  FakeShell service;
  CountingPump pump;
  Shell32 shell(service, pump);
  shell.GShell("/opt/Tools.EXE.d/run.bat", 1, "", "/tmp", "open", 0);
  shell.GShell("/opt/run.bat", 1, "", "/tmp", "open", 0);
  ASSERT_EQ(service.calls.size(), 2u);
  EXPECT_EQ(service.calls[0].show, kSwHide);
  EXPECT_EQ(service.calls[1].show, 1);
}

TEST(GShell, NoParametersAndNoFolderAlwaysStartsNormal) {
  FakeShell service;
  CountingPump pump;
  Shell32 shell(service, pump);
  shell.GShell("/opt/tool.exe", kSwHide, "", "", "open", 0);
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].show, kSwShowNormal);
  EXPECT_EQ(service.calls[0].folder, "");
}

TEST(GShell, ResultsUpTo32AreFailuresAndOthersAreNot) {
  FakeShell service;
  CountingPump pump;
  Shell32 shell(service, pump);
  service.result = 27;
  EXPECT_EQ(shell.GShell("x.doc", 1, "", "", "open", 0), 27);
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, -2147220429);
  service.result = 33;
  shell.GShell("x.doc", 1, "", "", "open", 0);
  EXPECT_FALSE(shell.lastFailure().has_value()) << "the next call starts without a failure";
}

TEST(ShellOpenAndWait, StylesOutsideTheRangeBecomeMinimized) {
  for (int style : {7, -1}) {
    FakeShell service;
    CountingPump pump;
    Shell32 shell(service, pump);
    shell.ShellOpenAndWait("/tmp/x.bat", style, "/tmp");
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].show, kSwMinimize) << style;
    EXPECT_EQ(service.calls[0].verb, "open");
  }
}

TEST(ShellOpenAndWait, AFinishedProgramCostsOneCycleAndNoPause) {
  FakeShell service;
  CountingPump pump;
  Shell32 shell(service, pump);
  EXPECT_EQ(shell.ShellOpenAndWait("/tmp/x.bat", 0, "/tmp"), 3);
  EXPECT_EQ(pump.processed, 1);
  EXPECT_EQ(service.waits, 0);
  EXPECT_TRUE(shell.lastProgramEnded());
}

TEST(ShellOpenAndWait, WaitsCycleByCycleUntilTheProgramEnds) {
  FakeShell service;
  service.activeReads = 3;
  CountingPump pump;
  Shell32 shell(service, pump);
  EXPECT_EQ(shell.ShellOpenAndWait("/tmp/x.bat", 0, "/tmp"), 3);
  EXPECT_EQ(pump.processed, 4);
  EXPECT_EQ(service.waits, 3);
}

TEST(ShellOpenAndWait, AFailedStartReturnsAtOnce) {
  FakeShell service;
  service.result = 2;
  CountingPump pump;
  Shell32 shell(service, pump);
  shell.ShellOpenAndWait("/tmp/x.bat", 0, "/tmp");
  EXPECT_EQ(pump.processed, 0);
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->description, "File not found");
}

// The batch as a POSIX shell script, and the real shell of POSIX desktops (the
// Windows shell has its own tests in tests/os/win).
#ifndef _WIN32
TEST(BatchScript, EveryWordIsQuotedAndDelBecomesRm) {
  QString batch =
      "\"/t mp/nconvert.exe\" -out jpeg \"/t mp/it's $(touch x) `y` %PATH%.tif\"\r\n"
      "del \"/t mp/vexamoor_quillmere.tmp\"\r\n";
  EXPECT_EQ(BatchToShellScript(batch),
            "'/t mp/nconvert.exe' '-out' 'jpeg' '/t mp/it'\\''s $(touch x) `y` %PATH%.tif'\n"
            "exec /bin/rm -f -- '/t mp/vexamoor_quillmere.tmp'\n");
}

// The real shell: a batch runs hidden, line by line, with the given working folder.
class RealBatch : public ::testing::Test {
 protected:
  void WriteBatch(const QString& line1) {
    WriteTextFile(line1 + "\r\nDEL \"" + dir.file("marker.tmp") + "\"", dir.file("job.bat"));
    WriteTextFile("Pelloran", dir.file("marker.tmp"));
  }
  TempDir dir;
  DesktopShell service;
  CountingPump pump;
};

TEST_F(RealBatch, RunsInTheWorkingFolderAndDeletesTheMarker) {
  WriteBatch("\"/usr/bin/touch\" \"made here.txt\"");
  Shell32 shell(service, pump);
  EXPECT_EQ(shell.ShellOpenAndWait(dir.file("job.bat"), kSwHide, dir.path()), 0);
  EXPECT_TRUE(shell.lastProgramEnded());
  EXPECT_TRUE(PlainFileExists(dir.file("made here.txt")));
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

TEST_F(RealBatch, NoCharacterOfAPathReachesTheShell) {
  QString nasty = dir.file("a $(touch injected) `touch injected2`; touch injected3 'q'.txt");
  WriteBatch("\"/usr/bin/touch\" \"" + nasty + "\"");
  Shell32 shell(service, pump);
  shell.ShellOpenAndWait(dir.file("job.bat"), kSwHide, dir.path());
  EXPECT_TRUE(PlainFileExists(nasty));
  EXPECT_FALSE(FileExists(dir.file("injected")));
  EXPECT_FALSE(FileExists(dir.file("injected2")));
  EXPECT_FALSE(FileExists(dir.file("injected3")));
}

TEST_F(RealBatch, AFailingToolStillLetsTheMarkerGo) {
  WriteBatch("\"" + dir.file("no-such-tool") + "\" \"x\"");
  Shell32 shell(service, pump);
  shell.ShellOpenAndWait(dir.file("job.bat"), kSwHide, dir.path());
  EXPECT_FALSE(shell.lastFailure().has_value());
  EXPECT_FALSE(FileExists(dir.file("marker.tmp")));
}

TEST_F(RealBatch, MissingBatchOrFolderIsALaunchFailure) {
  Shell32 shell(service, pump);
  shell.ShellOpenAndWait(dir.file("missing.bat"), kSwHide, dir.path());
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, 53);
  shell.ShellOpenAndWait(dir.file("no/folder/missing.bat"), kSwHide, dir.path());
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, 76);
}

#endif  // _WIN32

}  // namespace
}  // namespace pelloran
