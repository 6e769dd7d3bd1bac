// A JPEG file under a TIFF name: scanners and mail programs save JPEGs as ".tif". Both tools
// and the run's page count take such a file as one page, the picture it is.
#pragma once

#include <cstddef>

namespace pelloran::tiffread {

// The bytes a JPEG file begins with.
inline constexpr size_t kJpegSignatureSize = 3;

// True when the bytes begin like a JPEG file (FF D8 FF).
inline bool IsJpegSignature(const unsigned char* bytes, size_t size) {
  return size >= kJpegSignatureSize && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace pelloran::tiffread
