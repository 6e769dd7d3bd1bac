// libjpeg's coefficient controller for one pass over a page at full resolution (every
// component sampled 1 x 1), in place of its own: each component's row of blocks goes through
// the forward DCT in one call rather than one call per block, and blocks of one flat value
// (the white of a scanned page, the black of a filled area) skip the transform. Such a
// block's coefficients are its DC value and 63 zeros; the DC value of each sample value is
// made once, by libjpeg's own transform, so the file is the same byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace pelloran::page2jpeg {

class BlockRows {
 public:
  BlockRows();
  ~BlockRows();
  BlockRows(const BlockRows&) = delete;
  BlockRows& operator=(const BlockRows&) = delete;

  // After jpeg_start_compress: true when this object now makes the blocks (it must outlive
  // the compression), false when the compression is not one baseline pass at full
  // resolution (libjpeg's own controller stays then). Throws std::bad_alloc.
  bool Attach(j_compress_ptr cinfo);
  // Blocks that skipped the transform since Attach.
  uint64_t FlatBlocks() const { return flat_; }

 private:
  using ForwardDct = void (*)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW,
                              JDIMENSION, JDIMENSION, JDIMENSION);
  struct Controller;  // libjpeg's controller and this object
  static boolean CompressData(j_compress_ptr cinfo, JSAMPIMAGE input);
  void TransformBlocks(j_compress_ptr cinfo, jpeg_component_info* component, JSAMPARRAY rows,
                       JDIMENSION first, JDIMENSION count, JBLOCKROW blocks);
  // The quantised DC value of a block of `value` everywhere, or kNotFlat when libjpeg's
  // transform of it is not a DC value alone.
  int32_t DcOf(j_compress_ptr cinfo, jpeg_component_info* component, int value);

  static constexpr JDIMENSION kPiece = 32;  // MCUs: 12 KiB of blocks in colour
  static constexpr int32_t kUnknown = INT32_MIN;
  static constexpr int32_t kNotFlat = INT32_MAX;
  std::unique_ptr<Controller> controller_;
  ForwardDct transform_ = nullptr;
  std::unique_ptr<JBLOCK[]> blocks_;  // a piece of a row of blocks per component
  JDIMENSION perRow_ = 0;
  int32_t dc_[NUM_QUANT_TBLS][256] = {};
  uint64_t flat_ = 0;
};

}  // namespace pelloran::page2jpeg
