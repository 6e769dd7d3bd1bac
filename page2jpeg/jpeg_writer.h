// The baseline JPEG encoder: quality 90, colour at full resolution (4:4:4), Huffman tables
// optimised for the page when its coefficients fit the memory bound, JFIF density, the EXIF
// block, the ICC profile; gray rows fed as raw blocks.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "page2jpeg/block_rows.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

inline constexpr int kJpegQuality = 90;

// libjpeg's own maker of optimal tables from symbol counts (257 of them; changes `freq`).
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

// The optimal Huffman table for the counts `freq` (symbol 256 is the standard's reserved
// one and is set to 1), the very table libjpeg's jpeg_gen_optimal_table makes, with a heap in
// place of its scans of all 257 counts for each two it joins; `freq` is left as it is. False
// for counts that libjpeg's scans treat apart (more than 10^9 in all) or that give a code
// longer than 32 bits before the standard's shortening: libjpeg's own function decides those.
// False too when no symbol has a count (a table no block uses).
bool MakeOptimalHuffmanTable(JHUFF_TBL* table, const long freq[257]);

// What libjpeg holds to optimise the Huffman tables: every DCT coefficient of the page
// (64 two-byte coefficients per 8 x 8 block and component; no subsampling).
inline uint64_t CoefficientBytes(uint32_t width, uint32_t height, int components) {
  const uint64_t blocks =
      (uint64_t{width} + DCTSIZE - 1) / DCTSIZE * ((uint64_t{height} + DCTSIZE - 1) / DCTSIZE);
  return blocks * DCTSIZE2 * sizeof(JCOEF) * static_cast<uint64_t>(components);
}

// What the encoder adds to the pixels.
struct JpegExtras {
  // Huffman tables made for this page (a second pass over its coefficients, all held in
  // memory); the standard tables otherwise. The pixels are the same either way.
  bool optimizeCoding = false;
  // One pass of standard tables, or the first of the optimised ones: the blocks made a row
  // at a time and flat ones without the transform (block_rows.h; the same file; off only to
  // compare against libjpeg's own way).
  bool flatBlocksDirect = true;
  std::vector<uint8_t> exif;  // the APP1 block (exif_block.h), empty for none
};

// Baseline JPEG encoder on a stdio stream. libjpeg reports fatal errors by longjmp, so every
// call into it sits behind its own setjmp and only trivially destructible locals.
class JpegWriter {
 public:
  JpegWriter() {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = OnError;
    err_.pub.output_message = [](j_common_ptr) {};
    err_.owner = this;
    if (setjmp(err_.jump)) return;
    jpeg_create_compress(&cinfo_);
    created_ = true;
  }
  ~JpegWriter() {
    if (created_) jpeg_destroy_compress(&cinfo_);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // Before Start: a restart marker every `mcuRows` rows of MCUs (0: none).
  void SetRestartRows(unsigned mcuRows) { restartRows_ = mcuRows; }
  // Before Start: the bytes go to `dest` (which outlives the writer), not to Start's stream.
  void SetDestination(jpeg_destination_mgr* dest) { dest_ = dest; }

  // Before Start: the page's blocks are not made from rows here but coded by modules the
  // caller puts in place of libjpeg's after Start (`Compressor()`); Start writes the headers
  // as for a page written from coefficients, and Finish runs those modules. No rows are
  // written then.
  void CodeElsewhere() { codedElsewhere_ = true; }
  // Before Start: these Huffman tables (by table number; luma 0, chroma 1) instead of the
  // standard ones, made elsewhere for the whole page.
  void SetHuffmanTables(const JHUFF_TBL* dc, const JHUFF_TBL* ac, int count) {
    dcTables_.assign(dc, dc + count);
    acTables_.assign(ac, ac + count);
  }
  // The optimal Huffman table for symbol counts, as libjpeg makes it (`freq` is changed).
  void MakeOptimalTable(JHUFF_TBL* table, long freq[257]) {
    if (!created_) throw ConvertError("JPEG: " + error_);
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    jpeg_gen_optimal_table(&cinfo_, table, freq);
  }
  // libjpeg's compressor, for a caller that takes over a part of it after Start.
  jpeg_compress_struct* Compressor() { return &cinfo_; }
  // Blocks of one value written without the transform so far.
  uint64_t FlatBlocks() const { return blockRows_.FlatBlocks(); }

  void Start(FILE* file, uint32_t width, uint32_t height, const PageInfo& info, bool transposed,
             const JpegExtras& extras = {}) {
    if (!created_) throw ConvertError("JPEG: " + error_);
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    if (dest_) {
      cinfo_.dest = dest_;
    } else {
      jpeg_stdio_dest(&cinfo_, file);
    }
    cinfo_.image_width = width;
    cinfo_.image_height = height;
    cinfo_.input_components = info.components;
    cinfo_.in_color_space = info.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);  // baseline
    jpeg_set_quality(&cinfo_, kJpegQuality, TRUE);
    // Colour at full resolution: no chroma subsampling (4:4:4), as other encoders write
    // at this quality; red stamps and coloured text keep their edges.
    for (int c = 0; c < cinfo_.num_components; ++c) {
      cinfo_.comp_info[c].h_samp_factor = 1;
      cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.optimize_coding = extras.optimizeCoding ? TRUE : FALSE;
    cinfo_.restart_in_rows = static_cast<int>(restartRows_);
    auto common = reinterpret_cast<j_common_ptr>(&cinfo_);
    for (size_t t = 0; t < dcTables_.size() && t < NUM_HUFF_TBLS; ++t) {
      for (auto [tables, given] : {std::pair{cinfo_.dc_huff_tbl_ptrs, &dcTables_[t]},
                                   std::pair{cinfo_.ac_huff_tbl_ptrs, &acTables_[t]}}) {
        if (!tables[t]) tables[t] = jpeg_alloc_huff_table(common);
        std::memcpy(tables[t]->bits, given->bits, sizeof(given->bits));
        std::memcpy(tables[t]->huffval, given->huffval, sizeof(given->huffval));
        tables[t]->sent_table = FALSE;
      }
    }
    cinfo_.write_JFIF_header = TRUE;
    // Gray rows go to the encoder as raw 8-row blocks: libjpeg's own path would only copy
    // every byte once more (its gray "colour conversion"). The blocks are padded exactly
    // as libjpeg pads: the last pixel repeated to a multiple of 8 columns, the last row
    // repeated to a multiple of 8 rows.
    raw_ = info.components == 1;
    if (raw_) {
      cinfo_.raw_data_in = TRUE;
      rawWidth_ = (size_t{width} + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
      rawBlock_.resize(rawWidth_ * DCTSIZE);
      for (int r = 0; r < DCTSIZE; ++r) rawRows_[r] = rawBlock_.data() + r * rawWidth_;
    }
    if (info.densityUnit != 0) {
      const double x = transposed ? info.yResolution : info.xResolution;
      const double y = transposed ? info.xResolution : info.yResolution;
      cinfo_.density_unit = static_cast<UINT8>(info.densityUnit);
      cinfo_.X_density = static_cast<UINT16>(std::clamp(std::lround(x), 1L, 65535L));
      cinfo_.Y_density = static_cast<UINT16>(std::clamp(std::lround(y), 1L, 65535L));
    }
    if (codedElsewhere_) {
      raw_ = false;
      cinfo_.raw_data_in = FALSE;
      // No coefficient arrays: the modules put in their place never read them.
      jpeg_write_coefficients(&cinfo_, noArrays_);
    } else {
      jpeg_start_compress(&cinfo_, TRUE);
      if (extras.flatBlocksDirect) blockRows_.Attach(&cinfo_);
    }
    if (!extras.exif.empty() && extras.exif.size() <= 65533) {
      jpeg_write_marker(&cinfo_, JPEG_APP0 + 1, extras.exif.data(),
                        static_cast<unsigned>(extras.exif.size()));
    }
    if (!info.iccProfile.empty()) {
      jpeg_write_icc_profile(&cinfo_, info.iccProfile.data(),
                             static_cast<unsigned>(info.iccProfile.size()));
    }
  }

  void Write(const uint8_t* row) {
    if (raw_) {
      WriteRaw(row);
      return;
    }
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&cinfo_, rows, 1);
  }

  void Finish() {
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    jpeg_finish_compress(&cinfo_);
  }

 private:
  struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegWriter* owner;
  };

  void WriteRaw(const uint8_t* row) {
    const size_t width = cinfo_.image_width;
    uint8_t* dst = rawRows_[rawFilled_];
    std::memcpy(dst, row, width);
    std::memset(dst + width, row[width - 1], rawWidth_ - width);
    ++rawFilled_;
    ++rowsIn_;
    const bool last = rowsIn_ >= cinfo_.image_height;
    if (rawFilled_ < DCTSIZE && !last) return;
    for (int r = rawFilled_; r < DCTSIZE; ++r) std::memcpy(rawRows_[r], dst, rawWidth_);
    rawFilled_ = 0;
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    JSAMPARRAY planes[1] = {rawRows_};
    jpeg_write_raw_data(&cinfo_, planes, DCTSIZE);
  }

  static void OnError(j_common_ptr cinfo) {
    auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    mgr->owner->error_ = text;
    std::longjmp(mgr->jump, 1);
  }

  jpeg_compress_struct cinfo_{};
  ErrorManager err_{};
  unsigned restartRows_ = 0;
  jpeg_destination_mgr* dest_ = nullptr;
  std::vector<JHUFF_TBL> dcTables_, acTables_;
  bool codedElsewhere_ = false;
  jvirt_barray_ptr noArrays_[MAX_COMPONENTS] = {};
  bool created_ = false;
  std::string error_;
  bool raw_ = false;
  size_t rawWidth_ = 0;
  std::vector<uint8_t> rawBlock_;
  JSAMPROW rawRows_[DCTSIZE] = {};
  int rawFilled_ = 0;
  uint32_t rowsIn_ = 0;
  BlockRows blockRows_;
};

}  // namespace pelloran::page2jpeg
