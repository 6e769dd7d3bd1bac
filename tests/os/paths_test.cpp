/*
 * Tests the path helpers against the real file system and environment: joining and splitting
 * names, the platform form of a typed path, the desktop folder, the folder that TEMP names, and a
 * private per-user temp folder inside a base. TempDir gives each test a fresh base, and the
 * TempVariable fixture holds one guard for each test that changes TEMP.
 */
#include "os/paths.h"
#include "os/errors.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace pelloran {
namespace {

using testing::TempDir;

TEST(Paths, JoinNeverDoublesTheSeparatorAfterARoot) {
  // Joining to "/" must not give "//a.tif", and a folder that already ends in "/" gets no second
  // one.
  EXPECT_EQ(JoinPath("/", "a.tif"), "/a.tif");
  EXPECT_EQ(JoinPath("/scans", "a.tif"), "/scans/a.tif");
  EXPECT_EQ(JoinPath("/scans/", "a.tif"), "/scans/a.tif");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  EXPECT_EQ(WithTrailingSeparator("/scans"), "/scans/");
}

TEST(Paths, NameAndFolderParts) {
  EXPECT_EQ(FileNamePart("/in/scan.tif"), "scan.tif");
  EXPECT_EQ(FileNamePart("scan.tif"), "scan.tif");
  // A path that ends in the separator has an empty name part.
  EXPECT_EQ(FileNamePart("/in/"), "");
  EXPECT_EQ(FolderPart("/in/scan.tif"), "/in");
  // A file at the root has "/" as its folder, not an empty string; only a bare name has no folder.
  EXPECT_EQ(FolderPart("/scan.tif"), "/");
  EXPECT_EQ(FolderPart("scan.tif"), "");
}

TEST(Paths, TypedPathsKeepTheirTextHere) {
  // Only Windows has another form ("\", drive-relative names): here a typed path stays
  // as typed, relative names included ("C:doc.tif" is a plain file name).
  for (const char* typed : {"", "/in/scan.tif", "sub/doc.tif", "C:doc.tif", "a\\b.tif", "/out/"})
    EXPECT_EQ(ToPlatformPath(typed), QString(typed));
}

TEST(Paths, DesktopFolderPathEndsWithExactlyOneSeparator) {
  QString desktop = DesktopFolderPath();
  ASSERT_FALSE(desktop.isEmpty());
  EXPECT_TRUE(desktop.endsWith('/'));
  if (desktop != "/") {
    EXPECT_FALSE(desktop.endsWith("//"));
  }
  EXPECT_EQ(GetSpecialFolderPath(5), "");
}

class TempVariable : public ::testing::Test {
 protected:
  // One guard is made before each TEST_F body and destroyed after it.
  testing::TempVariableGuard guard_;
};

TEST_F(TempVariable, AnAbsoluteTempIsUsedUnchangedARelativeOneAgainstTheWorkingFolder) {
  setenv("TEMP", "/some/where/", 1);
  // An absolute TEMP comes back as it is, trailing "/" included.
  EXPECT_EQ(TempFolder(), "/some/where/");
  setenv("TEMP", "relative dir", 1);
  EXPECT_EQ(TempFolder(), QDir::currentPath() + "/relative dir")
      << "a tool started in another folder must find the same files";
}

TEST_F(TempVariable, MissingOrEmptyTempNeverMeansTheRootFolder) {
  // An empty TEMP and an unset TEMP must lead to the same folder.
  setenv("TEMP", "", 1);
  QString fallback = TempFolder();
  unsetenv("TEMP");
  EXPECT_EQ(TempFolder(), fallback);
  EXPECT_NE(fallback, "");
  EXPECT_NE(fallback, "/");
  struct stat st;
  // lstat is used rather than stat, so a link in the fallback's place is not followed and fails
  // the S_ISDIR check.
  ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  // Group and other permission bits must all be clear.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PrivateTempFolder, CreatedPrivateAndReused) {
  TempDir base;
  QString first = PrivateTempFolderIn(base.path());
  // The name is "pelloran-" followed by the user id, for example pelloran-1000 for uid 1000.
  EXPECT_EQ(first, base.file(QStringLiteral("pelloran-%1").arg(::getuid())));
  struct stat st;
  ASSERT_EQ(::lstat(QFile::encodeName(first).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call finds the folder it made and returns the same path.
  EXPECT_EQ(PrivateTempFolderIn(base.path()), first);
}

TEST(PrivateTempFolder, AFolderOpenToOthersOrALinkIsNotUsed) {
  TempDir base;
  QString usual = base.file(QStringLiteral("pelloran-%1").arg(::getuid()));
  ASSERT_EQ(::mkdir(QFile::encodeName(usual).constData(), 0777), 0);
  // chmod after mkdir, because the umask may have cleared bits from mkdir's mode.
  ASSERT_EQ(::chmod(QFile::encodeName(usual).constData(), 0777), 0);
  QString chosen = PrivateTempFolderIn(base.path());
  EXPECT_NE(chosen, usual);
  struct stat st;
  ASSERT_EQ(::lstat(QFile::encodeName(chosen).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  TempDir base2, elsewhere;
  QString link = base2.file(QStringLiteral("pelloran-%1").arg(::getuid()));
  // The link's target is itself private, so only its being a link can make it rejected.
  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                      QFile::encodeName(link).constData()),
            0);
  EXPECT_NE(PrivateTempFolderIn(base2.path()), link);
}

TEST(PrivateTempFolder, NoWritableBaseIsAFailure) {
  // A base that does not exist gives a Failure, not an empty path.
  EXPECT_THROW(PrivateTempFolderIn("/nonexistent/base/for/pelloran"), Failure);
}

}  // namespace
}  // namespace pelloran
