// Reads the first image of a TIFF file as 8-bit gray or RGB rows, a band at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

namespace pelloran::tiffread {

// Any reason a page cannot be converted; the message becomes the one stderr line.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A page none of whose rows can be trusted, however many were handed out before it showed:
// the page fails as when its first row cannot be read.
class UntrustedPage : public ConvertError {
 public:
  using ConvertError::ConvertError;
};

// Largest side a baseline JPEG can carry in this converter.
inline constexpr uint32_t kMaxJpegSide = 65500;

struct PageInfo {
  uint32_t width = 0;    // as stored, before orientation
  uint32_t height = 0;   // as stored, before orientation
  int components = 0;    // 1 (gray) or 3 (RGB)
  int orientation = 1;   // TIFF Orientation, 1..8
  bool bilevel = false;  // gray rows holding only 0 and 255
  int densityUnit = 0;   // 0 none, 1 per inch, 2 per cm (JFIF convention)
  double xResolution = 0;
  double yResolution = 0;
  std::vector<uint8_t> iccProfile;  // only when it matches the output colour space
  // Alpha kept apart (OpenPageReader with keepAlpha): EXTRASAMPLE_ASSOCALPHA or
  // EXTRASAMPLE_UNASSALPHA, each pixel then carrying its alpha byte after its colour.
  // 0: no alpha in the rows, any alpha of the page is composited over white.
  int alpha = 0;

  // Bytes per pixel of a row.
  int RowComponents() const { return components + (alpha ? 1 : 0); }
};

class PageReader {
 public:
  virtual ~PageReader() = default;
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  const PageInfo& Info() const { return info_; }

  // Next stored row (top to bottom as the file holds them), width * RowComponents() bytes.
  // The pointer stays valid until the next call. Throws ConvertError.
  virtual const uint8_t* NextRow() = 0;

  // Passes over the next `rows` rows. Readers that can start at a strip or tile decode only
  // from the one holding the first row wanted; the rest decode and drop every row.
  virtual void SkipRows(uint32_t rows) {
    for (uint32_t k = 0; k < rows; ++k) NextRow();
  }

  // The bytes of the decode buffers the reader holds.
  uint64_t BufferBytes() const { return bufferBytes_; }

 protected:
  PageReader() = default;
  PageInfo info_;
  uint64_t bufferBytes_ = 0;
};

// Picks a decoding path for the current directory of `tif`. `budget` bounds the decode
// buffers. With `keepAlpha`, a page with alpha hands out its alpha instead of compositing it
// (see PageInfo::alpha). Throws ConvertError when the image cannot be converted.
std::unique_ptr<PageReader> OpenPageReader(TIFF* tif, uint64_t budget, bool keepAlpha = false);

// Overflow-checked arithmetic for sizes.
inline uint64_t CheckedMul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) throw ConvertError("image size overflows");
  return r;
}

}  // namespace pelloran::tiffread
