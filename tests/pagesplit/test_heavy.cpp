// Large jobs, labelled heavy: a 24,000 x 24,000 fax page and a chain of more directories than
// libtiff goes through split in little memory, and a file of 18,000 pages (past "zzz") is
// delivered as 18,000 JPEGs in page order.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "bench/hostile/hostile_tiffs.h"
#include "pagesplit/splitter.h"
#include "split_helpers.h"
#include "tiffread/directory_chain.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

// Page k (from 0) shows k in base 32 as three gray bands of 8 x 8 pixels, value digit * 8.
constexpr uint32_t kBandsWidth = 24;

// Writes `pages` one-strip directories of 24 x 8 gray pixels and returns false if the file cannot
// be opened or any strip or directory fails to write, closing the file first. The page's tags are
// set again on every pass because each TIFFWriteDirectory starts a new, empty directory.
bool WriteNumberedPages(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  uint8_t pixels[kBandsWidth * 8];
  for (int k = 0; k < pages; ++k) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kBandsWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    // Lowest base-32 digit first, so band 0 holds k % 32. For k = 17999 the digits are 15, 18 and
    // 17, and the bands are 120, 144 and 136. Every digit stays below 32 while k < 32768, so digit
    // * 8 is at most 248 and fits a byte.
    const int digits[3] = {k % 32, k / 32 % 32, k / 1024};
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < kBandsWidth; ++x)
        pixels[y * kBandsWidth + x] = static_cast<uint8_t>(digits[x / 8] * 8);
    // The one strip, strip 0, covers all 8 rows because ROWSPERSTRIP equals the height.
    if (TIFFWriteEncodedStrip(tif, 0, pixels, sizeof pixels) < 0 || !TIFFWriteDirectory(tif)) {
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

// Samples row 4 at column band * 8 + 4, the centre of each 8 x 8 band, away from the edges where
// JPEG mixes neighbouring bands. The pixels are indexed at one byte per pixel. Rounding v / 8
// tolerates an error under 4: a read of 118 gives 14.75, which rounds to digit 15.
int NumberShown(const page2jpeg::testing::DecodedJpeg& j) {
  int k = 0, scale = 1;
  for (int band = 0; band < 3; ++band, scale *= 32) {
    const int v = j.pixels[size_t{4} * kBandsWidth + band * 8 + 4];
    k += static_cast<int>(std::lround(v / 8.0)) * scale;
  }
  return k;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one byte past each match, so overlapping matches are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The splitter runs as a child process with a 600 s limit, so its peak resident set can be
// measured. An 8-bit decode of 24000 x 24000 pixels would take 576,000,000 bytes, far above the
// limit.
TEST(Memory, HugeFaxPageSplitsUnder128MiB) {
  TempDir dir;
  const std::string source = dir.file("huge.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteHugeFaxPage(source, 24000, ORIENTATION_TOPLEFT));
  const page2jpeg::testing::ChildResult r =
      page2jpeg::testing::RunChild({SplitterPath(), source, dir.file("quillmere")}, 600);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::printf("peak resident set of the split, 24000 x 24000 G4: %ld KiB\n", r.maxRssKiB);
  EXPECT_LT(r.maxRssKiB, 128 * 1024);
  EXPECT_GT(std::filesystem::file_size(dir.file("quillmereaaa.tif")), 0u);
}

TEST(Memory, AChainPastTheDirectoryLimitCostsBoundedMemoryAndMessages) {
  // More directories than libtiff goes through (6 MB of them): cut at the limit, with a
  // line that says so, in the memory a short file takes.
  TempDir dir;
  const std::string source = dir.file("long.tif");
  // The chain holds 100 directories more than the reader accepts.
  ASSERT_TRUE(hostile::Save(source, hostile::EmptyChain(tiffread::kMaxDirectories + 100)));
  const page2jpeg::testing::ChildResult r =
      page2jpeg::testing::RunChild({SplitterPath(), source, dir.file("quillmere")}, 900);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, kSomePagesMissing);
  // The number of stderr lines is fixed by kMaxPageLines, not by the number of directories, so
  // messages cannot grow with the chain.
  EXPECT_EQ(CountOf(r.stderrText, "\n"), kMaxPageLines + 2) << r.stderrText.substr(0, 2000);
  EXPECT_LT(r.stderrText.size(), 8000u);
  EXPECT_EQ(CountOf(r.stderrText, "more than " + std::to_string(tiffread::kMaxDirectories) +
                                      " pages; the pages after page " +
                                      std::to_string(tiffread::kMaxDirectories) + " are left out"),
            1u)
      << r.stderrText.substr(r.stderrText.size() > 600 ? r.stderrText.size() - 600 : 0);
  EXPECT_LT(r.maxRssKiB, 64 * 1024);
  // No page file is left: only the source remains in the folder.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.tif"});
}

// 18,000 pages: the splitter's names go on past "zzz" and the whole run delivers every
// page under its number.
TEST(PageOrder, EighteenThousandPagesPastZzzInPageOrder) {
  constexpr int kPages = 18000;
  TempDir dir;
  const std::string source = dir.file("long.tif");
  ASSERT_TRUE(WriteNumberedPages(source, kPages));

  auto start = std::chrono::steady_clock::now();
  const page2jpeg::testing::ChildResult split =
      page2jpeg::testing::RunChild({SplitterPath(), source, dir.file("quillmere")}, 1200);
  std::printf("split of %d pages: %.2f s\n", kPages, SecondsSince(start));
  ASSERT_EQ(split.exitCode, 0) << split.stderrText;
  // With 26^3 = 17576 three-letter names, 18000 pages need longer ones. "quillmerezzz.tif" sorts
  // before "quillmerezzzaaa.tif" because '.' is below 'a'.
  EXPECT_TRUE(std::filesystem::exists(dir.file("quillmerezzz.tif")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("quillmerezzzaaa.tif")));
  EXPECT_FALSE(std::filesystem::exists(dir.file(PageName("quillmere", kPages + 1))));
  // Sorted names are page order.
  std::vector<std::string> names = dir.entries();
  names.erase(std::remove(names.begin(), names.end(), "long.tif"), names.end());
  ASSERT_EQ(names.size(), static_cast<size_t>(kPages));
  for (int k = 1; k <= kPages; ++k) {
    ASSERT_EQ(names[k - 1], PageName("quillmere", k));
  }

  TempDir temp, out;
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", QString::fromStdString(temp.path()));
  driver.setProcessEnvironment(env);
  start = std::chrono::steady_clock::now();
  driver.start(QStringLiteral(DRIVER_PROGRAM),
               {QString::fromStdString(out.path()), QString::fromStdString(source)});
  ASSERT_TRUE(driver.waitForFinished(1800000)) << "the run did not end";
  std::printf("whole run of %d pages: %.1f s\n", kPages, SecondsSince(start));
  EXPECT_EQ(out.entries().size(), static_cast<size_t>(kPages));
  for (int k = 1; k <= kPages; ++k) {
    const auto jpeg =
        page2jpeg::testing::DecodeJpeg(out.file("long_" + std::to_string(k) + ".jpg"));
    ASSERT_TRUE(jpeg) << "page " << k << " not delivered";
    // Each delivered JPEG must show its own index from 0, so any swapped page fails here.
    ASSERT_EQ(NumberShown(*jpeg), k - 1) << "long_" << k << ".jpg is another page";
  }
}

}  // namespace pelloran::pagesplit
