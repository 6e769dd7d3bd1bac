// Positional page names, the command line and its exit statuses, safe page files, the output
// budget, the page files' format, JPEG sources and directory chains that loop or break off.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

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

// The splitter ended saying that page 2, and only it, is missing: one line, exit 1.
void ExpectOnlyPageTwoReported(const ChildResult& r) {
  EXPECT_EQ(r.exitCode, kSomePagesMissing) << r.stderrText;
  EXPECT_EQ(Lines(r.stderrText), 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("page 2"), std::string::npos) << r.stderrText;
}

// A file written by libtiff with `mode` ("wl", "wb8", ...): page p (from 0) is sides[p]
// pixels square in PageColour(p), LZW-compressed; page `noisy`, if any, is noise,
// uncompressed, so that no compression makes it small.
void WriteSquarePages(const std::string& path, const char* mode, const std::vector<uint32_t>& sides,
                      int noisy = -1) {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  ASSERT_NE(tif, nullptr) << path;
  uint32_t seed = 12345;
  for (size_t p = 0; p < sides.size(); ++p) {
    const uint32_t side = sides[p];
    const bool noise = static_cast<int>(p) == noisy;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, noise ? COMPRESSION_NONE : COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    int rgb[3];
    pelloran::testing::PageColour(static_cast<int>(p), rgb);
    std::vector<uint8_t> row(size_t{side} * 3);
    for (uint32_t y = 0; y < side; ++y) {
      for (size_t i = 0; i < row.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        row[i] = noise ? static_cast<uint8_t>(seed >> 23) : static_cast<uint8_t>(rgb[i % 3]);
      }
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// The file's first bytes: byte order and kind of TIFF.
QByteArray Header(const std::string& path) {
  return pelloran::testing::ReadAll(QString::fromStdString(path)).left(4);
}

// While it lives, no file of this process may grow past `bytes`, and a write that would
// make one fails (EFBIG) rather than ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*previous_)(int) = SIG_DFL;
  bool ok_ = false;
};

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
  ExpectOnlyPageTwoReported(r);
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

// A chain whose link leads past the end of the file: the pages before it are written, and
// the split says that the file ends early, not that every page was written.
TEST(PositionalNames, ChainBrokenAfterPageTwoIsReported) {
  TempDir dir;
  const std::string source = WritePages(dir, "cut.tif", 3);
  TiffBytes tiff;
  ASSERT_TRUE(tiff.Load(source));
  const std::vector<uint32_t> ifds = tiff.Chain();
  ASSERT_EQ(ifds.size(), 3u);
  tiff.Put32(tiff.LinkOf(ifds[1]), static_cast<uint32_t>(std::filesystem::file_size(source)) + 64);
  ASSERT_TRUE(tiff.Save(source));
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.written, 2u);
  EXPECT_EQ(outcome.problems,
            (std::vector<std::string>{source + ": the file ends early after page 2"}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"cut.tif", "quillmereaaa.tif", "quillmereaab.tif"}));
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

// A leftover of an earlier split, or a file of the user's, under a page name.
TEST(SafePageFiles, FileUnderAPageNameIsKeptAndThatPageReported) {
  TempDir dir;
  const std::string source = WritePages(dir, "three.tif", 3);
  ASSERT_TRUE(page2jpeg::testing::WriteBytes(dir.file("quillmereaab.tif"), {'m', 'i', 'n', 'e'}));
  const ChildResult r = RunChild({SplitterPath(), source, dir.file("quillmere")}, 60);
  ExpectOnlyPageTwoReported(r);
  EXPECT_NE(r.stderrText.find(std::strerror(EEXIST)), std::string::npos) << r.stderrText;
  EXPECT_EQ(pelloran::testing::ReadAll(QString::fromStdString(dir.file("quillmereaab.tif"))),
            "mine");
  ExpectPageColour(dir.file("quillmereaaa.tif"), 0);
  ExpectPageColour(dir.file("quillmereaac.tif"), 2);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"quillmereaaa.tif", "quillmereaab.tif",
                                                     "quillmereaac.tif", "three.tif"}));
}

// Page 2 fills the disk (here: the file size limit) both as stored and decoded: what was
// written of it goes again, under its name and under the temporary one, and page 3 follows.
TEST(SafePageFiles, PageThatCannotBeFinishedLeavesNoFile) {
  TempDir dir;
  const std::string source = dir.file("source.tif");
  WriteSquarePages(source, "w", {16, 96, 16}, /*noisy=*/1);
  Outcome outcome;
  {
    FileSizeLimit limit(12 * 1024);
    ASSERT_TRUE(limit.ok());
    outcome = SplitFile(source, dir.file("quillmere"));
  }
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.written, 2u);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_NE(outcome.problems[0].find("page 2 not written"), std::string::npos)
      << outcome.problems[0];
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"quillmereaaa.tif", "quillmereaac.tif", "source.tif"}));
  ExpectPageColour(dir.file("quillmereaac.tif"), 2);
}

// ---- output budget --------------------------------------------------------------------------

// The page files of a source hold no more than the budget together: a page past it is left
// out (no file), and of many such pages the first few are named and the others counted.
TEST(OutputBudget, PagesPastItAreLeftOutAndTheRestCounted) {
  TempDir dir, reference;
  const int pages = static_cast<int>(kMaxPageLines) + 5;
  const std::string source = WritePages(dir, "many.tif", pages);
  ASSERT_EQ(SplitFile(source, reference.file("p")).written, static_cast<uint64_t>(pages));
  Options options;  // room for two pages exactly
  options.outputBudget = std::filesystem::file_size(reference.file("paaa.tif")) +
                         std::filesystem::file_size(reference.file("paab.tif"));
  const Outcome outcome = SplitFile(source, dir.file("quillmere"), options);
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.written, 2u);
  ASSERT_EQ(outcome.problems.size(), kMaxPageLines + 1);
  EXPECT_EQ(outcome.problems.front(),
            source + ": page 3 not written: the pages would hold far more than the file");
  EXPECT_NE(outcome.problems[kMaxPageLines - 1].find(": page 22 not written"), std::string::npos);
  EXPECT_EQ(outcome.problems.back(), source + ": 3 more pages not written");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"many.tif", "quillmereaaa.tif", "quillmereaab.tif"}));
}

// ---- page file format -----------------------------------------------------------------------

// Pages keep the source's byte order (samples copied as stored are in it) and its kind: a
// BigTIFF source may hold a page past the 4 GiB a classic file can address.
TEST(PageFormat, PagesKeepTheByteOrderAndKindOfTheSource) {
  const struct {
    const char* mode;
    char header[4];
  } kinds[] = {{"wl", {'I', 'I', 42, 0}},
               {"wb", {'M', 'M', 0, 42}},
               {"wl8", {'I', 'I', 43, 0}},
               {"wb8", {'M', 'M', 0, 43}}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.mode);
    TempDir dir;
    const std::string source = dir.file("source.tif");
    WriteSquarePages(source, kind.mode, {16, 24});
    const QByteArray header(kind.header, 4);
    ASSERT_EQ(Header(source), header);
    const Outcome outcome = SplitFile(source, dir.file("quillmere"));
    EXPECT_EQ(outcome.exitStatus, kAllPagesWritten);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(Header(dir.file(PageName("quillmere", k))), header) << "page " << k;
      ExpectPageColour(dir.file(PageName("quillmere", k)), k - 1);
    }
  }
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
