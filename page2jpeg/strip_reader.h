// The reader of strip images whose samples a pixel model converts.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "page_reader.h"
#include "pixel_converter.h"

namespace pelloran::page2jpeg {

// Strip images: one scanline at a time (bounded for any strip size), or whole strips per
// plane when planes are separate and all planes' strips together fit half the `budget`.
// Throws ConvertError.
std::unique_ptr<PageReader> OpenStripReader(TIFF* tif, PixelConverter converter, int spp,
                                            bool separate, uint64_t budget, const PageInfo& info);

}  // namespace pelloran::page2jpeg
