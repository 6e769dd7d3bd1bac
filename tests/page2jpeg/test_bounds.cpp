// What a file can make the converter write and say: a page that reads the same stored bytes
// again and again is held to the splitter's output bound (a source of one page is handed to
// the converter as it is), while a large page stored once still converts; a file that ends
// inside its pixels is damage from the first row it lacks.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/hostile/hostile_tiffs.h"
#include "helpers.h"
#include "page2jpeg/command_line.h"
#include "page2jpeg/converter.h"
#include "tiffread/output_bound.h"

namespace pelloran::page2jpeg {
namespace {

using namespace pelloran::page2jpeg::testing;

std::string Save(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(hostile::Save(path, bytes));
  return path;
}

// Strips that all point at one row of noise (77 MB of pixels from a 61 KB file) are refused
// before a row is decoded, with the reason in the status file; strips each overlapping the
// next in all but 16 bytes the same. A small page of shared strips is within the bound, and
// a fax page of more pixels than the bound converts, stored once or in strips that overlap
// a little.
TEST(OutputBound, PagesReadFromSharedBytesPastTheBoundAreRefusedUndecoded) {
  constexpr uint32_t kWidth = 48000, kHeight = 1600;
  for (uint32_t step : {0u, 16u}) {
    SCOPED_TRACE("strips " + std::to_string(step) + " bytes apart");
    TempDir dir;
    const std::string in = Save(dir, "shared.tif", hostile::SharedStrips(kWidth, kHeight, step));
    ASSERT_GT(uint64_t{kWidth} * kHeight, tiffread::OutputBudget(std::filesystem::file_size(in)));
    const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", in}, 60);
    EXPECT_EQ(r.exitCode, kExitNotConverted) << r.stderrText;
    const std::string status = ReadText(dir.file("shared.status"));
    EXPECT_EQ(status.rfind("failed the page would be far larger than the file", 0), 0u) << status;
    EXPECT_NE(status.find("48000x1600 pixels"), std::string::npos) << status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"shared.status", "shared.tif"}));
  }
  {
    TempDir dir;
    const std::string in = Save(dir, "small.tif", hostile::SharedStrips(4000, 300, 0));
    const Result r = ConvertToJpeg(in, dir.file("small.jpg"));
    EXPECT_TRUE(r.ok && !r.damagedFromRow) << r.message;
  }
  {
    constexpr uint32_t kSide = 9000;
    TempDir dir;
    const std::string in = dir.file("fax.tif");
    ASSERT_TRUE(WriteHugeFaxPage(in, kSide, 1));
    ASSERT_GT(uint64_t{kSide} * kSide, tiffread::OutputBudget(std::filesystem::file_size(in)));
    const Result r = ConvertToJpeg(in, dir.file("fax.jpg"));
    EXPECT_TRUE(r.ok && !r.damagedFromRow) << r.message;
  }
  {
    // A fax page in strips whose byte counts each reach one byte into the next strip, as
    // some writers' do: they overlap, but read no more than the file.
    constexpr uint32_t kSide = 9000, kStripRows = 1000;
    TempDir dir;
    const std::string in = dir.file("fax.tif");
    TiffShape s;
    s.width = s.height = kSide;
    s.bitsPerSample = 1;
    s.photometric = PHOTOMETRIC_MINISWHITE;
    s.compression = COMPRESSION_CCITTFAX4;
    s.rowsPerStrip = kStripRows;
    std::vector<uint8_t> px(size_t{kSide} / 8 * kSide, 0);
    for (uint32_t y = 0; y < kSide; y += 7)
      px[size_t{y} * (kSide / 8) + y / 8 % (kSide / 8)] = 0x80;
    ASSERT_TRUE(WriteTiff(in, s, px));
    std::vector<uint32_t> counts;
    {
      TIFF* t = TIFFOpen(in.c_str(), "r");
      ASSERT_NE(t, nullptr);
      for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i) {
        counts.push_back(static_cast<uint32_t>(TIFFGetStrileByteCount(t, i)));
        if (i > 0) {
          ASSERT_EQ(TIFFGetStrileOffset(t, i),
                    TIFFGetStrileOffset(t, i - 1) + TIFFGetStrileByteCount(t, i - 1));
        }
      }
      TIFFClose(t);
    }
    ASSERT_EQ(counts.size(), kSide / kStripRows);
    std::string bytes = ReadText(in);
    const std::string stored(reinterpret_cast<const char*>(counts.data()), counts.size() * 4);
    const size_t at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    for (size_t i = 0; i + 1 < counts.size(); ++i) ++counts[i];
    bytes.replace(at, stored.size(),
                  std::string(reinterpret_cast<const char*>(counts.data()), counts.size() * 4));
    ASSERT_TRUE(WriteBytes(in, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    ASSERT_GT(uint64_t{kSide} * kSide, tiffread::OutputBudget(bytes.size()));
    const Result r = ConvertToJpeg(in, dir.file("fax.jpg"));
    EXPECT_TRUE(r.ok && !r.damagedFromRow) << r.message;
  }
}

// A broken download: the file ends inside its uncompressed strips. The rows that are there
// are delivered, and the page is damaged from the first row the file lacks (exit 3 and the
// status file, counted from 1 there), whichever strip the end falls in and however the
// page is read (one thread, in bands, in two halves).
TEST(OutputBound, AFileEndingInsideAnUncompressedStripIsDamagedFromItsFirstMissingRow) {
  constexpr uint32_t kWidth = 512, kHeight = 256;
  for (const unsigned kept : {30u, 60u, 99u}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(kept) + " per cent, threads " + std::to_string(threads));
      TempDir dir;
      const std::string in = Save(dir, "cut.tif", hostile::CutShort(kWidth, kHeight, 64, kept));
      const uint32_t firstMissing =
          static_cast<uint32_t>(uint64_t{kWidth} * kHeight * kept / 100 / kWidth);
      Options options;
      options.threads = threads;
      options.split = threads == 2 ? 2 : 0;
      const Result r = ConvertToJpeg(in, dir.file("cut.jpg"), options);
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_TRUE(r.damagedFromRow.has_value()) << "delivered as whole";
      EXPECT_EQ(*r.damagedFromRow, firstMissing);
      const std::optional<DecodedJpeg> jpeg = DecodeJpeg(dir.file("cut.jpg"));
      ASSERT_TRUE(jpeg);
      for (uint32_t y : {0u, firstMissing / 2, firstMissing - 1}) {
        EXPECT_NEAR(jpeg->pixels[size_t{y} * kWidth + 40], (40 + y) / 4, 3) << "row " << y;
      }
      for (uint32_t y = firstMissing; y < kHeight; y += 17) {
        EXPECT_NEAR(jpeg->pixels[size_t{y} * kWidth + 40], 255, 3) << "row " << y;
      }
    }
  }
  TempDir dir;
  const std::string in = Save(dir, "cut.tif", hostile::CutShort(kWidth, kHeight, 64, 60));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", in}, 60);
  EXPECT_EQ(r.exitCode, kExitDamaged) << r.stderrText;
  EXPECT_EQ(ReadText(dir.file("cut.status")).rfind("damaged 154 ", 0), 0u)
      << ReadText(dir.file("cut.status"));
}

}  // namespace
}  // namespace pelloran::page2jpeg
