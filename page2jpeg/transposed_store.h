// The decoded page of a turned orientation, kept as tiles that are already transposed.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "page2jpeg/tool_files.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

// Transposes the 8 x 8 bytes at `src` (rows `srcStride` apart) to `dst` (rows `dstStride`
// apart): three rounds of swapping 4 x 4, 2 x 2 and 1 x 1 blocks inside 64-bit words.
void Transpose8x8(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride);

// Transposes an 8 x 8 matrix of bits, row r in byte r, column c in bit 7 - c: afterwards
// byte c holds column c, row r in bit 7 - r.
void TransposeBits8x8(const uint8_t* in, uint8_t* out);

// A row of 0/255 pixels as bits, first pixel in the high bit; the last byte is padded with 0.
void PackBits(const uint8_t* src, uint32_t width, uint8_t* dst);

// The decoded page of a turned orientation (5-8), kept as square tiles that are already
// transposed: a tile's rows are stored columns. Writing collects a band of stored rows and
// turns it into one row of tiles; reading loads one column of tiles and hands out stored
// columns as contiguous runs. Tiles live in memory when the page fits the budget, otherwise
// in an unlinked temporary file beside the output, written a band and read a tile at a time.
// A bilevel page (only 0 and 255) is kept at one bit per pixel.
class TransposedStore {
 public:
  // `reversed`: keep the rows bottom to top, so that columns come out mirrored.
  TransposedStore(uint32_t width, uint32_t height, int comps, bool bilevel, bool reversed,
                  uint64_t budget, const std::string& folder)
      : width_(width),
        height_(height),
        comps_(comps),
        bits_(bilevel && comps == 1),
        reversed_(reversed) {
    // Side of a tile: a band of rows on the way in, or of columns on the way out, takes at
    // most a quarter of the budget (at least 8 pixels, at most 256; whole bytes of bits).
    const uint64_t longest = CheckedMul(std::max(width, height), comps);
    const uint64_t fit = (budget / 4) / longest * (bits_ ? 8 : 1);
    side_ = static_cast<uint32_t>(std::clamp<uint64_t>(fit, 8, 256));
    if (bits_) side_ &= ~7u;
    tilesX_ = (width + side_ - 1) / side_;
    tilesY_ = (height + side_ - 1) / side_;
    run_ = bits_ ? side_ / 8 : size_t{side_} * comps;
    tileBytes_ = CheckedMul(side_, run_);
    const uint64_t total = CheckedMul(CheckedMul(tilesX_, tilesY_), tileBytes_);
    rowBytes_ = bits_ ? (uint64_t{width} + 7) / 8 : CheckedMul(width, comps);
    rows_.resize(static_cast<size_t>(CheckedMul(rowBytes_, side_)));
    if (bits_) {
      for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t k = 0; k < 8; ++k) unpack_[b][k] = (b >> (7 - k)) & 1 ? 255 : 0;
      }
    }
    if (total <= budget) {
      memory_.resize(static_cast<size_t>(total));
      return;
    }
    spill_ = std::make_unique<ScratchFile>(folder);
    band_.resize(static_cast<size_t>(CheckedMul(tilesX_, tileBytes_)));
  }
  TransposedStore(const TransposedStore&) = delete;
  TransposedStore& operator=(const TransposedStore&) = delete;

  // Stored rows in order, top to bottom.
  void WriteRow(const uint8_t* src) {
    if (written_ >= height_) throw ConvertError("too many rows for the page");
    const uint32_t row = reversed_ ? height_ - 1 - written_ : written_;
    const uint32_t inTile = row % side_;
    uint8_t* dst = rows_.data() + size_t{inTile} * rowBytes_;
    if (bits_) {
      PackBits(src, width_, dst);
    } else {
      std::memcpy(dst, src, static_cast<size_t>(rowBytes_));
    }
    ++written_;
    // A row of tiles is complete at its last row, or at its first when coming up backwards.
    const bool complete = reversed_ ? inTile == 0 : inTile + 1 == side_ || row + 1 == height_;
    if (complete) FlushBand(row / side_);
  }

  // Stored column `x` (height * comps bytes), top to bottom, or bottom to top when the rows
  // are kept reversed. Columns of one tile column share the tiles loaded for the first, so
  // walking the columns in either direction reads each tile once.
  void ReadColumn(uint32_t x, uint8_t* dst) {
    const uint32_t tx = x / side_;
    const uint8_t* base;
    uint64_t tileStride;
    if (!spill_) {
      base = memory_.data() + tx * tileBytes_;
      tileStride = tilesX_ * tileBytes_;
    } else {
      if (loadedColumn_ != tx) LoadTileColumn(tx);
      base = columns_.data();
      tileStride = tileBytes_;
    }
    const size_t within = size_t{x % side_} * run_;
    for (uint32_t ty = 0; ty < tilesY_; ++ty) {
      const uint32_t rows = std::min(side_, height_ - ty * side_);
      const uint8_t* src = base + ty * tileStride + within;
      uint8_t* out = dst + size_t{ty} * side_ * comps_;
      if (!bits_) {
        std::memcpy(out, src, size_t{rows} * comps_);
        continue;
      }
      uint32_t r = 0;
      for (; r + 8 <= rows; r += 8) std::memcpy(out + r, unpack_[src[r / 8]], 8);
      for (; r < rows; ++r) out[r] = unpack_[src[r / 8]][r % 8];
    }
  }

 private:
  void FlushBand(uint32_t ty) {
    const uint32_t rows = std::min(side_, height_ - ty * side_);
    uint8_t* out = !spill_ ? memory_.data() + ty * tilesX_ * tileBytes_ : band_.data();
    for (uint32_t tx = 0; tx < tilesX_; ++tx) {
      const uint32_t x0 = tx * side_;
      const uint32_t cols = std::min(side_, width_ - x0);
      if (bits_) {
        TransposeBitTile(rows_.data() + x0 / 8, rows, cols, out + tx * tileBytes_);
      } else {
        TransposeTile(rows_.data() + size_t{x0} * comps_, rows, cols, out + tx * tileBytes_);
      }
    }
    if (spill_ &&
        !spill_->WriteAt(band_.data(), band_.size(), uint64_t{ty} * tilesX_ * tileBytes_)) {
      throw ConvertError("cannot write the spill file: " + LastSystemError());
    }
    if (written_ == height_) {  // the whole page is stored; the write buffers can go
      rows_ = {};
      band_ = {};
    }
  }

  // `rows` x `cols` pixels at `src` (stride rowBytes_) to a tile whose row c is column c.
  void TransposeTile(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* tile) const {
    // Blocks of 8 x 8 pixels keep both sides in the cache.
    for (uint32_t r0 = 0; r0 < rows; r0 += 8) {
      const uint32_t r1 = std::min(rows, r0 + 8);
      for (uint32_t c0 = 0; c0 < cols; c0 += 8) {
        const uint32_t c1 = std::min(cols, c0 + 8);
        const uint8_t* from = src + size_t{r0} * rowBytes_ + size_t{c0} * comps_;
        uint8_t* to = tile + c0 * run_ + size_t{r0} * comps_;
        if (comps_ == 1 && std::endian::native == std::endian::little && r1 - r0 == 8 &&
            c1 - c0 == 8) {
          Transpose8x8(from, static_cast<size_t>(rowBytes_), to, run_);
          continue;
        }
        for (uint32_t c = c0; c < c1; ++c) {
          uint8_t* d = tile + c * run_ + size_t{r0} * comps_;
          const uint8_t* p = src + size_t{r0} * rowBytes_ + size_t{c} * comps_;
          for (uint32_t r = r0; r < r1; ++r, p += rowBytes_, d += comps_) {
            for (int k = 0; k < comps_; ++k) d[k] = p[k];
          }
        }
      }
    }
  }

  // The same for packed bits: 8 x 8 pixels are one byte from each of eight rows.
  void TransposeBitTile(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* tile) const {
    for (uint32_t r0 = 0; r0 < rows; r0 += 8) {
      for (uint32_t c0 = 0; c0 < cols; c0 += 8) {
        uint8_t in[8], out[8];
        for (uint32_t r = 0; r < 8; ++r) {
          in[r] = r0 + r < rows ? src[size_t{r0 + r} * rowBytes_ + c0 / 8] : 0;
        }
        TransposeBits8x8(in, out);
        for (uint32_t c = 0; c < 8; ++c) tile[(c0 + c) * run_ + r0 / 8] = out[c];
      }
    }
  }

  void LoadTileColumn(uint32_t tx) {
    if (columns_.empty()) columns_.resize(static_cast<size_t>(CheckedMul(tilesY_, tileBytes_)));
    for (uint32_t ty = 0; ty < tilesY_; ++ty) {
      const uint64_t offset = (uint64_t{ty} * tilesX_ + tx) * tileBytes_;
      if (!spill_->ReadAt(columns_.data() + ty * tileBytes_, static_cast<size_t>(tileBytes_),
                          offset)) {
        throw ConvertError("cannot read back the spill file");
      }
    }
    loadedColumn_ = tx;
  }

  uint32_t width_, height_;
  int comps_;
  bool bits_;
  bool reversed_;
  uint32_t side_ = 8;
  uint32_t tilesX_ = 0, tilesY_ = 0;
  size_t run_ = 0;  // bytes of one tile row (a stored column)
  uint64_t tileBytes_ = 0;
  uint64_t rowBytes_ = 0;
  uint32_t written_ = 0;
  std::vector<uint8_t> rows_;     // the band of stored rows being collected
  std::vector<uint8_t> band_;     // spill file: one row of tiles on its way out
  std::vector<uint8_t> columns_;  // spill file: one column of tiles read back
  uint32_t loadedColumn_ = std::numeric_limits<uint32_t>::max();
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> spill_;
  uint8_t unpack_[256][8] = {};  // bits to 0/255 pixels
};

}  // namespace pelloran::page2jpeg
