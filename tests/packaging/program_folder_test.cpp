// Where the program looks for Samples, Splash, HAND-M.CUR and x/o.cjs: beside itself in
// the build tree, in <prefix>/share/pelloran once installed in <prefix>/bin.
#include "os/program_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

TEST(ProgramFolder, InstalledInBinItIsTheSharedFolderOfThePrefix) {
  TempDir root;
  const QString bin = root.mkdir(QStringLiteral("usr/bin"));
  root.mkdir(QStringLiteral("usr/share/pelloran/Samples"));
  EXPECT_EQ(ProgramFolderFor(bin), root.file(QStringLiteral("usr/share/pelloran")));
}

TEST(ProgramFolder, ElsewhereItIsTheExecutablesOwnFolder) {
  TempDir root;
  // The build tree: the program beside its Samples.
  const QString build = root.mkdir(QStringLiteral("build"));
  root.mkdir(QStringLiteral("build/Samples"));
  root.mkdir(QStringLiteral("share/pelloran"));
  EXPECT_EQ(ProgramFolderFor(build), build);
  // A bin folder without the shared folder beside it (a copy run from ~/bin).
  const QString homeBin = root.mkdir(QStringLiteral("home/bin"));
  EXPECT_EQ(ProgramFolderFor(homeBin), homeBin);
  // Only a folder counts: a file of that name does not.
  const QString optBin = root.mkdir(QStringLiteral("opt/bin"));
  root.write(QStringLiteral("opt/share/pelloran"), "not a folder");
  EXPECT_EQ(ProgramFolderFor(optBin), optBin);
  // A folder that merely ends in "bin" is not a bin folder.
  const QString cabin = root.mkdir(QStringLiteral("x/cabin"));
  root.mkdir(QStringLiteral("x/share/pelloran"));
  EXPECT_EQ(ProgramFolderFor(cabin), cabin);
  EXPECT_EQ(ProgramFolderFor(QStringLiteral("/")), QStringLiteral("/"));
}

}  // namespace
}  // namespace pelloran::testing
