/*
 * Turns one row of stored TIFF samples into a row of 8-bit output pixels. The constructor reads
 * what the chosen pixel model needs from the current directory: the sample range, the colour map
 * and any CMYK profile. When every sample maps to one output byte, it also builds a lookup table.
 * Convert takes that table path when it can. Otherwise it unpacks the row and runs the model's row
 * function, compositing alpha over white or, with kept alpha, writing each pixel's alpha after its
 * colour. The scratch vectors are reused from row to row.
 */
#include "tiffread/pixel_converter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tiffread/page_reader.h"

namespace pelloran::tiffread {

std::optional<SampleRange> ReadSampleRange(TIFF* tif) {
  double lo = 0, hi = 0;
  if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &lo) != 1 ||
      TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &hi) != 1) {
    return std::nullopt;
  }
  // Both ends can be finite while their difference is not: with lo = -1e308 and hi = 1e308, hi -
  // lo overflows to infinity, so that range is refused too.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || !std::isfinite(hi - lo)) {
    return std::nullopt;
  }
  return SampleRange{lo, hi};
}

namespace {

SampleUnpacker UnpackerFor(TIFF* tif, int bitsPerSample, int sampleFormat) {
  std::optional<SampleRange> range;
  // Unsigned integer samples never look at the range tags.
  if (sampleFormat == SAMPLEFORMAT_IEEEFP || sampleFormat == SAMPLEFORMAT_INT) {
    range = ReadSampleRange(tif);
  }
  return SampleUnpacker(bitsPerSample, sampleFormat, range);
}

// A row's samples, unpacked by `unpack(src, count, out, stride)` into `out`, `spp` per pixel.
template <typename T, typename Unpack>
void UnpackPlanes(const uint8_t* const* planes, bool separate, uint32_t count, int spp,
                  std::vector<T>& out, Unpack unpack) {
  const size_t total = size_t{count} * spp;
  out.resize(total);
  if (!separate) {
    // Contiguous samples: one call unpacks all count * spp values, one after another.
    unpack(planes[0], total, out.data(), 1);
    return;
  }
  // Each plane holds `count` samples of one kind, written every spp-th slot. With spp 3, plane 1
  // fills out[1], out[4], out[7] and so on. A null plane leaves its slots unwritten.
  for (int s = 0; s < spp; ++s) {
    if (planes[s]) unpack(planes[s], count, out.data() + s, spp);  // null: a plane not shown
  }
}

}  // namespace

PixelConverter::PixelConverter(TIFF* tif, const PixelFormat& format, int bitsPerSample,
                               int sampleFormat, int spp, AlphaKind alpha, int alphaIndex,
                               bool keepAlpha)
    : format_(format),
      unpacker_(UnpackerFor(tif, bitsPerSample, sampleFormat)),
      spp_(spp),
      alpha_(alpha),
      alphaIndex_(alphaIndex),
      keepAlpha_(keepAlpha && alpha != AlphaKind::kNone) {
  tables_.bitsPerSample = bitsPerSample;
  if (format_.model == PixelModel::kPalette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b) {
      throw ConvertError("palette image without a colour map");
    }
    // The map is read with 2^bitsPerSample entries per channel, so 8-bit indices take 256 entries.
    tables_.palette = PaletteTable(r, g, b, 1u << bitsPerSample);
  }
  if (format_.model == PixelModel::kCmyk) {
    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) == 1 && data) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      tables_.cmykProfile = CmykToSrgb::FromProfile(std::vector<uint8_t>(bytes, bytes + size));
    }
  }
  // Each sample one output byte: integer samples up to 16 bits, no alpha, only the colour.
  if (format_.perSample && alpha_ == AlphaKind::kNone && !unpacker_.IsFloat() &&
      bitsPerSample <= 16 && spp_ == format_.components) {
    table_.emplace(unpacker_, format_.perSample);
  }
}

void PixelConverter::Convert(const uint8_t* const* planes, bool separate, uint32_t count,
                             uint8_t* out) {
  // Contiguous rows go through the table in a single pass over count * spp bytes.
  if (table_ && !separate) {
    table_->Convert(planes[0], size_t{count} * spp_, out);
    return;
  }
  // Separate planes use the table only when every plane is present; a null plane sends the row
  // down the general path.
  if (table_ && std::all_of(planes, planes + spp_, [](const uint8_t* p) { return p; })) {
    table_->ConvertPlanes(planes, spp_, count, out);
    return;
  }
  // Palette and Lab models read stored values from raw_. The 8-bit unpack below still runs,
  // because alpha is read from samples_.
  if (format_.rawValues) {
    UnpackPlanes(planes, separate, count, spp_, raw_,
                 [this](const uint8_t* src, size_t n, uint16_t* dst, size_t stride) {
                   unpacker_.UnpackRaw(src, n, dst, stride);
                 });
  }
  UnpackPlanes(planes, separate, count, spp_, samples_,
               [this](const uint8_t* src, size_t n, uint8_t* dst, size_t stride) {
                 unpacker_.Unpack8(src, n, dst, stride);
               });
  const UnpackedRow row{samples_.data(), format_.rawValues ? raw_.data() : nullptr, count, spp_,
                        alphaIndex_};
  if (!keepAlpha_) {
    format_.RowFor(alpha_)(row, tables_, out);
    return;
  }
  // The colour as stored, then its alpha sample: nothing is composited.
  const int comps = format_.components;
  colour_.resize(size_t{count} * comps);
  // The colour goes into colour_ without alpha, then is interleaved. For RGB with alphaIndex 3,
  // each pixel becomes R, G, B, A: four bytes, matching PageInfo::RowComponents.
  format_.RowFor(AlphaKind::kNone)(row, tables_, colour_.data());
  const uint8_t* in = samples_.data();
  const uint8_t* c = colour_.data();
  for (uint32_t x = 0; x < count; ++x, in += spp_) {
    for (int k = 0; k < comps; ++k) *out++ = *c++;
    *out++ = in[alphaIndex_];
  }
}

}  // namespace pelloran::tiffread
