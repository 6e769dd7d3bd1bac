#include "converter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "band_pipeline.h"
#include "naming.h"
#include "page_reader.h"
#include "tool_files.h"

namespace pelloran::page2jpeg {
namespace {

// libtiff reports through callbacks; keep the first error for the one-line message and
// drop warnings so stderr is not flooded.
thread_local std::string* tlFirstError = nullptr;

void RecordTiffError(const char* module, const char* fmt, va_list ap) {
  if (!tlFirstError || !tlFirstError->empty()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (module && *module) {
    *tlFirstError = std::string(module) + ": " + text;
  } else {
    *tlFirstError = text;
  }
}

void GlobalTiffError(const char* module, const char* fmt, va_list ap) {
  RecordTiffError(module, fmt, ap);
}

int FileTiffError(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  RecordTiffError(module, fmt, ap);
  return 1;
}

int FileTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

class TiffErrorScope {
 public:
  TiffErrorScope() : previous_(tlFirstError) {
    tlFirstError = &first_;
    TIFFSetErrorHandler(GlobalTiffError);
    TIFFSetWarningHandler(nullptr);
  }
  ~TiffErrorScope() { tlFirstError = previous_; }
  TiffErrorScope(const TiffErrorScope&) = delete;
  TiffErrorScope& operator=(const TiffErrorScope&) = delete;
  const std::string& First() const { return first_; }

 private:
  std::string first_;
  std::string* previous_;
};

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TIFF* OpenTiff(const std::string& path, const char* mode = "rm") {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, FileTiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, FileTiffWarning, nullptr);
  // No single libtiff buffer for one page may exceed this, whatever the file claims.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{256} << 20);
  // "m": no memory mapping, so reading a large file does not grow the resident set.
  TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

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

  void Start(FILE* file, uint32_t width, uint32_t height, const PageInfo& info, bool transposed) {
    if (!created_) throw ConvertError("JPEG: " + error_);
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    jpeg_stdio_dest(&cinfo_, file);
    cinfo_.image_width = width;
    cinfo_.image_height = height;
    cinfo_.input_components = info.components;
    cinfo_.in_color_space = info.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);  // Huffman tables fixed, baseline
    jpeg_set_quality(&cinfo_, kJpegQuality, TRUE);
    // Colour at full resolution: no chroma subsampling (4:4:4), as other encoders write
    // at this quality; red stamps and coloured text keep their edges.
    for (int c = 0; c < cinfo_.num_components; ++c) {
      cinfo_.comp_info[c].h_samp_factor = 1;
      cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.optimize_coding = FALSE;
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
    jpeg_start_compress(&cinfo_, TRUE);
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
  bool created_ = false;
  std::string error_;
  bool raw_ = false;
  size_t rawWidth_ = 0;
  std::vector<uint8_t> rawBlock_;
  JSAMPROW rawRows_[DCTSIZE] = {};
  int rawFilled_ = 0;
  uint32_t rowsIn_ = 0;
};

// The decoded page, held for orientations that read rows bottom to top (3, 4): in memory
// when it fits the budget, otherwise in an unlinked temporary file beside the output.
class PageStore {
 public:
  PageStore(uint64_t rowBytes, uint32_t rows, uint64_t budget, const std::string& folder)
      : rowBytes_(rowBytes) {
    const uint64_t total = CheckedMul(rowBytes, rows);
    if (total <= budget) {
      memory_.resize(static_cast<size_t>(total));
      return;
    }
    spill_ = std::make_unique<ScratchFile>(folder);
  }
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  void WriteRow(uint32_t y, const uint8_t* src) {
    const uint64_t offset = uint64_t{y} * rowBytes_;
    if (!spill_) {
      std::memcpy(memory_.data() + offset, src, static_cast<size_t>(rowBytes_));
    } else if (!spill_->WriteAt(src, static_cast<size_t>(rowBytes_), offset)) {
      throw ConvertError("cannot write the spill file: " + LastSystemError());
    }
  }

  void Read(uint32_t y, uint64_t start, uint64_t len, uint8_t* dst) const {
    const uint64_t offset = uint64_t{y} * rowBytes_ + start;
    if (!spill_) {
      std::memcpy(dst, memory_.data() + offset, static_cast<size_t>(len));
    } else if (!spill_->ReadAt(dst, static_cast<size_t>(len), offset)) {
      throw ConvertError("cannot read back the spill file");
    }
  }

 private:
  uint64_t rowBytes_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> spill_;
};

void ReversePixels(const uint8_t* src, uint8_t* dst, uint32_t width, int comps) {
  if (comps == 1) {
    // Eight bytes at a time, byte-swapped.
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      uint64_t v;
      std::memcpy(&v, src + width - x - 8, 8);
      v = __builtin_bswap64(v);
      std::memcpy(dst + x, &v, 8);
    }
    for (; x < width; ++x) dst[x] = src[width - 1 - x];
    return;
  }
  const uint8_t* s = src + size_t{width} * comps;
  for (uint32_t x = 0; x < width; ++x) {
    s -= comps;
    for (int k = 0; k < comps; ++k) dst[k] = s[k];
    dst += comps;
  }
}

// Transposes the 8 x 8 bytes at `src` (rows `srcStride` apart) to `dst` (rows `dstStride`
// apart): three rounds of swapping 4 x 4, 2 x 2 and 1 x 1 blocks inside 64-bit words.
void Transpose8x8(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride) {
  uint64_t r[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&r[i], src + i * srcStride, 8);
  // Byte k of r[i] is pixel (row i, column k) on a little-endian machine; with the rows as
  // big numbers the swaps below are the usual ones on an 8 x 8 matrix of bytes.
  auto swap = [&](int a, int b, unsigned shift, uint64_t mask) {
    const uint64_t t = ((r[a] >> shift) ^ r[b]) & mask;
    r[b] ^= t;
    r[a] ^= t << shift;
  };
  for (int i = 0; i < 4; ++i) swap(i, i + 4, 32, 0x00000000ffffffffull);
  for (int i : {0, 1, 4, 5}) swap(i, i + 2, 16, 0x0000ffff0000ffffull);
  for (int i : {0, 2, 4, 6}) swap(i, i + 1, 8, 0x00ff00ff00ff00ffull);
  for (int i = 0; i < 8; ++i) std::memcpy(dst + i * dstStride, &r[i], 8);
}

// Transposes an 8 x 8 matrix of bits, row r in byte r, column c in bit 7 - c: afterwards
// byte c holds column c, row r in bit 7 - r.
void TransposeBits8x8(const uint8_t* in, uint8_t* out) {
  uint64_t x = 0;
  for (int r = 0; r < 8; ++r) x = (x << 8) | in[r];
  uint64_t t = (x ^ (x >> 7)) & 0x00aa00aa00aa00aaull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000cccc0000ccccull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000f0f0f0f0ull;
  x ^= t ^ (t << 28);
  for (int c = 7; c >= 0; --c, x >>= 8) out[c] = static_cast<uint8_t>(x);
}

// A row of 0/255 pixels as bits, first pixel in the high bit; the last byte is padded with 0.
void PackBits(const uint8_t* src, uint32_t width, uint8_t* dst) {
  uint32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 8 <= width; x += 8) {
      uint64_t v;
      std::memcpy(&v, src + x, 8);
      // Byte-swapped, the high bit of pixel k sits in byte 7 - k; the multiplication gathers
      // the eight high bits into the top byte, pixel 0 highest.
      v = __builtin_bswap64(v) & 0x8080808080808080ull;
      *dst++ = static_cast<uint8_t>((v * 0x0002040810204081ull) >> 56);
    }
  }
  while (x < width) {
    uint8_t b = 0;
    for (uint32_t k = 0; k < 8; ++k, ++x) {
      if (x < width && src[x] != 0) b |= static_cast<uint8_t>(0x80 >> k);
    }
    *dst++ = b;
  }
}

// The decoded page of a turned orientation (5-8), kept as square tiles that are already
// transposed: a tile's rows are stored columns. Writing collects a band of stored rows and
// turns it into one row of tiles; reading loads one column of tiles and hands out stored
// columns as contiguous runs. Tiles live in memory when the page fits the budget, otherwise
// in an unlinked temporary file beside the output, written a band and read a tile at a time.
// A bilevel page (only 0 and 255) is kept at one bit per pixel.
class TransposedStore {
 public:
  // `reversed`: keep the rows bottom to top, so that columns come out mirrored.
  TransposedStore(uint32_t width, uint32_t height, int comps, bool bilevel, bool reversed,
                  uint64_t budget, const std::string& folder)
      : width_(width),
        height_(height),
        comps_(comps),
        bits_(bilevel && comps == 1),
        reversed_(reversed) {
    // Side of a tile: a band of rows on the way in, or of columns on the way out, takes at
    // most a quarter of the budget (at least 8 pixels, at most 256; whole bytes of bits).
    const uint64_t longest = CheckedMul(std::max(width, height), comps);
    const uint64_t fit = (budget / 4) / longest * (bits_ ? 8 : 1);
    side_ = static_cast<uint32_t>(std::clamp<uint64_t>(fit, 8, 256));
    if (bits_) side_ &= ~7u;
    tilesX_ = (width + side_ - 1) / side_;
    tilesY_ = (height + side_ - 1) / side_;
    run_ = bits_ ? side_ / 8 : size_t{side_} * comps;
    tileBytes_ = CheckedMul(side_, run_);
    const uint64_t total = CheckedMul(CheckedMul(tilesX_, tilesY_), tileBytes_);
    rowBytes_ = bits_ ? (uint64_t{width} + 7) / 8 : CheckedMul(width, comps);
    rows_.resize(static_cast<size_t>(CheckedMul(rowBytes_, side_)));
    if (bits_) {
      for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t k = 0; k < 8; ++k) unpack_[b][k] = (b >> (7 - k)) & 1 ? 255 : 0;
      }
    }
    if (total <= budget) {
      memory_.resize(static_cast<size_t>(total));
      return;
    }
    spill_ = std::make_unique<ScratchFile>(folder);
    band_.resize(static_cast<size_t>(CheckedMul(tilesX_, tileBytes_)));
  }
  TransposedStore(const TransposedStore&) = delete;
  TransposedStore& operator=(const TransposedStore&) = delete;

  // Stored rows in order, top to bottom.
  void WriteRow(const uint8_t* src) {
    if (written_ >= height_) throw ConvertError("too many rows for the page");
    const uint32_t row = reversed_ ? height_ - 1 - written_ : written_;
    const uint32_t inTile = row % side_;
    uint8_t* dst = rows_.data() + size_t{inTile} * rowBytes_;
    if (bits_) {
      PackBits(src, width_, dst);
    } else {
      std::memcpy(dst, src, static_cast<size_t>(rowBytes_));
    }
    ++written_;
    // A row of tiles is complete at its last row, or at its first when coming up backwards.
    const bool complete = reversed_ ? inTile == 0 : inTile + 1 == side_ || row + 1 == height_;
    if (complete) FlushBand(row / side_);
  }

  // Stored column `x` (height * comps bytes), top to bottom, or bottom to top when the rows
  // are kept reversed. Columns of one tile column share the tiles loaded for the first, so
  // walking the columns in either direction reads each tile once.
  void ReadColumn(uint32_t x, uint8_t* dst) {
    const uint32_t tx = x / side_;
    const uint8_t* base;
    uint64_t tileStride;
    if (!spill_) {
      base = memory_.data() + tx * tileBytes_;
      tileStride = tilesX_ * tileBytes_;
    } else {
      if (loadedColumn_ != tx) LoadTileColumn(tx);
      base = columns_.data();
      tileStride = tileBytes_;
    }
    const size_t within = size_t{x % side_} * run_;
    for (uint32_t ty = 0; ty < tilesY_; ++ty) {
      const uint32_t rows = std::min(side_, height_ - ty * side_);
      const uint8_t* src = base + ty * tileStride + within;
      uint8_t* out = dst + size_t{ty} * side_ * comps_;
      if (!bits_) {
        std::memcpy(out, src, size_t{rows} * comps_);
        continue;
      }
      uint32_t r = 0;
      for (; r + 8 <= rows; r += 8) std::memcpy(out + r, unpack_[src[r / 8]], 8);
      for (; r < rows; ++r) out[r] = unpack_[src[r / 8]][r % 8];
    }
  }

 private:
  void FlushBand(uint32_t ty) {
    const uint32_t rows = std::min(side_, height_ - ty * side_);
    uint8_t* out = !spill_ ? memory_.data() + ty * tilesX_ * tileBytes_ : band_.data();
    for (uint32_t tx = 0; tx < tilesX_; ++tx) {
      const uint32_t x0 = tx * side_;
      const uint32_t cols = std::min(side_, width_ - x0);
      if (bits_) {
        TransposeBitTile(rows_.data() + x0 / 8, rows, cols, out + tx * tileBytes_);
      } else {
        TransposeTile(rows_.data() + size_t{x0} * comps_, rows, cols, out + tx * tileBytes_);
      }
    }
    if (spill_ &&
        !spill_->WriteAt(band_.data(), band_.size(), uint64_t{ty} * tilesX_ * tileBytes_)) {
      throw ConvertError("cannot write the spill file: " + LastSystemError());
    }
    if (written_ == height_) {  // the whole page is stored; the write buffers can go
      rows_ = {};
      band_ = {};
    }
  }

  // `rows` x `cols` pixels at `src` (stride rowBytes_) to a tile whose row c is column c.
  void TransposeTile(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* tile) const {
    // Blocks of 8 x 8 pixels keep both sides in the cache.
    for (uint32_t r0 = 0; r0 < rows; r0 += 8) {
      const uint32_t r1 = std::min(rows, r0 + 8);
      for (uint32_t c0 = 0; c0 < cols; c0 += 8) {
        const uint32_t c1 = std::min(cols, c0 + 8);
        const uint8_t* from = src + size_t{r0} * rowBytes_ + size_t{c0} * comps_;
        uint8_t* to = tile + c0 * run_ + size_t{r0} * comps_;
        if (comps_ == 1 && std::endian::native == std::endian::little && r1 - r0 == 8 &&
            c1 - c0 == 8) {
          Transpose8x8(from, static_cast<size_t>(rowBytes_), to, run_);
          continue;
        }
        for (uint32_t c = c0; c < c1; ++c) {
          uint8_t* d = tile + c * run_ + size_t{r0} * comps_;
          const uint8_t* p = src + size_t{r0} * rowBytes_ + size_t{c} * comps_;
          for (uint32_t r = r0; r < r1; ++r, p += rowBytes_, d += comps_) {
            for (int k = 0; k < comps_; ++k) d[k] = p[k];
          }
        }
      }
    }
  }

  // The same for packed bits: 8 x 8 pixels are one byte from each of eight rows.
  void TransposeBitTile(const uint8_t* src, uint32_t rows, uint32_t cols, uint8_t* tile) const {
    for (uint32_t r0 = 0; r0 < rows; r0 += 8) {
      for (uint32_t c0 = 0; c0 < cols; c0 += 8) {
        uint8_t in[8], out[8];
        for (uint32_t r = 0; r < 8; ++r) {
          in[r] = r0 + r < rows ? src[size_t{r0 + r} * rowBytes_ + c0 / 8] : 0;
        }
        TransposeBits8x8(in, out);
        for (uint32_t c = 0; c < 8; ++c) tile[(c0 + c) * run_ + r0 / 8] = out[c];
      }
    }
  }

  void LoadTileColumn(uint32_t tx) {
    if (columns_.empty()) columns_.resize(static_cast<size_t>(CheckedMul(tilesY_, tileBytes_)));
    for (uint32_t ty = 0; ty < tilesY_; ++ty) {
      const uint64_t offset = (uint64_t{ty} * tilesX_ + tx) * tileBytes_;
      if (!spill_->ReadAt(columns_.data() + ty * tileBytes_, static_cast<size_t>(tileBytes_),
                          offset)) {
        throw ConvertError("cannot read back the spill file");
      }
    }
    loadedColumn_ = tx;
  }

  uint32_t width_, height_;
  int comps_;
  bool bits_;
  bool reversed_;
  uint32_t side_ = 8;
  uint32_t tilesX_ = 0, tilesY_ = 0;
  size_t run_ = 0;  // bytes of one tile row (a stored column)
  uint64_t tileBytes_ = 0;
  uint64_t rowBytes_ = 0;
  uint32_t written_ = 0;
  std::vector<uint8_t> rows_;     // the band of stored rows being collected
  std::vector<uint8_t> band_;     // spill file: one row of tiles on its way out
  std::vector<uint8_t> columns_;  // spill file: one column of tiles read back
  uint32_t loadedColumn_ = std::numeric_limits<uint32_t>::max();
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> spill_;
  uint8_t unpack_[256][8] = {};  // bits to 0/255 pixels
};

// Feeds the encoder the page as it should be seen, applying the Orientation tag.
void EncodePage(PageReader& reader, JpegWriter& jpeg, uint64_t budget, const std::string& folder) {
  const PageInfo& info = reader.Info();
  const uint32_t w = info.width, h = info.height;
  const int c = info.components;
  const int o = info.orientation;
  const bool transpose = o >= 5;
  // After the optional transpose: which axes are mirrored.
  const bool flipX = o == 2 || o == 3 || o == 6 || o == 7;
  const bool flipY = o == 3 || o == 4 || o == 7 || o == 8;
  const uint32_t outW = transpose ? h : w;
  const uint32_t outH = transpose ? w : h;
  const uint64_t rowBytes = CheckedMul(w, c);
  std::vector<uint8_t> out(static_cast<size_t>(CheckedMul(outW, c)));

  if (!transpose && !flipY) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = reader.NextRow();
      if (flipX) {
        ReversePixels(row, out.data(), w, c);
        row = out.data();
      }
      jpeg.Write(row);
    }
    return;
  }

  if (!transpose) {
    PageStore store(rowBytes, h, budget, folder);
    for (uint32_t y = 0; y < h; ++y) store.WriteRow(y, reader.NextRow());
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < outH; ++y) {
      store.Read(flipY ? h - 1 - y : y, 0, rowBytes, row.data());
      if (flipX) {
        ReversePixels(row.data(), out.data(), w, c);
        jpeg.Write(out.data());
      } else {
        jpeg.Write(row.data());
      }
    }
    return;
  }

  // Output row y is stored column (flipY ? w-1-y : y), read bottom to top when flipX.
  TransposedStore store(w, h, c, info.bilevel, flipX, budget, folder);
  for (uint32_t y = 0; y < h; ++y) store.WriteRow(reader.NextRow());
  for (uint32_t y = 0; y < outH; ++y) {
    store.ReadColumn(flipY ? w - 1 - y : y, out.data());
    jpeg.Write(out.data());
  }
}

std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The input's bytes when it is a JPEG file (FF D8 FF) and not a TIFF; nothing otherwise.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenIfJpeg(const std::string& input) {
  FilePtr f(std::fopen(input.c_str(), "rb"));
  if (!f) return nullptr;
  unsigned char head[3] = {};
  if (std::fread(head, 1, 3, f.get()) != 3 || !IsJpegSignature(head, 3)) return nullptr;
  std::rewind(f.get());
  return f;
}

// The JPEG written out unchanged, through a temporary name like every output.
Result PassJpegThrough(std::FILE* in, const std::string& output, const std::string& folder) {
  PendingOutput pending(folder, BaseName(output));
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (std::fwrite(buffer.data(), 1, n, pending.Stream()) != n) {
      return Result{false, "cannot write " + output + ": disk full?"};
    }
  }
  if (std::ferror(in)) return Result{false, "cannot read the input"};
  if (!pending.Close()) return Result{false, "cannot write " + output + ": disk full?"};
  if (!pending.Commit(output)) {
    return Result{false, "cannot create " + output + ": " + LastSystemError()};
  }
  return Result{true, {}};
}

}  // namespace

bool IsJpegSignature(const unsigned char* bytes, size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Result ConvertToJpeg(const std::string& input, const std::string& output, const Options& options) {
  TiffErrorScope errors;
  const std::string folder = FolderOf(output);
  auto failure = [&](const std::string& what) {
    std::string message = what;
    if (!errors.First().empty() && message.find(errors.First()) == std::string::npos) {
      message += " (" + errors.First() + ")";
    }
    return Result{false, OneLine(message)};
  };

  try {
    // A JPEG under a TIFF name is the picture it is: its own bytes are the output.
    if (FilePtr jpeg = OpenIfJpeg(input)) {
      if (options.directory != 0) return failure("a JPEG file has one page only");
      return PassJpegThrough(jpeg.get(), output, folder);
    }
    // Another page than the first: the header alone, then that directory, so a broken
    // first directory does not keep the others from being read.
    TiffPtr tif(OpenTiff(input, options.directory == 0 ? "rm" : "rmh"));
    if (!tif) {
      return failure(errors.First().empty() ? "cannot open as a TIFF file" : "cannot read");
    }
    if (options.directory != 0 && !TIFFSetDirectory(tif.get(), options.directory)) {
      return failure("cannot read page " + std::to_string(uint64_t{options.directory} + 1));
    }
    std::unique_ptr<PageReader> reader = OpenPageReader(tif.get(), options.memoryBudget);
    if (UsePipeline(reader->Info(), options.threads)) {
      // The decoding thread reports libtiff's errors into this conversion's message.
      const uint32_t bandRows =
          PipelineBandRows(reader->Info(), options.memoryBudget, options.bandRows);
      reader = std::make_unique<PipelineReader>(std::move(reader), bandRows,
                                                [first = tlFirstError] { tlFirstError = first; });
    }
    const PageInfo& info = reader->Info();
    const bool transposed = info.orientation >= 5;

    // Written under a temporary name, so a failure half-way leaves no output behind.
    PendingOutput pending(folder, BaseName(output));
    {
      JpegWriter jpeg;
      jpeg.Start(pending.Stream(), transposed ? info.height : info.width,
                 transposed ? info.width : info.height, info, transposed);
      EncodePage(*reader, jpeg, options.memoryBudget, folder);
      jpeg.Finish();
    }
    if (!pending.Close()) return failure("cannot write " + output + ": disk full?");
    reader.reset();
    tif.reset();
    if (!pending.Commit(output)) {
      return failure("cannot create " + output + ": " + LastSystemError());
    }
    return Result{true, {}};
  } catch (const ConvertError& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::length_error&) {
    return failure("out of memory");
  }
}

int RunCommandLine(int argc, const char* const* argv) {
  const std::optional<std::string> input = ParseCommandLine(argc, argv);
  if (!input) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const Result result = ConvertToJpeg(*input, OutputPathFor(*input));
  if (!result.ok) {
    std::fprintf(stderr, "page2jpeg: %s: %s\n", input->c_str(), result.message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pelloran::page2jpeg
