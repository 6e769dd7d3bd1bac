// Peak memory of the program on a 30000 x 30000 fax page: the page is decoded and encoded
// in bands, so the resident set stays far below the 900 MB of the decoded page.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "helpers.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

namespace {

bool WriteHugeFaxPage(const std::string& path, uint32_t side, uint16_t orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);  // one strip, as scanners write them
  std::vector<uint8_t> row((side + 7) / 8);
  bool ok = true;
  for (uint32_t y = 0; y < side && ok; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y % 1000 < 3) std::fill(row.begin(), row.end(), 0xff);           // a horizontal rule
    row[(y / 8) % row.size()] |= static_cast<uint8_t>(0x80 >> (y % 8));  // a diagonal
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

void ConvertHugePage(uint16_t orientation) {
  TempDir dir;
  const std::string in = dir.file("huge.tif");
  ASSERT_TRUE(WriteHugeFaxPage(in, 30000, orientation));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", in}, 600);
  ASSERT_FALSE(r.timedOut);
  ASSERT_FALSE(r.signaled) << r.signal;
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::printf("peak resident set, orientation %d: %ld KiB\n", orientation, r.maxRssKiB);
  EXPECT_LT(r.maxRssKiB, 128 * 1024);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.jpg", "huge.tif"}));
}

}  // namespace

TEST(Memory, HugeFaxPageStaysUnder128MiB) {
  ConvertHugePage(ORIENTATION_TOPLEFT);
}

// Turned pages go through the spill file instead of a 900 MB buffer.
TEST(Memory, HugeTurnedFaxPageStaysUnder128MiB) {
  ConvertHugePage(ORIENTATION_RIGHTTOP);
}

}  // namespace pelloran::page2jpeg
