// Test pages for the TIFF reading layer.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tiffread/tiff_messages.h"

namespace pelloran::tiffread {

// A gray LZW page of one row per strip, as many scanners write them, at `name` in the test
// folder: sample x of row y is sample(x, y). Its path, or empty when it cannot be written.
template <typename Sample>
std::string WriteRowPerStripPage(const std::string& name, uint32_t width, uint32_t height,
                                 Sample&& sample) {
  const std::string path = ::testing::TempDir() + name;
  TiffPtr tif(TIFFOpen(path.c_str(), "w"));
  if (!tif) return {};
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) row[x] = sample(x, y);
    if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0) return {};
  }
  return path;
}

}  // namespace pelloran::tiffread
