// The reader of tiled images whose samples a pixel model converts.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "page_reader.h"
#include "pixel_converter.h"

namespace pelloran::page2jpeg {

// Tiled images: one row of tiles (one buffer per plane) becomes one band of converted rows.
// Throws ConvertError, also when the tiles and the band do not fit the `budget`.
std::unique_ptr<PageReader> OpenTileReader(TIFF* tif, PixelConverter converter, int spp,
                                           bool separate, uint64_t budget, const PageInfo& info);

}  // namespace pelloran::page2jpeg
