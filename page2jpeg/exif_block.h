// The page's own description carried into the JPEG as an EXIF block (APP1): date,
// description, artist, copyright, make and model of the page, and the tags of its Exif
// sub-directory (the dates a photo was taken and the like). The orientation is written
// as 1: the converter has already turned the pixels.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace pelloran::page2jpeg {

// One tag as it goes into the block: TIFF type and count, the value's bytes little-endian
// (count times the type's size).
struct ExifValue {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};

struct PageMetadata {
  std::vector<ExifValue> image;  // the page's own tags (first directory of the block)
  std::vector<ExifValue> exif;   // its Exif sub-directory

  bool Empty() const { return image.empty() && exif.empty(); }
};

// The most an APP1 marker holds.
inline constexpr size_t kMaxExifBlock = 65533;

// "Exif\0\0" and a little-endian TIFF structure: the image directory with Orientation 1
// (and a pointer to the Exif directory when there is one), then the Exif directory. Values
// that would make the block larger than an APP1 marker holds are left out, largest first.
// Empty when there is nothing to carry.
std::vector<uint8_t> BuildExifBlock(PageMetadata metadata);

// The current directory's date, description, artist, copyright, make and model, and the
// tags of its Exif sub-directory that have a plain value (text, integers, rationals, bytes;
// no pointers, no maker note). Leaves `tif` on the directory it was on: the Exif
// sub-directory is read and the page's directory read again. Returns false when that
// directory cannot be read again (the handle is then unusable for the page).
bool ReadPageMetadata(TIFF* tif, PageMetadata& metadata);

// A rational as numerator and denominator (continued fractions, denominators up to
// 1,000,000); false for values a RATIONAL (or SRATIONAL, `isSigned`) cannot hold.
bool ToRational(double v, bool isSigned, int64_t& numerator, int64_t& denominator);

}  // namespace pelloran::page2jpeg
