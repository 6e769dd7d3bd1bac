// Positional page names, the command line and its exit statuses, safe page files, JPEG
// sources and directory chains that loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <filesystem>

#include "common/page_names.h"
#include "pagesplit/command_line.h"
#include "pagesplit/splitter.h"
#include "split_helpers.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::ChildResult;
using page2jpeg::testing::RunChild;
using page2jpeg::testing::TempDir;

namespace {

// A test file of `pages` pages whose colours tell the pages apart.
std::string WritePages(const TempDir& dir, const std::string& name, int pages) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(pelloran::testing::WriteTestTiff(QString::fromStdString(path), pages));
  return path;
}

// The colour page `page` (from 0) of the test file shows, read back through the converter.
void ExpectPageColour(const std::string& pageFile, int page) {
  TempDir dir;
  const Page converted = ConvertDirectory(pageFile, 0, dir.file("page.jpg"));
  ASSERT_TRUE(converted.converted) << pageFile << ": " << converted.message;
  int rgb[3];
  pelloran::testing::PageColour(page, rgb);
  ASSERT_EQ(converted.jpeg.components, 3);
  const uint8_t* p = &converted.jpeg.pixels[(converted.jpeg.pixels.size() / 6) * 3];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgb[c], 3) << pageFile << " channel " << c;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// ---- positional names --------------------------------------------------------------------

TEST(PositionalNames, PageKIsAlwaysTheKthName) {
  EXPECT_EQ(PageName("quillmere", 1), "quillmereaaa.tif");
  EXPECT_EQ(PageName("quillmere", 2), "quillmereaab.tif");
  EXPECT_EQ(PageName("quillmere", 17576), "quillmerezzz.tif");
  EXPECT_EQ(PageName("quillmere", 17577), "quillmerezzzaaa.tif");
  EXPECT_EQ(PageName("/t/x", 27), "/t/xaba.tif");
}

TEST(PositionalNames, UnreadablePageLeavesAGapAndTheNextPagesFollow) {
  TempDir dir;
  const std::string source = WritePages(dir, "four.tif", 4);
  TiffBytes tiff;
  ASSERT_TRUE(tiff.Load(source));
  const std::vector<uint32_t> ifds = tiff.Chain();
  ASSERT_EQ(ifds.size(), 4u);
  // Page 2 loses its ImageWidth (the tag becomes an obsolete one): libtiff cannot read it.
  const size_t width = tiff.Entry(ifds[1], 256);
  ASSERT_NE(width, 0u);
  tiff.Put16(width, 255);
  ASSERT_TRUE(tiff.Save(source));

  const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 60);
  EXPECT_EQ(r.exitCode, kSomePagesMissing) << r.stderrText;
  EXPECT_EQ(Lines(r.stderrText), 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("page 2"), std::string::npos) << r.stderrText;
  EXPECT_TRUE(std::filesystem::exists(dir.file("quillmereaaa.tif")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("quillmereaab.tif")));
  ExpectPageColour(dir.file("quillmereaaa.tif"), 0);
  ExpectPageColour(dir.file("quillmereaac.tif"), 2);
  ExpectPageColour(dir.file("quillmereaad.tif"), 3);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"four.tif", "quillmereaaa.tif",
                                                     "quillmereaac.tif", "quillmereaad.tif"}));
}

TEST(PositionalNames, AllPagesWrittenExitsZero) {
  TempDir dir;
  const std::string source = WritePages(dir, "three.tif", 3);
  const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 60);
  EXPECT_EQ(r.exitCode, kAllPagesWritten) << r.stderrText;
  EXPECT_TRUE(r.stderrText.empty()) << r.stderrText;
  for (int k = 1; k <= 3; ++k) ExpectPageColour(dir.file(PageName("quillmere", k)), k - 1);
}

// A chain whose last directory points back to the first ends after the last page.
TEST(PositionalNames, LoopingDirectoryChainEnds) {
  TempDir dir;
  const std::string source = WritePages(dir, "loop.tif", 3);
  TiffBytes tiff;
  ASSERT_TRUE(tiff.Load(source));
  const std::vector<uint32_t> ifds = tiff.Chain();
  ASSERT_EQ(ifds.size(), 3u);
  tiff.Put32(tiff.LinkOf(ifds[2]), ifds[0]);
  ASSERT_TRUE(tiff.Save(source));
  const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 60);
  ASSERT_FALSE(r.timedOut) << "the split does not end";
  EXPECT_LE(r.exitCode, 1);
  for (int k = 1; k <= 3; ++k) ExpectPageColour(dir.file(PageName("quillmere", k)), k - 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("quillmereaad.tif")));
}

// ---- command line ------------------------------------------------------------------------

TEST(CommandLine, UsageErrorsExitTwoWithTheUsageLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{SplitterPath()},
        std::vector<std::string>{SplitterPath(), "a.tif", "p", "extra"},
        std::vector<std::string>{SplitterPath(), ""}}) {
    const ChildResult r = RunChild(args, 20);
    EXPECT_EQ(r.exitCode, kUsageOrNoSource);
    EXPECT_EQ(r.stderrText, std::string(kUsage) + "\n");
  }
}

TEST(CommandLine, SourceThatCannotBeOpenedExitsTwoAndWritesNothing) {
  TempDir dir;
  std::vector<uint8_t> junk(3000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7919 % 251);
  ASSERT_TRUE(page2jpeg::testing::WriteBytes(dir.file("junk.tif"), junk));
  ASSERT_EQ(mkfifo(dir.file("fifo.tif").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("missing.tif"), "cannot open: No such file or directory"},
      {dir.file("junk.tif"), "not a TIFF file"},
      {dir.file("fifo.tif"), "cannot open: not a regular file"},
      {dir.path(), "cannot open: a folder, not a file"}};
  for (const auto& [source, reason] : cases) {
    const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 20);
    ASSERT_FALSE(r.timedOut) << source;
    EXPECT_EQ(r.exitCode, kUsageOrNoSource) << source;
    EXPECT_EQ(r.stderrText, "tiffsplit: " + source + ": " + reason + "\n");
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo.tif", "junk.tif"}));
}

// ---- safe page files ----------------------------------------------------------------------

TEST(SafePageFiles, NameTakenByALinkIsNotWrittenThrough) {
  TempDir dir;
  const std::string source = WritePages(dir, "three.tif", 3);
  ASSERT_TRUE(page2jpeg::testing::WriteBytes(dir.file("target"), {'k', 'e', 'e', 'p'}));
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("quillmereaab.tif").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("quillmereaac.tif").c_str()), 0);
  const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 60);
  EXPECT_EQ(r.exitCode, kSomePagesMissing);
  EXPECT_EQ(Lines(r.stderrText), 2) << r.stderrText;
  EXPECT_EQ(pelloran::testing::ReadAll(QString::fromStdString(dir.file("target"))), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("quillmereaab.tif")));
  ExpectPageColour(dir.file("quillmereaaa.tif"), 0);
}

// ---- JPEG under a TIFF name -----------------------------------------------------------------

TEST(JpegSource, TheJpegItselfIsPageOne) {
  TempDir dir;
  // A real JPEG, made by the converter from a test page.
  const std::string tiff = WritePages(dir, "photo.tif", 1);
  ASSERT_TRUE(page2jpeg::ConvertToJpeg(tiff, dir.file("photo.jpg")).ok);
  const std::string disguised = dir.file("scan.tif");
  std::filesystem::rename(dir.file("photo.jpg"), disguised);
  const ChildResult r = RunChild({SplitterPath(), disguised, dir.file("quillmere")}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(pelloran::testing::ReadAll(QString::fromStdString(dir.file("quillmereaaa.tif"))),
            pelloran::testing::ReadAll(QString::fromStdString(disguised)));
  EXPECT_FALSE(std::filesystem::exists(dir.file("quillmereaab.tif")));
}

}  // namespace pelloran::pagesplit
