/*
 * Reads a tiled TIFF page one output row at a time. When a row of tiles begins, it decodes every
 * tile across the image for each plane it reads, converts their rows into one band buffer, and
 * then hands out pointers into that band. NextRow walks forward in order, and SkipRows jumps to
 * the row of tiles that holds the target before reading on. The constructor checks every size
 * against the memory budget before it allocates. OpenTileReader adds one more check, that a tile
 * row holds the samples the converter reads.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tiffread/sample_reader.h"

namespace pelloran::tiffread {
namespace {

// Tiled images: one row of tiles becomes one band of converted rows.
class TileReader final : public SampleReader {
 public:
  explicit TileReader(SampleSource source) : SampleReader(std::move(source)) {
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength_);
    if (tileWidth_ == 0 || tileLength_ == 0) throw ConvertError("bad tile size");
    tileBytes_ = TIFFTileSize64(tif_);
    tileRowBytes_ = TIFFTileRowSize64(tif_);
    if (tileBytes_ == 0 || tileRowBytes_ == 0) throw ConvertError("cannot compute the tile size");
    // FillBand reads tile row r at r * tileRowBytes_, so tileLength rows of that size must fit in
    // one decoded tile.
    if (CheckedMul(tileRowBytes_, tileLength_) > tileBytes_) throw ConvertError("bad tile size");
    // A band never holds more rows than the image has; 256-row tiles on a 100-row image need 100
    // rows.
    const uint64_t bandRows = std::min(tileLength_, info_.height);
    const uint64_t band = CheckedMul(CheckedMul(info_.width, bandRows), info_.RowComponents());
    const uint64_t tiles = CheckedMul(tileBytes_, static_cast<uint64_t>(PlanesRead()));
    // One decoded tile per plane read, plus the band, must fit within the budget.
    if (tiles + band > budget_) throw ConvertError("tiles are too large to decode");
    AllocateBuffers(tileBytes_);
    band_.resize(static_cast<size_t>(band));
    bufferBytes_ += band;
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    // The position inside the current band; with 16-row tiles, row 35 gives 3, and row 32 gives 0,
    // which decodes a new band.
    const uint32_t inBand = row_ % tileLength_;
    if (inBand == 0) FillBand();
    ++row_;
    // The pointer stays valid only until the next band is filled.
    return band_.data() + size_t{inBand} * info_.width * info_.RowComponents();
  }

  // Tiles are decoded from the row of tiles that holds the first row wanted.
  void SkipRows(uint32_t rows) override {
    const uint64_t target = std::min<uint64_t>(uint64_t{row_} + rows, info_.height);
    // Rounds the target down to the start of its row of tiles. For example, row_ 5, rows 40, tiles
    // 16 high: the target is 45, row_ jumps to 32, and 13 NextRow calls follow, the first of which
    // decodes from 32. A target inside the current band decodes nothing again.
    const auto tileRow = static_cast<uint32_t>(target / tileLength_ * tileLength_);
    if (tileRow > row_) row_ = tileRow;
    while (row_ < target) NextRow();
  }

 private:
  void FillBand() {
    const uint32_t y0 = row_;
    // The last band can be short: height 100 with 16-row tiles leaves 4 rows at y0 96.
    const uint32_t rows = std::min(tileLength_, info_.height - y0);
    const int planes = Planes();
    const size_t outRow = size_t{info_.width} * info_.RowComponents();
    for (uint64_t x = 0; x < info_.width; x += tileWidth_) {
      const auto x0 = static_cast<uint32_t>(x);
      for (int s = 0; s < planes; ++s) {
        if (!Reads(s)) continue;
        if (TIFFReadTile(tif_, buffers_[s].data(), x0, y0, 0, static_cast<uint16_t>(s)) < 0) {
          throw ConvertError("cannot decode the tile at " + std::to_string(x0) + "," +
                             std::to_string(y0));
        }
      }
      // A tile on the right edge covers only what is left of the width: width 100, 64-wide tiles,
      // x0 64 gives 36 columns.
      const uint32_t cols = std::min(tileWidth_, info_.width - x0);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* ptrs[64];
        for (int s = 0; s < planes; ++s) {
          // Planes that are not read are passed to the converter as null pointers.
          ptrs[s] = Reads(s) ? buffers_[s].data() + r * tileRowBytes_ : nullptr;
        }
        // The converted pixels land at column x0 of band row r.
        conv_.Convert(ptrs, separate_, cols,
                      band_.data() + r * outRow + size_t{x0} * info_.RowComponents());
      }
    }
  }

  uint32_t tileWidth_ = 0, tileLength_ = 0;    // pixels
  uint64_t tileBytes_ = 0, tileRowBytes_ = 0;  // decoded
  std::vector<uint8_t> band_;
};

}  // namespace

std::unique_ptr<PageReader> OpenTileReader(SampleSource source) {
  TIFF* tif = source.tif;
  const uint64_t samplesPerRow = source.separate ? 1 : source.spp;
  const int bps = source.bps;
  // The source is moved into the reader, so the values the check needs are taken from it first.
  auto reader = std::make_unique<TileReader>(std::move(source));
  // Each decoded tile row must hold the samples the converter reads.
  uint32_t tileWidth = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  // The comparison is in bits, for example a 16-pixel tile row, 3 samples per row and 8 bits each
  // needs 384 bits, or 48 bytes. Separate planes carry one sample per row.
  if (TIFFTileRowSize64(tif) * 8 < CheckedMul(CheckedMul(tileWidth, samplesPerRow), bps)) {
    throw ConvertError("tile rows are shorter than the samples they should hold");
  }
  return reader;
}

}  // namespace pelloran::tiffread
