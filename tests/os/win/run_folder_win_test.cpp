// Run folders on Windows: the lock file inside tells a folder in use from one left
// behind, whatever process has the number in its name by now.
#include "os/run_folder.h"
#include "os/win/win32.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::TempDir;

QString Native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// A file held open as a tool still writing it holds it: it cannot be deleted meanwhile.
HANDLE HoldOpen(const QString& path) {
  return ::CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsRunFolders, AFolderInUseStaysAndOneLeftBehindGoesWhateverItsNumber) {
  TempDir base;
  QString path;
  {
    RunFolder run(Native(base.path()));
    path = run.path();
    // Another start of this very process number sees the folder in use.
    EXPECT_EQ(RemoveAbandonedRunFolders(Native(base.path())), 0);
    EXPECT_TRUE(QDir(path).exists());
  }
  EXPECT_FALSE(QDir(path).exists());
}

TEST(WindowsRunFolders, AFolderThatCouldNotGoWholeKeepsItsLockFileForTheNextStart) {
  TempDir base;
  QString path;
  HANDLE pageInUse = INVALID_HANDLE_VALUE;
  {
    RunFolder run(Native(base.path()));
    path = run.path();
    // The second lane, where a tool is still at work when the run ends.
    ASSERT_TRUE(QDir(path).mkdir("vexamoor_lane2"));
    pageInUse = HoldOpen(Native(path + "/vexamoor_lane2/quillmereaaa.tif"));
    ASSERT_NE(pageInUse, INVALID_HANDLE_VALUE);
  }
  ASSERT_TRUE(QDir(path).exists());
  // The next process may well be given this one's number (Wine does so often): the
  // folder is still taken for one left behind.
  EXPECT_TRUE(QFileInfo::exists(path + "/vexamoor_run.lock"));
  ::CloseHandle(pageInUse);
  EXPECT_EQ(RemoveAbandonedRunFolders(Native(base.path())), 1);
  EXPECT_TRUE(base.entries().isEmpty()) << base.entries().join(", ").toStdString();
}

}  // namespace
}  // namespace pelloran
