// Rows of stored samples to rows of 8-bit pixels: the samples unpacked, then the page's
// pixel model (pixel_models.h).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tiffread/pixel_models.h"
#include "tiffread/samples.h"

namespace pelloran::tiffread {

// SMinSampleValue..SMaxSampleValue of the current directory (the least minimum and the
// greatest maximum of its samples), when it gives a usable range: both tags there, both
// values finite, the maximum above the minimum, and their difference finite too. Without
// one, float and signed samples are shown as samples.h says.
std::optional<SampleRange> ReadSampleRange(TIFF* tif);

class PixelConverter {
 public:
  // `format` from PickPixelFormat; the sample layout as the tags say (a void sample format
  // read as unsigned). The float range and the colour map come from `tif`. With `keepAlpha`,
  // the alpha sample (alphaIndex) follows each pixel's colour instead of being composited.
  // Throws ConvertError.
  PixelConverter(TIFF* tif, const PixelFormat& format, int bitsPerSample, int sampleFormat, int spp,
                 AlphaKind alpha, int alphaIndex, bool keepAlpha);

  // Every output byte is 0 or 255 (one-bit gray without alpha).
  bool BilevelOutput() const { return table_ && unpacker_.BitsPerSample() == 1; }

  // Whether the pixels shown need sample `s`: the colour samples and the alpha composited
  // or kept. Readers of separate planes skip the others (their pointer null).
  bool UsesSample(int s) const {
    return s < format_.colourSamples || (alpha_ != AlphaKind::kNone && s == alphaIndex_);
  }

  // Whether a row of contiguous samples already is the row of pixels Convert would make
  // (8-bit gray or RGB samples shown as stored), so a reader may hand it out as it is.
  bool ContiguousRowsAsStored() const { return table_ && table_->Identity(); }

  // `planes` holds one row pointer (contiguous) or one per sample (separate planes).
  void Convert(const uint8_t* const* planes, bool separate, uint32_t count, uint8_t* out);

 private:
  PixelFormat format_;
  SampleUnpacker unpacker_;
  ModelTables tables_;
  int spp_;
  AlphaKind alpha_;
  int alphaIndex_;
  bool keepAlpha_;
  std::optional<TableRows> table_;  // the direct path, when the model allows it
  std::vector<uint8_t> samples_;
  std::vector<uint16_t> raw_;
  std::vector<uint8_t> colour_;  // kept alpha: the colour part of a row
};

}  // namespace pelloran::tiffread
