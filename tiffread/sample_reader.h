// The readers of pages whose samples a pixel model converts (strip_reader.cpp,
// tile_reader.cpp), and what they share: the page's handle, its converter and one decode
// buffer per plane.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tiffread/page_reader.h"
#include "tiffread/pixel_converter.h"

namespace pelloran::tiffread {

// A page whose samples a pixel model converts, as OpenPageReader hands it to a reader.
struct SampleSource {
  TIFF* tif;
  PixelConverter converter;
  int spp;          // samples per pixel
  bool separate;    // one plane per sample
  int bps;          // bits per stored sample
  uint64_t budget;  // bound of the decode buffers
  PageInfo info;
};

// Strip images: one scanline at a time (bounded for any strip size), or whole strips per
// plane when planes are separate and all planes' strips together fit half the budget.
// Throws ConvertError.
std::unique_ptr<PageReader> OpenStripReader(SampleSource source);

// Tiled images: one row of tiles (one buffer per plane) becomes one band of converted rows.
// Throws ConvertError, also when the tiles and the band do not fit the budget.
std::unique_ptr<PageReader> OpenTileReader(SampleSource source);

class SampleReader : public PageReader {
 protected:
  explicit SampleReader(SampleSource source)
      : tif_(source.tif),
        conv_(std::move(source.converter)),
        spp_(source.spp),
        separate_(source.separate),
        budget_(source.budget) {
    info_ = source.info;
  }

  // Planes read apart: one per sample when the planes are separate.
  int Planes() const { return separate_ ? spp_ : 1; }
  // Whether plane `p` is decoded: separate planes the pixels shown do not need are not read
  // (an extra sample that is neither colour nor alpha may even be missing from the file).
  bool Reads(int p) const { return !separate_ || conv_.UsesSample(p); }
  int PlanesRead() const {
    int n = 0;
    for (int p = 0; p < Planes(); ++p) n += Reads(p) ? 1 : 0;
    return n;
  }
  // A decode buffer of `bytes` for every plane read.
  void AllocateBuffers(uint64_t bytes) {
    buffers_.resize(static_cast<size_t>(Planes()));
    for (int p = 0; p < Planes(); ++p) {
      if (Reads(p)) buffers_[p].assign(static_cast<size_t>(bytes), 0);
    }
    bufferBytes_ += CheckedMul(bytes, static_cast<uint64_t>(PlanesRead()));
  }

  TIFF* tif_;
  PixelConverter conv_;
  int spp_;
  bool separate_;
  uint64_t budget_;
  uint32_t row_ = 0;  // the next row handed out
  std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace pelloran::tiffread
