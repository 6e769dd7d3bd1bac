#include "tiffread/damage_check.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tiffread/row_strip_page.h"
#include "tiffread/page_reader.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::tiffread {
namespace {

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 40;

// A gray LZW page of one row per strip; every sample of row y is y * 5.
std::string RowsPage() {
  return WriteRowPerStripPage("damage_check_rows.tif", kWidth, kHeight,
                              [](uint32_t, uint32_t y) { return static_cast<uint8_t>(y * 5); });
}

// The bottom half of a page cut in two skips the top half: through the check it must still
// start at the strip of its first row, or every page cut in two is decoded one and a half
// times.
TEST(RecoveredErrorCheck, SkipsToTheStripOfTheFirstRowWantedAndKeepsTheBufferSize) {
  const std::string path = RowsPage();
  ASSERT_FALSE(path.empty());
  TiffMessages messages;
  TiffPtr tif(TIFFOpen(path.c_str(), "r"));
  ASSERT_TRUE(tif);
  std::unique_ptr<PageReader> plain = OpenPageReader(tif.get(), 1 << 20);
  const uint64_t plainBuffers = plain->BufferBytes();
  ASSERT_GT(plainBuffers, 0u);
  std::unique_ptr<PageReader> reader = CheckRecoveredErrors(std::move(plain), messages);
  EXPECT_EQ(reader->BufferBytes(), plainBuffers);  // the converter bounds its memory by it

  reader->SkipRows(25);
  const uint32_t strip = TIFFCurrentStrip(tif.get());  // all ones while none is decoded
  EXPECT_TRUE(strip == UINT32_MAX || strip >= 25) << "strip " << strip << " was decoded";
  for (uint32_t y = 25; y < kHeight; ++y) {
    const uint8_t* row = reader->NextRow();
    ASSERT_EQ(row[0], y * 5) << "row " << y;
    ASSERT_EQ(row[kWidth - 1], y * 5) << "row " << y;
  }
  EXPECT_EQ(messages.errors, 0u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pelloran::tiffread
