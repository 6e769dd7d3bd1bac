// What the readers of pages whose samples a pixel model converts (strip_reader.h,
// tile_reader.h) share: the page's handle, its converter and one decode buffer per plane.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "page_reader.h"
#include "pixel_converter.h"

namespace pelloran::page2jpeg {

class SampleReader : public PageReader {
 protected:
  SampleReader(TIFF* tif, PixelConverter converter, int spp, bool separate, const PageInfo& info)
      : tif_(tif), conv_(std::move(converter)), spp_(spp), separate_(separate) {
    info_ = info;
  }

  // Planes read apart: one per sample when the planes are separate.
  int Planes() const { return separate_ ? spp_ : 1; }
  // A decode buffer of `bytes` for every plane.
  void AllocateBuffers(uint64_t bytes) {
    buffers_.resize(static_cast<size_t>(Planes()));
    for (auto& b : buffers_) b.assign(static_cast<size_t>(bytes), 0);
  }

  TIFF* tif_;
  PixelConverter conv_;
  int spp_;
  bool separate_;
  uint32_t row_ = 0;  // the next row handed out
  std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace pelloran::page2jpeg
