// What a file can make the splitter write, hold and say is bounded by the file: strips that
// share bytes are decoded rather than copied, all pages together stay within the output
// bound, and a long chain of directories costs the same messages as a short one (and the same
// memory: test_heavy.cpp, with more directories than libtiff goes through).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/hostile/hostile_tiffs.h"
#include "pagesplit/page_files.h"
#include "pagesplit/splitter.h"
#include "split_helpers.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

constexpr const char* kOverBudget = "the pages would hold far more than the file";

// The page files in `dir` (prefix "quillmere"): how many, and their bytes together.
struct PageFiles {
  uint64_t count = 0, bytes = 0;
};
PageFiles PageFilesIn(const TempDir& dir) {
  PageFiles files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("quillmere", 0) != 0) continue;
    ++files.count;
    files.bytes += e.file_size();
  }
  return files;
}

std::string Write(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(hostile::Save(path, bytes));
  return path;
}

}  // namespace

// ---- strips that share bytes ------------------------------------------------------------------

TEST(Bounds, StripsThatShareBytesAreDecodedAndDisjointOnesCopied) {
  constexpr uint32_t kWidth = 40000, kHeight = 120;
  struct Case {
    const char* what;
    uint32_t step;
    bool decoded;
  };
  for (const Case& c : {Case{"every strip the same bytes", 0, true},
                        Case{"strips overlapping by half", kWidth / 2, true},
                        Case{"strips side by side", kWidth, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source =
        Write(dir, "strips.tif", hostile::SharedStrips(kWidth, kHeight, c.step));
    const Outcome outcome = SplitFile(source, dir.file("quillmere"));
    ASSERT_EQ(outcome.exitStatus, kAllPagesWritten) << outcome.problems.at(0);
    EXPECT_EQ(outcome.decoded, c.decoded ? 1u : 0u);
    EXPECT_LE(PageFilesIn(dir).bytes, OutputBudget(std::filesystem::file_size(source)));
    // Decoded or copied, the page shows what the source shows.
    const Page fromSource = ConvertDirectory(source, 0, dir.file("source.jpg"));
    const Page fromPage = ConvertDirectory(dir.file("quillmereaaa.tif"), 0, dir.file("page.jpg"));
    ASSERT_TRUE(fromSource.converted) << fromSource.message;
    ASSERT_TRUE(fromPage.converted) << fromPage.message;
    EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "");
  }
}

TEST(Bounds, APageOfSharedStripsLargerThanTheBoundIsNotWritten) {
  // 48000 x 1600 bytes of noise that no compression shrinks (77 MB) from a 61 KB file.
  TempDir dir;
  const std::string source = Write(dir, "strips.tif", hostile::SharedStrips(48000, 1600, 0));
  const uint64_t size = std::filesystem::file_size(source);
  ASSERT_GT(uint64_t{48000} * 1600, OutputBudget(size));
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.written, 0u);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_NE(outcome.problems[0].find(kOverBudget), std::string::npos) << outcome.problems[0];
  // Refused before it is decoded, as the converter refuses it.
  EXPECT_NE(outcome.problems[0].find("48000x1600 pixels"), std::string::npos)
      << outcome.problems[0];
  // Nothing is left of the page begun: no page file, no temporary file.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"strips.tif"});
}

// ---- one tag value shared by many pages -------------------------------------------------------

TEST(Bounds, PagesSharingOneLargeTagValueStopAtTheTotalBound) {
  // 48 pages pointing at one gray ICC profile of 2 MiB, which the converter reads: the file
  // holds it once, each copied page holds it whole, so the copies would hold 96 MiB where
  // the bound allows 80 MiB and a bit.
  constexpr uint32_t kPages = 48, kProfile = 2u << 20;
  TempDir dir;
  const std::string source = Write(
      dir, "shared.tif", hostile::SharedTagValue(kPages, kProfile, TIFFTAG_ICCPROFILE, "GRAY"));
  const uint64_t budget = OutputBudget(std::filesystem::file_size(source));
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.pages, kPages);
  const PageFiles files = PageFilesIn(dir);
  EXPECT_EQ(files.count, outcome.written);
  EXPECT_LE(files.bytes, budget);
  // The pages before the bound are written, each a whole page; the bound is not hit early.
  ASSERT_GT(outcome.written, 0u);
  EXPECT_LT(outcome.written, kPages);
  EXPECT_GT(files.bytes + kProfile + 4096, budget);
  EXPECT_EQ(outcome.decoded, 0u);
  const Page last =
      ConvertDirectory(PageName(dir.file("quillmere"), outcome.written), 0, dir.file("last.jpg"));
  EXPECT_TRUE(last.converted) << last.message;
  // Every page left out says why; none of them was tried decoded instead.
  EXPECT_EQ(outcome.problems.size(), kPages - outcome.written);
  for (const std::string& line : outcome.problems) {
    EXPECT_NE(line.find(kOverBudget), std::string::npos) << line;
  }
}

// 1,000 pages sharing one 1 MiB value the converter never reads (a profile of no colour
// space it uses, an XMP packet, a scanner's private block): the page files leave it out, so
// every page fits a temporary folder of 64 MB, and each converts as its directory in the
// source does. Smaller values of the same tags are carried.
TEST(Bounds, PagesSharingALargeValueTheConverterNeverReadsAllFitSixtyFourMegabytes) {
  constexpr uint32_t kPages = 1000, kValue = 1u << 20;
  for (const uint16_t tag :
       {uint16_t{TIFFTAG_ICCPROFILE}, uint16_t{TIFFTAG_XMLPACKET}, uint16_t{65000}}) {
    SCOPED_TRACE("tag " + std::to_string(tag));
    TempDir dir;
    const std::string source =
        Write(dir, "shared.tif", hostile::SharedTagValue(kPages, kValue, tag));
    const Outcome outcome = SplitFile(source, dir.file("quillmere"));
    EXPECT_EQ(outcome.exitStatus, kAllPagesWritten)
        << (outcome.problems.empty() ? "" : outcome.problems[0]);
    EXPECT_EQ(outcome.written, kPages);
    const PageFiles files = PageFilesIn(dir);
    EXPECT_EQ(files.count, kPages);
    EXPECT_LE(files.bytes, uint64_t{64} << 20);
    for (uint64_t k : {uint64_t{1}, uint64_t{kPages}}) {
      const Page fromSource =
          ConvertDirectory(source, static_cast<uint32_t>(k - 1), dir.file("s.jpg"));
      const Page fromPage =
          ConvertDirectory(PageName(dir.file("quillmere"), k), 0, dir.file("p.jpg"));
      ASSERT_TRUE(fromPage.converted) << fromPage.message;
      EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "") << "page " << k;
    }
  }
  TempDir dir;
  const std::string source = Write(dir, "small.tif", hostile::SharedTagValue(3, 4000, 65000));
  ASSERT_EQ(SplitFile(source, dir.file("quillmere")).written, 3u);
  EXPECT_GT(std::filesystem::file_size(dir.file("quillmereaac.tif")), 4000u)
      << "a small value left out";
}

// Once the bound is spent, the pages after it are left out before their strips are read.
TEST(Bounds, PagesPastTheBoundAreLeftOutUnread) {
  TempDir dir, reference;
  const std::string source = Write(dir, "pages.tif", hostile::SharedTagValue(30, 64));
  ASSERT_EQ(SplitFile(source, reference.file("p")).written, 30u);
  Options options;  // room for the first five pages exactly
  for (uint64_t k = 1; k <= 5; ++k) {
    options.outputBudget += std::filesystem::file_size(PageName(reference.file("p"), k));
  }
  const Outcome outcome = SplitFile(source, dir.file("quillmere"), options);
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.written, 5u);
  EXPECT_EQ(outcome.unread, 25u);
  EXPECT_EQ(outcome.problems.front(), source + ": page 6 not written: " + kOverBudget);
}

// ---- long chains of empty directories ---------------------------------------------------------

TEST(Bounds, AChainOfEmptyDirectoriesSaysAFewLines) {
  constexpr uint64_t kDirectories = 50000;
  TempDir dir;
  const std::string source = Write(dir, "empty.tif", hostile::EmptyChain(kDirectories));
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  EXPECT_EQ(outcome.exitStatus, kSomePagesMissing);
  EXPECT_EQ(outcome.pages, kDirectories);
  EXPECT_EQ(outcome.written, 0u);
  // The first pages by name, then one line for the rest.
  ASSERT_EQ(outcome.problems.size(), kMaxPageLines + 1);
  for (const std::string& line : outcome.problems) EXPECT_LT(line.size(), 300u) << line;
  EXPECT_NE(outcome.problems.back().find(std::to_string(kDirectories - kMaxPageLines) +
                                         " more pages not written"),
            std::string::npos)
      << outcome.problems.back();
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"empty.tif"});
}

namespace {

// The tags of an 8-bit gray page of `width` x `height`, uncompressed unless set after.
void SetGrayPage(TIFF* tif, uint32_t width, uint32_t height) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
}

// The raw bytes of every strip of the first directory of `path`.
std::vector<std::vector<uint8_t>> RawStrips(const std::string& path) {
  std::vector<std::vector<uint8_t>> strips;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return strips;
  for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i) {
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFGetStrileByteCount(tif, i)));
    if (TIFFReadRawStrip(tif, i, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) break;
    strips.push_back(std::move(strip));
  }
  TIFFClose(tif);
  return strips;
}

}  // namespace

// Strips of unequal sizes, copied through buffers smaller than some of them, as large as
// the largest, and far larger: the page file holds the same bytes strip for strip.
TEST(Bounds, StripsAreCopiedWholeWhateverTheBufferSize) {
  TempDir dir;
  const std::string source = dir.file("strips.tif");
  {
    TIFF* tif = TIFFOpen(source.c_str(), "w");
    ASSERT_TRUE(tif);
    SetGrayPage(tif, 300u, 50u);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 20u);  // strips of 20, 20 and 10 rows
    std::vector<uint8_t> row(300);
    for (uint32_t y = 0; y < 50; ++y) {
      for (uint32_t x = 0; x < 300; ++x)
        row[x] = static_cast<uint8_t>((x * 7 + y * y * 13) ^ (x >> 2));
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    TIFFClose(tif);
  }
  const std::vector<std::vector<uint8_t>> stored = RawStrips(source);
  ASSERT_EQ(stored.size(), 3u);
  for (size_t chunk : {size_t{1}, size_t{97}, stored[0].size(), size_t{1} << 20}) {
    TempDir out;
    Options options;
    options.copyChunk = chunk;
    const Outcome outcome = SplitFile(source, out.file("quillmere"), options);
    ASSERT_EQ(outcome.written, 1u) << "chunk " << chunk;
    EXPECT_EQ(outcome.decoded, 0u) << "chunk " << chunk;
    EXPECT_EQ(RawStrips(out.file(PageName("quillmere", 1))), stored) << "chunk " << chunk;
  }
}

// Strips stored in the reverse of their order, and one in the middle of the others: the
// bytes of each come from its own place in the source, not from where the one before ended.
TEST(Bounds, StripsStoredOutOfOrderAreCopiedFromTheirOwnPlaces) {
  TempDir dir;
  const std::string source = dir.file("reversed.tif");
  {
    TIFF* tif = TIFFOpen(source.c_str(), "w");
    ASSERT_TRUE(tif);
    SetGrayPage(tif, 64u, 32u);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
    std::vector<uint8_t> strip(64 * 8);
    for (uint32_t s : {3u, 1u, 2u, 0u}) {
      for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(s * 60 + i % 7);
      ASSERT_EQ(TIFFWriteRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())),
                static_cast<tmsize_t>(strip.size()));
    }
    TIFFClose(tif);
  }
  TempDir out;
  const Outcome outcome = SplitFile(source, out.file("quillmere"), Options{});
  ASSERT_EQ(outcome.written, 1u);
  EXPECT_EQ(RawStrips(out.file(PageName("quillmere", 1))), RawStrips(source));
}

// A page whose strip runs past the end of its source (a file cut while it is split) is not
// kept, and says that the source could not be read.
TEST(Bounds, ASourceThatEndsBeforeAStripLeavesNoPage) {
  TempDir dir;
  const std::string path = dir.file("short.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("only a few bytes", f);
  std::fclose(f);
  SourceFile source;
  std::string why;
  ASSERT_TRUE(source.Open(path, why)) << why;
  {
    NewFile page(dir.file("page.tif"));
    ASSERT_TRUE(page.Ok());
    TIFF* tif = page.OpenTiff("w", nullptr);
    ASSERT_TRUE(tif);
    SetGrayPage(tif, 100u, 1u);
    std::vector<uint8_t> standIn(100);
    page.LendNextWrite(source, 4, standIn.data(), standIn.size());
    EXPECT_EQ(TIFFWriteRawStrip(tif, 0, standIn.data(), 100), 100);
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    EXPECT_FALSE(page.Keep());
    EXPECT_FALSE(page.SourceFailure().empty());
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"short.bin"});
  // A write of only part of the stand-in is refused rather than putting its bytes in a page.
  NewFile page(dir.file("part.tif"));
  TIFF* tif = page.OpenTiff("w", nullptr);
  ASSERT_TRUE(tif);
  SetGrayPage(tif, 100u, 1u);
  std::vector<uint8_t> standIn(100);
  page.LendNextWrite(source, 0, standIn.data(), standIn.size());
  EXPECT_EQ(TIFFWriteRawStrip(tif, 0, standIn.data() + 1, 50), -1);
  TIFFClose(tif);
  EXPECT_FALSE(page.Keep());
}

}  // namespace pelloran::pagesplit
