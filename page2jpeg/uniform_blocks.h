// Blocks of one flat colour (the white of a scanned page, the black of a filled area) skip
// the forward DCT: such a block's coefficients are its DC value and 63 zeros, and the DC
// value of each sample value is made once, by libjpeg's own transform, so the file is the
// same byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace pelloran::page2jpeg {

class UniformBlocks {
 public:
  // After jpeg_start_compress: libjpeg's forward DCT goes through this object (which must
  // outlive the compression; it takes the compressor's client_data).
  void Attach(j_compress_ptr cinfo);
  // Blocks that skipped the transform since Attach.
  uint64_t Skipped() const { return skipped_; }

 private:
  using ForwardDct = void (*)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW,
                              JDIMENSION, JDIMENSION, JDIMENSION);
  static void Transform(j_compress_ptr cinfo, jpeg_component_info* component, JSAMPARRAY samples,
                        JBLOCKROW blocks, JDIMENSION startRow, JDIMENSION startColumn,
                        JDIMENSION count);
  // The quantised DC value of a block of `value` everywhere, or kUnknown when libjpeg's
  // transform of it is not a DC value alone.
  int32_t DcOf(j_compress_ptr cinfo, jpeg_component_info* component, int value);

  static constexpr int32_t kUnknown = INT32_MIN;
  static constexpr int32_t kNotFlat = INT32_MAX;
  ForwardDct libjpegs_ = nullptr;
  int32_t dc_[NUM_QUANT_TBLS][256] = {};
  uint64_t skipped_ = 0;
};

}  // namespace pelloran::page2jpeg
