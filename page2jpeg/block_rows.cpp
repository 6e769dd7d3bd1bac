#include "page2jpeg/block_rows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <jerror.h>
#include <jpegint.h>  // the coefficient controller and the forward DCT

namespace pelloran::page2jpeg {
namespace {

// The value every sample of the 8 x 8 block at `column` holds, or -1 when they differ. The
// first and the last row first: smooth vertical gradients are not flat either.
int FlatValue(JSAMPARRAY rows, JDIMENSION column) {
  static_assert(sizeof(JSAMPLE) == 1, "8-bit samples");
  uint64_t first, row;
  std::memcpy(&first, rows[0] + column, sizeof first);
  const uint64_t pattern = (first & 0xFF) * 0x0101010101010101u;
  if (first != pattern) return -1;
  std::memcpy(&row, rows[DCTSIZE - 1] + column, sizeof row);
  if (row != pattern) return -1;
  for (int r = 1; r < DCTSIZE - 1; ++r) {
    std::memcpy(&row, rows[r] + column, sizeof row);
    if (row != pattern) return -1;
  }
  return static_cast<int>(first & 0xFF);
}

}  // namespace

struct BlockRows::Controller {
  jpeg_c_coef_controller pub;  // first, so that libjpeg's pointer is this object's
  BlockRows* self;
};

BlockRows::BlockRows() = default;
BlockRows::~BlockRows() = default;

bool BlockRows::Attach(j_compress_ptr cinfo) {
  if (cinfo->optimize_coding || cinfo->progressive_mode || cinfo->num_scans > 1 ||
      cinfo->data_precision != 8 || cinfo->comps_in_scan != cinfo->num_components ||
      cinfo->blocks_in_MCU != cinfo->comps_in_scan) {
    return false;
  }
  for (int c = 0; c < cinfo->comps_in_scan; ++c) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[c];
    if (comp->h_samp_factor != 1 || comp->v_samp_factor != 1 || comp->MCU_width != 1 ||
        comp->MCU_height != 1 || comp->width_in_blocks != cinfo->MCUs_per_row) {
      return false;
    }
  }
  perRow_ = cinfo->MCUs_per_row;
  blocks_ = std::make_unique_for_overwrite<JBLOCK[]>(size_t{kPiece} * cinfo->comps_in_scan);
  for (auto& table : dc_) std::fill(std::begin(table), std::end(table), kUnknown);
  flat_ = 0;
  transform_ = cinfo->fdct->forward_DCT;
  controller_ = std::make_unique<Controller>();
  controller_->self = this;
  controller_->pub.start_pass = [](j_compress_ptr, J_BUF_MODE) {};
  controller_->pub.compress_data = CompressData;
  cinfo->coef = &controller_->pub;
  return true;
}

int32_t BlockRows::DcOf(j_compress_ptr cinfo, jpeg_component_info* component, int value) {
  const int table = component->quant_tbl_no;
  if (table < 0 || table >= NUM_QUANT_TBLS) return kNotFlat;
  int32_t& dc = dc_[table][value];
  if (dc != kUnknown) return dc;
  JSAMPLE row[DCTSIZE];
  std::fill(std::begin(row), std::end(row), static_cast<JSAMPLE>(value));
  JSAMPROW rows[DCTSIZE];
  for (JSAMPROW& r : rows) r = row;
  JBLOCK block;
  transform_(cinfo, component, rows, &block, 0, 0, 1);
  const bool dcAlone = std::all_of(block + 1, block + DCTSIZE2, [](JCOEF c) { return c == 0; });
  dc = dcAlone ? block[0] : kNotFlat;
  return dc;
}

// `count` blocks of a component from block `first` on, of its eight rows of samples (padded
// by libjpeg or the writer to whole blocks): runs of blocks that are not flat go to libjpeg's
// transform together.
void BlockRows::TransformBlocks(j_compress_ptr cinfo, jpeg_component_info* component,
                                JSAMPARRAY rows, JDIMENSION first, JDIMENSION count,
                                JBLOCKROW blocks) {
  const JDIMENSION column = first * DCTSIZE;
  JDIMENSION pending = 0;  // the first block not transformed yet
  for (JDIMENSION b = 0; b < count; ++b) {
    const int value = FlatValue(rows, column + b * DCTSIZE);
    if (value < 0) continue;
    const int32_t dc = DcOf(cinfo, component, value);
    if (dc == kNotFlat) continue;
    if (pending < b) {
      transform_(cinfo, component, rows, blocks + pending, 0, column + pending * DCTSIZE,
                 b - pending);
    }
    std::memset(blocks[b], 0, sizeof(JBLOCK));
    blocks[b][0] = static_cast<JCOEF>(dc);
    ++flat_;
    pending = b + 1;
  }
  if (pending < count) {
    transform_(cinfo, component, rows, blocks + pending, 0, column + pending * DCTSIZE,
               count - pending);
  }
}

// One row of MCUs (eight rows of samples), a piece at a time so that the blocks are still in
// the first-level cache when the entropy coder reads them: every component's blocks of the
// piece, then its MCUs to the coder one by one, as libjpeg's own controller hands them on.
boolean BlockRows::CompressData(j_compress_ptr cinfo, JSAMPIMAGE input) {
  BlockRows* self = reinterpret_cast<Controller*>(cinfo->coef)->self;
  const int components = cinfo->comps_in_scan;
  for (JDIMENSION first = 0; first < self->perRow_; first += kPiece) {
    const JDIMENSION count = std::min<JDIMENSION>(kPiece, self->perRow_ - first);
    JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
    for (int c = 0; c < components; ++c) {
      jpeg_component_info* comp = cinfo->cur_comp_info[c];
      mcu[c] = self->blocks_.get() + size_t{kPiece} * c;
      self->TransformBlocks(cinfo, comp, input[comp->component_index], first, count, mcu[c]);
    }
    for (JDIMENSION m = 0; m < count; ++m) {
      // The destinations here never suspend: a coder that asks to is an error.
      if (!(*cinfo->entropy->encode_mcu)(cinfo, mcu)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
      for (int c = 0; c < components; ++c) ++mcu[c];
    }
  }
  return TRUE;
}

}  // namespace pelloran::page2jpeg
