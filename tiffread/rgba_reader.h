// The reader through libtiff's RGBA interface, for what the pixel models do not read.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "tiffread/page_reader.h"

namespace pelloran::tiffread {

// libtiff's RGBA interface (TIFFRGBAImageGet), in bands of whole strips or tiles that fit
// half the `budget`: old-style JPEG, YCbCr without JPEG compression, CMYK with other ink
// sets, Lab of other depths and the photometric interpretations without a model. Alpha is
// composited over white, or kept when info.alpha says so. Throws ConvertError.
std::unique_ptr<PageReader> OpenRgbaReader(TIFF* tif, uint64_t budget, const PageInfo& info);

}  // namespace pelloran::tiffread
