// Naming rule, argument parsing and the program's behaviour on bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers.h"
#include "page2jpeg/command_line.h"
#include "page2jpeg/naming.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

TEST(Naming, CutsAtTheFirstDot) {
  EXPECT_EQ(OutputPathFor("/tmp/x/quillmereaab.tif"), "/tmp/x/quillmereaab.jpg");
  EXPECT_EQ(OutputPathFor("/tmp/x/a.b.tif"), "/tmp/x/a.jpg");
  EXPECT_EQ(OutputPathFor("/tmp/x/page"), "/tmp/x/page.jpg");
  EXPECT_EQ(OutputPathFor("scan.TIFF"), "scan.jpg");
}

TEST(Naming, DotsInFoldersDoNotCount) {
  EXPECT_EQ(OutputPathFor("/tmp/v1.2/scan"), "/tmp/v1.2/scan.jpg");
  EXPECT_EQ(OutputPathFor("./dir.d/x.y.z"), "./dir.d/x.jpg");
  EXPECT_EQ(OutputPathFor("/a b/c d.tif"), "/a b/c d.jpg");
}

TEST(Naming, LeadingDotLeavesAnEmptyStem) {
  EXPECT_EQ(OutputPathFor("/tmp/.hidden.tif"), "/tmp/.jpg");
}

TEST(Naming, FolderOf) {
  EXPECT_EQ(FolderOf("/tmp/x/a.tif"), "/tmp/x");
  EXPECT_EQ(FolderOf("a.tif"), ".");
  EXPECT_EQ(FolderOf("/a.tif"), "/");
}

TEST(CommandLine, AcceptsExactlyOutJpegInput) {
  const char* ok[] = {"page2jpeg", "-out", "jpeg", "/tmp/a b.tif"};
  const auto input = ParseCommandLine(4, ok);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(*input, "/tmp/a b.tif");
}

TEST(CommandLine, RejectsEverythingElse) {
  const char* noArgs[] = {"page2jpeg"};
  const char* png[] = {"page2jpeg", "-out", "png", "a.tif"};
  const char* order[] = {"page2jpeg", "jpeg", "-out", "a.tif"};
  const char* extra[] = {"page2jpeg", "-out", "jpeg", "a.tif", "b.tif"};
  const char* empty[] = {"page2jpeg", "-out", "jpeg", ""};
  const char* upper[] = {"page2jpeg", "-OUT", "jpeg", "a.tif"};
  EXPECT_FALSE(ParseCommandLine(1, noArgs));
  EXPECT_FALSE(ParseCommandLine(4, png));
  EXPECT_FALSE(ParseCommandLine(4, order));
  EXPECT_FALSE(ParseCommandLine(5, extra));
  EXPECT_FALSE(ParseCommandLine(4, empty));
  EXPECT_FALSE(ParseCommandLine(4, upper));
}

TEST(Program, BadArgumentsPrintUsageAndExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{ConverterPath()},
        std::vector<std::string>{ConverterPath(), "-out", "png", "/nonexistent.tif"},
        std::vector<std::string>{ConverterPath(), "-out", "jpeg", "a.tif", "b.tif"}}) {
    const ChildResult r = RunChild(args, 20);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("usage:"), std::string::npos);
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1);
  }
}

TEST(Program, GarbageInputFailsWithOneLineAndNoFiles) {
  TempDir dir;
  std::vector<uint8_t> junk(5000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7919 % 251);
  ASSERT_TRUE(WriteBytes(dir.file("junk.tif"), junk));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("junk.tif")}, 20);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  // No JPEG, no temporary file: only the status that tells the run why.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"junk.status", "junk.tif"}));
  EXPECT_EQ(ReadText(dir.file("junk.status")).rfind("failed ", 0), 0u);
}

TEST(Program, MissingInputFails) {
  TempDir dir;
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("none.tif")}, 20);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"none.status"});
}

TEST(Program, ConvertsAndNamesTheOutput) {
  TempDir dir;
  TiffShape shape;
  shape.width = 20;
  shape.height = 10;
  std::vector<uint8_t> data(200, 128);
  ASSERT_TRUE(WriteTiff(dir.file("a.b.tif"), shape, data));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("a.b.tif")}, 20);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(r.stderrText.empty());
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.b.tif", "a.jpg"}));
  const auto jpeg = DecodeJpeg(dir.file("a.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 20);
  EXPECT_EQ(jpeg->height, 10);

  // A bare name, as typed in the folder that holds it: the output goes beside it.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const ChildResult bare = RunChild({ConverterPath(), "-out", "jpeg", "a.b.tif"}, 20);
  std::filesystem::current_path(before);
  EXPECT_EQ(bare.exitCode, 0) << bare.stderrText;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.b.tif", "a.jpg"}));
}

}  // namespace pelloran::page2jpeg
