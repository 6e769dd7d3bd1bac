#include "tiffread/read_ahead.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/tiffread/row_strip_page.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::tiffread {
namespace {

constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 60;

// A file's bytes in memory; counts the reads it is asked for.
class CountedBytes : public ByteSource {
 public:
  explicit CountedBytes(std::vector<char> bytes, int* reads)
      : bytes_(std::move(bytes)), reads_(reads) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    ++*reads_;
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    std::memcpy(data, bytes_.data() + offset, len);
    return true;
  }

 private:
  std::vector<char> bytes_;
  int* reads_;
};

// A gray LZW page of one row per strip: sample x of row y is (x * 7 + y * 13) & 0xFF.
std::vector<char> RowPerStripPage() {
  const std::string path = WriteRowPerStripPage(
      "read_ahead_rows.tif", kWidth, kHeight,
      [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13); });
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every row read through windows smaller than one strip, cutting strips apart, and larger
// than the file: the same samples. A window that holds the file reads it in one piece
// after the header's.
TEST(ReadAhead, EveryWindowGivesTheSameRowsAndALargeOneReadsOnce) {
  const std::vector<char> bytes = RowPerStripPage();
  ASSERT_GT(bytes.size(), 1000u);
  for (size_t window : {size_t{1}, size_t{7}, size_t{400}, size_t{1} << 20}) {
    SCOPED_TRACE("window " + std::to_string(window));
    int reads = 0;
    TiffPtr tif(OpenWithReadAhead(std::make_unique<CountedBytes>(bytes, &reads), "rows.tif", "r",
                                  nullptr, window));
    ASSERT_TRUE(tif);
    const int openReads = reads;
    std::vector<uint8_t> row(kWidth);
    for (uint32_t y = 0; y < kHeight; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y, 0), 1) << "row " << y;
      for (uint32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(row[x], static_cast<uint8_t>(x * 7 + y * 13)) << "row " << y << " x " << x;
      }
    }
    if (window > bytes.size()) {
      EXPECT_LE(reads, 2) << "the strips were not read ahead";
    } else if (window >= 400) {
      EXPECT_LT(reads - openReads, static_cast<int>(kHeight)) << "a read per strip";
    }
  }
}

// A file's bytes in memory, of which read number `failing` (counted from 1) fails: it
// leaves what it was to read spoiled, as a read that fails part-way may, and says so. The
// reads before and after it succeed.
class FailingOnce : public ByteSource {
 public:
  FailingOnce(std::vector<char> bytes, int failing) : bytes_(std::move(bytes)), failing_(failing) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    if (++reads_ == failing_) {
      std::memset(data, 0xA5, len);
      return false;
    }
    std::memcpy(data, bytes_.data() + offset, len);
    return true;
  }

 private:
  std::vector<char> bytes_;
  int failing_;
  mutable int reads_ = 0;
};

// One read of the source failing mid-file fails the rows it was to bring and no other: the
// window is not kept with the bytes that read spoiled (a row the window held reads as
// stored). Read again afterwards, every row is what was stored.
TEST(ReadAhead, ASourceReadFailingOnceMidFileFailsOnlyItsRows) {
  const std::vector<char> bytes = RowPerStripPage();
  constexpr size_t kWindow = 400;
  ASSERT_GT(bytes.size(), 4 * kWindow);
  auto rowIsStored = [](const std::vector<uint8_t>& row, uint32_t y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (row[x] != static_cast<uint8_t>(x * 7 + y * 13)) return false;
    }
    return true;
  };
  int openReads = 0;
  {
    TiffPtr counted(OpenWithReadAhead(std::make_unique<CountedBytes>(bytes, &openReads), "rows.tif",
                                      "r", nullptr, kWindow));
    ASSERT_TRUE(counted);
  }
  TiffMessages messages;
  TiffOpenOptions options = OpenOptionsFor(messages);
  ASSERT_TRUE(options);
  // The third read of the strips, well inside the file.
  TiffPtr tif(OpenWithReadAhead(std::make_unique<FailingOnce>(bytes, openReads + 3), "rows.tif",
                                "r", options.get(), kWindow));
  ASSERT_TRUE(tif);
  std::vector<uint8_t> row(kWidth);
  int failed = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (TIFFReadScanline(tif.get(), row.data(), y, 0) != 1) {
      ++failed;
      // Two rows before lies in the window read before the failure, and in another strip
      // than the one libtiff holds (libtiff starts that one again from its own buffer).
      ASSERT_GE(y, 2u);
      std::fill(row.begin(), row.end(), 0);
      ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y - 2, 0), 1)
          << "row " << y - 2 << ": " << messages.latest;
      EXPECT_TRUE(rowIsStored(row, y - 2)) << "row " << y - 2 << " read from the failed read";
      continue;
    }
    EXPECT_TRUE(rowIsStored(row, y)) << "row " << y << " read wrong bytes";
  }
  EXPECT_EQ(failed, 1) << "the failed read did not fail its row, or failed others";
  for (uint32_t y = kHeight; y-- > 0;) {
    std::fill(row.begin(), row.end(), 0);
    ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y, 0), 1) << "row " << y;
    EXPECT_TRUE(rowIsStored(row, y)) << "row " << y << " read again";
  }
}

}  // namespace
}  // namespace pelloran::tiffread
