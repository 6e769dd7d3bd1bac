// A TIFF file read through a window of read-ahead. libtiff reads a page strip by strip, a
// seek and a read each: a page of 2,000 one-row strips costs 4,000 system calls. Through the
// window, strips that follow one another in the file come from one read.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <memory>
#include <string>

#include "tiffread/directory_chain.h"

namespace pelloran::tiffread {

inline constexpr size_t kReadAheadWindow = size_t{128} << 10;

// Opens `source` as a TIFF for reading (`mode` as for TIFFClientOpen, no memory mapping);
// the TIFF owns the source and closes it with TIFFClose. Null, with the source closed, when
// libtiff cannot open it (its messages went to `options`).
TIFF* OpenWithReadAhead(std::unique_ptr<ByteSource> source, const std::string& name,
                        const char* mode, TIFFOpenOptions* options,
                        size_t window = kReadAheadWindow);

}  // namespace pelloran::tiffread
