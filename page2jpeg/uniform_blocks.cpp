#include "page2jpeg/uniform_blocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <jpegint.h>  // the forward DCT module, wrapped

namespace pelloran::page2jpeg {
namespace {

// The value every sample of the 8 x 8 block at `column` holds, or -1 when they differ.
int FlatValue(JSAMPARRAY rows, JDIMENSION column) {
  static_assert(sizeof(JSAMPLE) == 1, "8-bit samples");
  uint64_t first;
  std::memcpy(&first, rows[0] + column, sizeof first);
  const uint64_t pattern = (first & 0xFF) * 0x0101010101010101u;
  if (first != pattern) return -1;
  for (int r = 1; r < DCTSIZE; ++r) {
    uint64_t row;
    std::memcpy(&row, rows[r] + column, sizeof row);
    if (row != pattern) return -1;
  }
  return static_cast<int>(first & 0xFF);
}

}  // namespace

void UniformBlocks::Attach(j_compress_ptr cinfo) {
  for (auto& table : dc_) std::fill(std::begin(table), std::end(table), kUnknown);
  skipped_ = 0;
  libjpegs_ = cinfo->fdct->forward_DCT;
  cinfo->client_data = this;
  cinfo->fdct->forward_DCT = Transform;
}

int32_t UniformBlocks::DcOf(j_compress_ptr cinfo, jpeg_component_info* component, int value) {
  const int table = component->quant_tbl_no;
  if (table < 0 || table >= NUM_QUANT_TBLS) return kNotFlat;
  int32_t& dc = dc_[table][value];
  if (dc != kUnknown) return dc;
  JSAMPLE row[DCTSIZE];
  std::fill(std::begin(row), std::end(row), static_cast<JSAMPLE>(value));
  JSAMPROW rows[DCTSIZE];
  for (JSAMPROW& r : rows) r = row;
  JBLOCK block;
  libjpegs_(cinfo, component, rows, &block, 0, 0, 1);
  const bool dcAlone = std::all_of(block + 1, block + DCTSIZE2, [](JCOEF c) { return c == 0; });
  dc = dcAlone ? block[0] : kNotFlat;
  return dc;
}

// In place of libjpeg's forward DCT: `count` blocks side by side from `startColumn` of rows
// `startRow`..+7. Runs of blocks that are not flat go to libjpeg's transform together.
void UniformBlocks::Transform(j_compress_ptr cinfo, jpeg_component_info* component,
                              JSAMPARRAY samples, JBLOCKROW blocks, JDIMENSION startRow,
                              JDIMENSION startColumn, JDIMENSION count) {
  auto* self = static_cast<UniformBlocks*>(cinfo->client_data);
  JSAMPARRAY rows = samples + startRow;
  JDIMENSION pending = 0;  // the first block not transformed yet
  for (JDIMENSION b = 0; b < count; ++b) {
    const int value = FlatValue(rows, startColumn + b * DCTSIZE);
    if (value < 0) continue;
    const int32_t dc = self->DcOf(cinfo, component, value);
    if (dc == kNotFlat) continue;
    if (pending < b) {
      self->libjpegs_(cinfo, component, samples, blocks + pending, startRow,
                      startColumn + pending * DCTSIZE, b - pending);
    }
    std::memset(blocks[b], 0, sizeof(JBLOCK));
    blocks[b][0] = static_cast<JCOEF>(dc);
    ++self->skipped_;
    pending = b + 1;
  }
  if (pending < count) {
    self->libjpegs_(cinfo, component, samples, blocks + pending, startRow,
                    startColumn + pending * DCTSIZE, count - pending);
  }
}

}  // namespace pelloran::page2jpeg
