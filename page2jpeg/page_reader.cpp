/*
 * Turns the current TIFF directory into a PageReader that hands out one converted 8-bit gray or
 * RGB row, optionally followed by an alpha byte, per NextRow call. OpenPageReader reads size,
 * sample layout, photometric interpretation, extra samples, resolution and ICC profile into a
 * PageInfo, then picks a reader. RgbaReader decodes through libtiff's RGBA interface. TileReader
 * and StripReader decode raw samples and pass each row through a PixelConverter, whose tables are
 * built once and whose scratch vectors are reused per row. Each reader sizes its buffers against
 * `budget` and throws ConvertError on a read past the last row or a failed decode.
 */
#include "page_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace pelloran::page2jpeg {
namespace {

// How stored colour samples become output pixels.
enum class Model { Gray, GrayInverted, Palette, Rgb, Cmyk, Lab, IccLab };
// Associated: colours already multiplied by alpha; Unassociated: colours stored as they are. Both
// are flattened onto white unless alpha is kept.
enum class Alpha { None, Associated, Unassociated };

// Rounds to nearest: with maxValue 15, v 7 gives (1785 + 7) / 15 = 119. The product stays within
// 64 bits for the 32-bit samples passed here.
uint8_t ScaleTo8(uint64_t v, uint64_t maxValue) {
  return static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
}

// Maps lo..hi linearly onto 0..255 and clamps outside it; NaN gives 0 and infinities clamp. With
// lo 0, hi 1, v 0.5 gives 127.5, which lround makes 128.
uint8_t FloatTo8(double v, double lo, double hi) {
  if (!(v == v)) return 0;  // NaN
  const double t = (v - lo) / (hi - lo) * 255.0;
  if (t <= 0) return 0;
  if (t >= 255) return 255;
  return static_cast<uint8_t>(std::lround(t));
}

// IEEE half precision: exponent 0 is zero or subnormal (mantissa × 2^-24), 31 is infinity or NaN,
// otherwise (1024 + mantissa) × 2^(exponent - 25). 0x3c00 has exponent 15 and mantissa 0: 1024 ×
// 2^-10 = 1.
double HalfToDouble(uint16_t h) {
  const int sign = (h >> 15) & 1;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  double v;
  if (exponent == 0) {
    v = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    v = mantissa ? NAN : INFINITY;
  } else {
    v = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return sign ? -v : v;
}

// Reads `bps` bits starting at bit `pos`, most significant bit first.
uint32_t BitsAt(const uint8_t* src, uint64_t pos, int bps) {
  // Each pass takes whichever is smaller, what is left of the current byte or what is still
  // needed: for bps 4 at pos 12 that is byte 1, offset 4, and one pass takes its low nibble.
  uint32_t v = 0;
  uint64_t byte = pos >> 3;
  int offset = static_cast<int>(pos & 7);
  int need = bps;
  while (need > 0) {
    const int avail = 8 - offset;
    const int take = std::min(avail, need);
    const uint32_t bits = (static_cast<uint32_t>(src[byte]) >> (avail - take)) & ((1u << take) - 1);
    v = (v << take) | bits;
    need -= take;
    offset = 0;
    ++byte;
  }
  return v;
}

// Everything needed to turn raw samples of one image into 8-bit gray or RGB pixels.
class PixelConverter {
 public:
  // Builds the per-sample tables once: the float range for IEEE samples, an 8-bit look-up table
  // for integer samples up to 16 bits, the palette in 8 bits, then the direct path. keepAlpha
  // counts only when the image has an alpha sample.
  PixelConverter(TIFF* tif, int bps, int sampleFormat, int spp, Model model, Alpha alpha,
                 int alphaIndex, bool keepAlpha)
      : bps_(bps),
        format_(sampleFormat),
        spp_(spp),
        model_(model),
        alpha_(alpha),
        alphaIndex_(alphaIndex),
        keepAlpha_(keepAlpha && alpha != Alpha::None) {
    if (format_ == SAMPLEFORMAT_IEEEFP) {
      double lo = 0, hi = 0;
      // SMinSampleValue and SMaxSampleValue give the float range; when missing, not increasing or
      // not finite, the range falls back to 0..1.
      if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &lo) != 1) lo = 0;
      if (TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &hi) != 1) hi = 1;
      if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
      }
      floatLo_ = lo;
      floatHi_ = hi;
    } else if (bps_ <= 16) {
      // One entry per possible sample value: 2 for 1 bit, 65536 for 16 bits.
      const uint32_t count = 1u << bps_;
      const uint32_t maxValue = count - 1;
      // Signed samples: the whole range, most negative to most positive, maps onto 0..255.
      const uint32_t signFlip = format_ == SAMPLEFORMAT_INT ? 1u << (bps_ - 1) : 0;
      lut_.resize(count);
      // For 8-bit signed samples signFlip is 128: stored 0x80 (-128) looks up 0 and stored 0x7f
      // (127) looks up 255.
      for (uint32_t v = 0; v < count; ++v) lut_[v] = ScaleTo8(v ^ signFlip, maxValue);
    }
    if (model_ == Model::Palette) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b) {
        throw ConvertError("palette image without a colour map");
      }
      const uint32_t count = 1u << bps_;
      // A colour map whose entries all fit 0..255 is used as it stands; any larger entry means the
      // 16-bit range, and every entry is then scaled: 65535 gives 255, 32768 gives 128.
      bool eightBit = true;
      for (uint32_t i = 0; i < count; ++i) {
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
      }
      palette_.resize(size_t{count} * 3);
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t c[3] = {r[i], g[i], b[i]};
        for (int k = 0; k < 3; ++k) {
          palette_[i * 3 + k] = eightBit ? static_cast<uint8_t>(c[k]) : ScaleTo8(c[k], 65535);
        }
      }
    }
    // Last, because the direct table is copied from lut_.
    PrepareDirect();
  }

  // Every output byte is 0 or 255 (one-bit gray without alpha).
  bool BilevelOutput() const { return direct_ && bps_ == 1; }

  int OutputComponents() const {
    return model_ == Model::Gray || model_ == Model::GrayInverted ? 1 : 3;
  }

  // `planes` holds one row pointer (contiguous) or one per sample (separate planes).
  void Convert(const uint8_t* const* planes, bool separate, uint32_t count, uint8_t* out) {
    // Counts samples, not pixels: count pixels times spp.
    const size_t total = size_t{count} * spp_;
    // The direct path reads only contiguous rows; separate planes take the general path below,
    // even for gray or RGB.
    if (direct_ && !separate) {
      ConvertDirect(planes[0], total, out);
      return;
    }
    // Palette indices and Lab values are needed unscaled, so they are unpacked a second time into
    // raw_, next to the 8-bit samples_.
    if (model_ == Model::Palette || model_ == Model::Lab || model_ == Model::IccLab) {
      raw_.resize(total);
      if (separate) {
        for (int s = 0; s < spp_; ++s) UnpackRaw(planes[s], count, raw_.data() + s, spp_);
      } else {
        UnpackRaw(planes[0], total, raw_.data(), 1);
      }
    }
    // samples_ holds every sample scaled to 8 bits and interleaved: plane s is written from offset
    // s with stride spp.
    samples_.resize(total);
    if (separate) {
      for (int s = 0; s < spp_; ++s) Unpack8(planes[s], count, samples_.data() + s, spp_);
    } else {
      Unpack8(planes[0], total, samples_.data(), 1);
    }
    if (keepAlpha_) {
      // The colour as stored, then its alpha sample: nothing is composited.
      const int comps = OutputComponents();
      colour_.resize(size_t{count} * comps);
      // Colour is mixed as if there were no alpha, then each pixel's colour bytes are followed by
      // its alpha byte, so out holds comps + 1 bytes per pixel.
      MixModel<Alpha::None>(count, colour_.data());
      const uint8_t* in = samples_.data();
      const uint8_t* c = colour_.data();
      for (uint32_t x = 0; x < count; ++x, in += spp_) {
        for (int k = 0; k < comps; ++k) *out++ = *c++;
        *out++ = in[alphaIndex_];
      }
      return;
    }
    // The alpha kind becomes a template argument here, so the per-pixel loop carries no branch on
    // it.
    switch (alpha_) {
      case Alpha::None:
        MixModel<Alpha::None>(count, out);
        break;
      case Alpha::Associated:
        MixModel<Alpha::Associated>(count, out);
        break;
      case Alpha::Unassociated:
        MixModel<Alpha::Unassociated>(count, out);
        break;
    }
  }

 private:
  // Gray, inverted gray and RGB without alpha, integer samples up to 16 bits, every sample
  // an output byte: one table look-up per sample, a plain copy when the table is the
  // identity, eight pixels per byte for bilevel rows.
  void PrepareDirect() {
    // spp_ must equal the output components, so an image with any extra sample, alpha or not,
    // takes the general path.
    direct_ = alpha_ == Alpha::None && format_ != SAMPLEFORMAT_IEEEFP && bps_ <= 16 &&
              (model_ == Model::Gray || model_ == Model::GrayInverted || model_ == Model::Rgb) &&
              spp_ == OutputComponents();
    if (!direct_) return;
    // A copy, not shared: inverting it for MinIsWhite leaves lut_ as it is for Unpack8, whose
    // samples Mix inverts itself.
    directLut_ = lut_;
    if (model_ == Model::GrayInverted) {
      for (auto& v : directLut_) v = static_cast<uint8_t>(255 - v);
    }
    // Only 8 bits can be the identity, where the unsigned table maps each v to v; signed samples
    // or MinIsWhite break it.
    identity_ = bps_ == 8;
    for (size_t v = 0; v < directLut_.size() && identity_; ++v) identity_ = directLut_[v] == v;
    if (bps_ == 1) {
      // For 1 bit, each possible input byte maps to its eight output bytes, most significant bit
      // first: byte 0xA0 under MinIsBlack gives 255, 0, 255, 0, 0, 0, 0, 0.
      bitTable_.resize(256 * 8);
      for (uint32_t b = 0; b < 256; ++b) {
        for (uint32_t k = 0; k < 8; ++k) bitTable_[b * 8 + k] = directLut_[(b >> (7 - k)) & 1];
      }
    }
  }

  void ConvertDirect(const uint8_t* src, size_t total, uint8_t* out) const {
    const uint8_t* lut = directLut_.data();
    switch (bps_) {
      case 8:
        if (identity_) {
          std::memcpy(out, src, total);
        } else {
          for (size_t i = 0; i < total; ++i) out[i] = lut[src[i]];
        }
        return;
      case 16:
        for (size_t i = 0; i < total; ++i) {
          // Read in host byte order through memcpy, which also avoids an unaligned load.
          uint16_t v;
          std::memcpy(&v, src + i * 2, 2);
          out[i] = lut[v];
        }
        return;
      case 1: {
        // Whole input bytes copy eight table bytes at a time; the pixels left over from a width
        // not a multiple of 8 are read bit by bit: 13 pixels use one whole byte, then the top five
        // bits of the second.
        const size_t whole = total / 8;
        for (size_t i = 0; i < whole; ++i) std::memcpy(out + i * 8, &bitTable_[src[i] * 8u], 8);
        for (size_t i = whole * 8; i < total; ++i) out[i] = lut[(src[i >> 3] >> (7 - (i & 7))) & 1];
        return;
      }
      default:
        // The depths left here (2 to 7 and 9 to 15) read each sample with BitsAt at bit i × bps.
        for (size_t i = 0; i < total; ++i) out[i] = lut[BitsAt(src, i * bps_, bps_)];
        return;
    }
  }

  // Flattens a colour onto white. Associated colours already carry alpha, so the uncovered white,
  // 255 - a, is added and capped: c 100, a 128 gives 227. Unassociated colours are blended and
  // rounded: c 100, a 128 gives (12800 + 32385 + 127) / 255 = 177.
  template <Alpha A>
  static uint8_t Over(int c, int a) {
    if constexpr (A == Alpha::Associated) return static_cast<uint8_t>(std::min(255, c + 255 - a));
    if constexpr (A == Alpha::Unassociated)
      return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
    return static_cast<uint8_t>(c);
  }

  // Lab and ICC Lab share one instantiation; LabToRgb tells them apart by model_ at run time.
  template <Alpha A>
  void MixModel(uint32_t count, uint8_t* out) const {
    switch (model_) {
      case Model::Gray:
        Mix<Model::Gray, A>(count, out);
        break;
      case Model::GrayInverted:
        Mix<Model::GrayInverted, A>(count, out);
        break;
      case Model::Palette:
        Mix<Model::Palette, A>(count, out);
        break;
      case Model::Rgb:
        Mix<Model::Rgb, A>(count, out);
        break;
      case Model::Lab:
      case Model::IccLab:
        Mix<Model::Lab, A>(count, out);
        break;
      case Model::Cmyk:
        Mix<Model::Cmyk, A>(count, out);
        break;
    }
  }

  // Unpacked samples (and raw values for palette and Lab) to output pixels.
  template <Model M, Alpha A>
  void Mix(uint32_t count, uint8_t* out) const {
    // in steps over spp_ 8-bit samples per pixel; palette and Lab read their values from raw_ at
    // the same pixel offset instead.
    const uint8_t* in = samples_.data();
    for (uint32_t x = 0; x < count; ++x, in += spp_) {
      // A is fixed at compile time, so without alpha the alpha sample is never read.
      const int a = A == Alpha::None ? 255 : in[alphaIndex_];
      if constexpr (M == Model::Gray) {
        *out++ = Over<A>(in[0], a);
      } else if constexpr (M == Model::GrayInverted) {
        *out++ = Over<A>(255 - in[0], a);
      } else if constexpr (M == Model::Palette) {
        // The index is the unscaled raw value, and palette_ has 2^bps entries of three bytes, one
        // for every index of bps bits.
        const uint8_t* p = &palette_[size_t{raw_[size_t{x} * spp_]} * 3];
        *out++ = Over<A>(p[0], a);
        *out++ = Over<A>(p[1], a);
        *out++ = Over<A>(p[2], a);
      } else if constexpr (M == Model::Rgb) {
        *out++ = Over<A>(in[0], a);
        *out++ = Over<A>(in[1], a);
        *out++ = Over<A>(in[2], a);
      } else if constexpr (M == Model::Lab) {
        uint8_t rgb[3];
        LabToRgb(&raw_[size_t{x} * spp_], rgb);
        *out++ = Over<A>(rgb[0], a);
        *out++ = Over<A>(rgb[1], a);
        *out++ = Over<A>(rgb[2], a);
      } else {
        // Each colour is its ink inverted, scaled by the white that black leaves, rounded: C 0, M
        // 0, Y 0, K 128 gives (255 × 127 + 127) / 255 = 127 on all three.
        const int k = 255 - in[3];
        *out++ = Over<A>(((255 - in[0]) * k + 127) / 255, a);
        *out++ = Over<A>(((255 - in[1]) * k + 127) / 255, a);
        *out++ = Over<A>(((255 - in[2]) * k + 127) / 255, a);
      }
    }
  }

  // `count` consecutive samples from `src`, scaled to 8 bits, to out[i * stride].
  void Unpack8(const uint8_t* src, size_t count, uint8_t* out, size_t stride) const {
    // Float samples are 2, 4 or 8 bytes by bps, read in host order and mapped through the range
    // found at construction.
    if (format_ == SAMPLEFORMAT_IEEEFP) {
      for (size_t i = 0; i < count; ++i) {
        double v;
        if (bps_ == 16) {
          uint16_t h;
          std::memcpy(&h, src + i * 2, 2);
          v = HalfToDouble(h);
        } else if (bps_ == 32) {
          float f;
          std::memcpy(&f, src + i * 4, 4);
          v = f;
        } else {
          std::memcpy(&v, src + i * 8, 8);
        }
        out[i * stride] = FloatTo8(v, floatLo_, floatHi_);
      }
      return;
    }
    // Placed for 32 bits; 24-bit samples shift it down to bit 23.
    const uint32_t signFlip = format_ == SAMPLEFORMAT_INT ? 0x80000000u : 0;
    switch (bps_) {
      // Depths up to 16 bits use the table, which already holds the signed offset.
      case 8:
        for (size_t i = 0; i < count; ++i) out[i * stride] = lut_[src[i]];
        return;
      case 16:
        for (size_t i = 0; i < count; ++i) {
          uint16_t v;
          std::memcpy(&v, src + i * 2, 2);
          out[i * stride] = lut_[v];
        }
        return;
      case 1:
        for (size_t i = 0; i < count; ++i)
          out[i * stride] = lut_[(src[i >> 3] >> (7 - (i & 7))) & 1];
        return;
      case 24:
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* p = src + i * 3;
          // 24-bit samples are assembled low byte first and scaled directly, as they have no
          // table.
          const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
          out[i * stride] = ScaleTo8(v ^ (signFlip >> 8), 0xffffffu);
        }
        return;
      case 32:
        for (size_t i = 0; i < count; ++i) {
          uint32_t v;
          std::memcpy(&v, src + i * 4, 4);
          out[i * stride] = ScaleTo8(v ^ signFlip, 0xffffffffu);
        }
        return;
      default:
        for (size_t i = 0; i < count; ++i) out[i * stride] = lut_[BitsAt(src, i * bps_, bps_)];
        return;
    }
  }

  // CIE L*a*b* (8 or 16 bits; a*, b* signed, or offset by half the range for ICC Lab)
  // to sRGB, D65 reference white.
  void LabToRgb(const uint16_t* v, uint8_t* rgb) const {
    // L* covers 0..100 over the full sample range: 8-bit 255 gives 100.
    const double range = bps_ == 8 ? 255.0 : 65535.0;
    const double L = v[0] * 100.0 / range;
    double a, b;
    if (model_ == Model::IccLab) {
      // ICC Lab offsets a* and b* by half the range; 16-bit values also carry 8 fractional bits,
      // so 32768 + 256 gives a* 1.
      a = (v[1] - (bps_ == 8 ? 128.0 : 32768.0)) * (bps_ == 8 ? 1.0 : 1.0 / 256);
      b = (v[2] - (bps_ == 8 ? 128.0 : 32768.0)) * (bps_ == 8 ? 1.0 : 1.0 / 256);
    } else if (bps_ == 8) {
      // CIE Lab stores a* and b* as two's complement: 8-bit 0xF6 gives -10; 16-bit values carry 8
      // fractional bits.
      a = static_cast<int8_t>(v[1]);
      b = static_cast<int8_t>(v[2]);
    } else {
      a = static_cast<int16_t>(v[1]) / 256.0;
      b = static_cast<int16_t>(v[2]) / 256.0;
    }
    // The inverse of the CIE f function, then scaled by the D65 white to XYZ; below 6/29 the
    // linear segment replaces the cube.
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    auto inv = [](double t) {
      constexpr double d = 6.0 / 29;
      return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
    };
    const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
    // Linear sRGB from XYZ, clipped to 0..1, then the sRGB transfer curve: L* 100, a* 0, b* 0
    // gives 255 on all three.
    const double lin[3] = {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                           -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                           0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
    for (int k = 0; k < 3; ++k) {
      const double c = std::clamp(lin[k], 0.0, 1.0);
      const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
      rgb[k] = static_cast<uint8_t>(std::lround(e * 255));
    }
  }

  // Raw palette indices and Lab samples (bps <= 16).
  void UnpackRaw(const uint8_t* src, size_t count, uint16_t* out, size_t stride) const {
    // The same byte and bit order as Unpack8, but no table: 1- to 16-bit values fit uint16_t as
    // they are.
    for (size_t i = 0; i < count; ++i) {
      uint32_t v;
      if (bps_ == 8) {
        v = src[i];
      } else if (bps_ == 16) {
        uint16_t w;
        std::memcpy(&w, src + i * 2, 2);
        v = w;
      } else {
        v = BitsAt(src, i * bps_, bps_);
      }
      out[i * stride] = static_cast<uint16_t>(v);
    }
  }

  int bps_;
  int format_;
  int spp_;
  Model model_;
  Alpha alpha_;
  // Position of the alpha sample within a pixel's spp_ samples.
  int alphaIndex_;
  // True only when alpha is asked to be kept and the image has alpha.
  bool keepAlpha_;
  double floatLo_ = 0;
  double floatHi_ = 1;
  // Indexed by the stored sample; left empty for float and for 24- and 32-bit samples.
  std::vector<uint8_t> lut_;
  std::vector<uint8_t> palette_;
  // Per-row scratch, resized on each Convert and reused.
  std::vector<uint8_t> samples_;
  std::vector<uint16_t> raw_;
  std::vector<uint8_t> colour_;  // kept alpha: the colour part of a row
  bool direct_ = false;
  bool identity_ = false;
  std::vector<uint8_t> directLut_;
  std::vector<uint8_t> bitTable_;  // bilevel: eight output bytes per input byte
};

// Strip images: one scanline at a time (bounded for any strip size), or whole strips per
// plane when planes are separate and the strips are small enough.
class StripReader final : public PageReader {
 public:
  // The buffer is checked against the whole budget; whole strips are chosen only when they take at
  // most half of it.
  StripReader(TIFF* tif, PixelConverter conv, int spp, bool separate, uint64_t budget)
      : tif_(tif), conv_(std::move(conv)), spp_(spp), separate_(separate) {
    const uint64_t scanline = TIFFScanlineSize64(tif);
    if (scanline == 0) throw ConvertError("cannot compute the scanline size");
    rowBytes_ = scanline;
    const int planes = separate ? spp : 1;
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    // Whole strips only for separate planes with a known rows-per-strip.
    if (separate && rps > 0) {
      const uint64_t strip = TIFFStripSize64(tif);
      if (strip > 0 && CheckedMul(strip, static_cast<uint64_t>(planes)) <= budget / 2) {
        wholeStrips_ = true;
        rowsPerStrip_ = rps;
        stripBytes_ = strip;
      }
    }
    const uint64_t each = wholeStrips_ ? stripBytes_ : rowBytes_;
    if (CheckedMul(each, static_cast<uint64_t>(planes)) > budget) {
      throw ConvertError("rows are too large to decode");
    }
    buffers_.resize(static_cast<size_t>(planes));
    for (auto& b : buffers_) b.assign(static_cast<size_t>(each), 0);
  }

  // Must be called before NextRow: out_ is sized here, one converted row of width × RowComponents
  // bytes.
  void SetInfo(const PageInfo& info) {
    info_ = info;
    out_.resize(size_t{info.width} * info.RowComponents());
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    // spp is at most 64, checked by OpenPageReader, so one pointer per sample fits.
    const uint8_t* planes[64];
    if (wholeStrips_) {
      // A new strip is decoded every rowsPerStrip_ rows; the rows between come from the strip
      // already in the buffers.
      if (row_ % rowsPerStrip_ == 0) {
        for (int s = 0; s < spp_; ++s) {
          const uint32_t index = TIFFComputeStrip(tif_, row_, static_cast<uint16_t>(s));
          if (TIFFReadEncodedStrip(tif_, index, buffers_[s].data(),
                                   static_cast<tmsize_t>(stripBytes_)) < 0) {
            throw ConvertError("cannot decode strip " + std::to_string(index));
          }
        }
      }
      // Rows within a strip are rowBytes_ apart: with 16 rows per strip, row 37 is row 5 of the
      // third strip, at 5 × rowBytes_.
      const uint64_t offset = uint64_t{row_ % rowsPerStrip_} * rowBytes_;
      for (int s = 0; s < spp_; ++s) planes[s] = buffers_[s].data() + offset;
    } else {
      // Scanlines are asked for in order, row_ counting up from 0, one read per plane.
      const int planeCount = separate_ ? spp_ : 1;
      for (int s = 0; s < planeCount; ++s) {
        if (TIFFReadScanline(tif_, buffers_[s].data(), row_, static_cast<uint16_t>(s)) < 0) {
          throw ConvertError("cannot decode row " + std::to_string(row_));
        }
        planes[s] = buffers_[s].data();
      }
    }
    // out_ is reused, so the row returned is valid only until the next call.
    conv_.Convert(planes, separate_, info_.width, out_.data());
    ++row_;
    return out_.data();
  }

 private:
  TIFF* tif_;
  PixelConverter conv_;
  int spp_;
  bool separate_;
  bool wholeStrips_ = false;
  uint32_t rowsPerStrip_ = 0;
  uint64_t stripBytes_ = 0;
  uint64_t rowBytes_ = 0;
  uint32_t row_ = 0;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint8_t> out_;
};

// Tiled images: one row of tiles becomes one band of converted rows.
class TileReader final : public PageReader {
 public:
  // Holds one tile per plane and one band of converted rows, as many rows as a tile is high (fewer
  // for a shorter image); both together must fit the budget.
  TileReader(TIFF* tif, PixelConverter conv, int spp, bool separate, uint64_t budget,
             const PageInfo& info)
      : tif_(tif), conv_(std::move(conv)), spp_(spp), separate_(separate) {
    info_ = info;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength_);
    if (tileWidth_ == 0 || tileLength_ == 0) throw ConvertError("bad tile size");
    tileBytes_ = TIFFTileSize64(tif);
    tileRowBytes_ = TIFFTileRowSize64(tif);
    if (tileBytes_ == 0 || tileRowBytes_ == 0) throw ConvertError("cannot compute the tile size");
    // A tile's rows must fit the tile: FillBand reads row r at r × tileRowBytes_.
    if (CheckedMul(tileRowBytes_, tileLength_) > tileBytes_) throw ConvertError("bad tile size");
    const int planes = separate ? spp : 1;
    const uint64_t bandRows = std::min(tileLength_, info.height);
    const uint64_t band = CheckedMul(CheckedMul(info.width, bandRows), info.RowComponents());
    const uint64_t tiles = CheckedMul(tileBytes_, static_cast<uint64_t>(planes));
    if (tiles + band > budget) throw ConvertError("tiles are too large to decode");
    buffers_.resize(static_cast<size_t>(planes));
    for (auto& b : buffers_) b.assign(static_cast<size_t>(tileBytes_), 0);
    band_.resize(static_cast<size_t>(band));
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    // The first row of each band decodes the whole band; the other rows are read from band_.
    const uint32_t inBand = row_ % tileLength_;
    if (inBand == 0) FillBand();
    ++row_;
    return band_.data() + size_t{inBand} * info_.width * info_.RowComponents();
  }

 private:
  void FillBand() {
    const uint32_t y0 = row_;
    // The last band may be shorter: height 100 with tile length 64 gives a second band of 36 rows.
    const uint32_t rows = std::min(tileLength_, info_.height - y0);
    const int planes = separate_ ? spp_ : 1;
    const size_t outRow = size_t{info_.width} * info_.RowComponents();
    // Tiles are read left to right, each converted straight into its columns of the band.
    for (uint64_t x = 0; x < info_.width; x += tileWidth_) {
      const auto x0 = static_cast<uint32_t>(x);
      for (int s = 0; s < planes; ++s) {
        if (TIFFReadTile(tif_, buffers_[s].data(), x0, y0, 0, static_cast<uint16_t>(s)) < 0) {
          throw ConvertError("cannot decode the tile at " + std::to_string(x0) + "," +
                             std::to_string(y0));
        }
      }
      // The last tile column is cut to the image: width 100 with tile width 64 converts 36 columns
      // and leaves the rest of that tile unused.
      const uint32_t cols = std::min(tileWidth_, info_.width - x0);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* ptrs[64];
        // Row r of a tile starts r × tileRowBytes_ into each plane's buffer.
        for (int s = 0; s < planes; ++s) ptrs[s] = buffers_[s].data() + r * tileRowBytes_;
        conv_.Convert(ptrs, separate_, cols,
                      band_.data() + r * outRow + size_t{x0} * info_.RowComponents());
      }
    }
  }

  TIFF* tif_;
  PixelConverter conv_;
  int spp_;
  bool separate_;
  uint32_t tileWidth_ = 0;
  uint32_t tileLength_ = 0;
  uint64_t tileBytes_ = 0;
  uint64_t tileRowBytes_ = 0;
  uint32_t row_ = 0;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<uint8_t> band_;
};

// libtiff's RGBA interface, a band of rows at a time: old-style JPEG, YCbCr without JPEG
// compression, CIE Lab and the other cases the direct readers do not handle.
class RgbaReader final : public PageReader {
 public:
  // TIFFRGBAImageOK rejects what libtiff cannot convert and puts its reason in message; Begin is
  // asked to stop on the first error.
  RgbaReader(TIFF* tif, uint64_t budget, const PageInfo& info) {
    info_ = info;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) throw ConvertError(message);
    if (!TIFFRGBAImageBegin(&image_, tif, 1, message)) throw ConvertError(message);
    // The destructor ends the image only when this is set.
    begun_ = true;
    image_.req_orientation = image_.orientation;  // rows as stored; orientation is ours

    // Bands follow the file's own strip or tile height where that fits.
    uint32_t natural = 0;
    if (TIFFIsTiled(tif)) {
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &natural);
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &natural);
    }
    natural = std::clamp<uint32_t>(natural, 1, info.height);
    const uint64_t rowBytes = CheckedMul(info.width, 4);
    // Rows of 4-byte RGBA pixels that fit in half the budget, at least one.
    const uint64_t fit = std::max<uint64_t>(1, (budget / 2) / rowBytes);
    uint64_t band;
    // A band is a whole number of strips or tiles when one fits, otherwise a multiple of 16 rows
    // when 16 fit: fit 100 with strips of 30 gives 90 rows; with strips of 512, 96.
    if (natural <= fit) {
      band = (fit / natural) * natural;
    } else {
      band = fit >= 16 ? fit / 16 * 16 : fit;
    }
    bandRows_ = static_cast<uint32_t>(std::min<uint64_t>(band, info.height));
    raster_.resize(static_cast<size_t>(CheckedMul(rowBytes / 4, bandRows_)));
    out_.resize(size_t{info.width} * info.RowComponents());
  }

  ~RgbaReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    // bandEnd_ starts at 0, so the first call decodes the first band; each band covers rows
    // bandStart_ up to bandEnd_.
    if (row_ == bandEnd_) {
      const uint32_t rows = std::min(bandRows_, info_.height - row_);
      // TIFFRGBAImageGet decodes `rows` rows from row_offset, width pixels each, into raster_.
      image_.row_offset = static_cast<int>(row_);
      image_.col_offset = 0;
      if (!TIFFRGBAImageGet(&image_, raster_.data(), info_.width, rows)) {
        throw ConvertError("cannot decode rows " + std::to_string(row_));
      }
      bandStart_ = row_;
      bandEnd_ = row_ + rows;
    }
    const uint32_t* px = raster_.data() + size_t{row_ - bandStart_} * info_.width;
    uint8_t* out = out_.data();
    if (info_.alpha) {  // kept: libtiff's colours are premultiplied, that is associated alpha
      for (uint32_t x = 0; x < info_.width; ++x) {
        const uint32_t p = px[x];
        *out++ = static_cast<uint8_t>(TIFFGetR(p));
        // Gray keeps only red, as libtiff's RGBA gives gray as three equal channels.
        if (info_.components == 3) {
          *out++ = static_cast<uint8_t>(TIFFGetG(p));
          *out++ = static_cast<uint8_t>(TIFFGetB(p));
        }
        *out++ = static_cast<uint8_t>(TIFFGetA(p));
      }
      ++row_;
      return out_.data();
    }
    for (uint32_t x = 0; x < info_.width; ++x) {
      const uint32_t p = px[x];
      // Without kept alpha, premultiplied colour is flattened onto white by adding the uncovered
      // part: R 100, A 128 gives 227; opaque pixels stay as they are.
      const int white = 255 - static_cast<int>(TIFFGetA(p));  // colours are premultiplied
      if (info_.components == 1) {
        *out++ = static_cast<uint8_t>(std::min<int>(255, TIFFGetR(p) + white));
      } else {
        *out++ = static_cast<uint8_t>(std::min<int>(255, TIFFGetR(p) + white));
        *out++ = static_cast<uint8_t>(std::min<int>(255, TIFFGetG(p) + white));
        *out++ = static_cast<uint8_t>(std::min<int>(255, TIFFGetB(p) + white));
      }
    }
    ++row_;
    return out_.data();
  }

 private:
  TIFFRGBAImage image_{};
  bool begun_ = false;
  uint32_t bandRows_ = 1;
  uint32_t row_ = 0;
  uint32_t bandStart_ = 0;
  uint32_t bandEnd_ = 0;
  std::vector<uint32_t> raster_;
  std::vector<uint8_t> out_;
};

// A missing Y takes X. Nothing is set when X is missing, either value is not positive and finite,
// or the unit is neither inch nor centimetre; the units become JFIF's 1 (inch) and 2 (centimetre).
void ReadResolution(TIFF* tif, PageInfo& info) {
  float x = 0, y = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1) return;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1) y = x;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  if (unit == RESUNIT_INCH) {
    info.densityUnit = 1;
  } else if (unit == RESUNIT_CENTIMETER) {
    info.densityUnit = 2;
  } else {
    return;
  }
  info.xResolution = x;
  info.yResolution = y;
}

void ReadIccProfile(TIFF* tif, PageInfo& info) {
  uint32_t size = 0;
  void* data = nullptr;
  // Under 128 bytes there is no full ICC header to read.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) != 1 || !data || size < 128) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Bytes 16 to 19 of the ICC header name its colour space; the profile is kept only when that
  // matches the output, "GRAY" for one component, "RGB " for three.
  const std::string space(reinterpret_cast<const char*>(bytes + 16), 4);
  const bool matches =
      (info.components == 1 && space == "GRAY") || (info.components == 3 && space == "RGB ");
  if (matches) info.iccProfile.assign(bytes, bytes + size);
}

}  // namespace

// Reads the tags of the current directory, decides the colour model and alpha, then builds the
// reader; each unsupported or inconsistent layout throws ConvertError.
std::unique_ptr<PageReader> OpenPageReader(TIFF* tif, uint64_t budget, bool keepAlpha) {
  PageInfo info;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height) != 1) {
    throw ConvertError("image size missing");
  }
  if (info.width == 0 || info.height == 0) throw ConvertError("image has no pixels");
  if (info.width > kMaxJpegSide || info.height > kMaxJpegSide) {
    throw ConvertError("image is " + std::to_string(info.width) + "x" +
                       std::to_string(info.height) + " pixels, larger than JPEG allows (" +
                       std::to_string(kMaxJpegSide) + ")");
  }
  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, photometric = 0, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    throw ConvertError("photometric interpretation missing");
  }
  // Orientation values outside 1..8 are taken as 1, top-left.
  info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  // At most 64 samples: the readers keep one row pointer per sample in arrays of 64.
  if (spp < 1 || spp > 64)
    throw ConvertError("unsupported samples per pixel: " + std::to_string(spp));
  if (!TIFFIsCODECConfigured(compression)) {
    throw ConvertError("compression " + std::to_string(compression) + " is not supported");
  }
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  // Whether the file has the tag itself: libtiff calls samples beyond the colour model's
  // "unspecified" extra samples when the tag is missing.
  const bool extraTagged = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1;
  // The defaulted values fill extraCount and extraTypes when the tag is absent; extraTagged still
  // records that the file had none.
  if (!extraTagged) TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  // An extra count that would leave no colour sample is ignored.
  if (extraCount >= spp) extraCount = 0;
  int colourSamples = spp - extraCount;

  // Old-style JPEG always goes through the RGBA interface.
  bool viaRgba = compression == COMPRESSION_OJPEG;
  Model model = Model::Gray;
  int needed = 1;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      model = Model::Gray;
      break;
    case PHOTOMETRIC_MINISWHITE:
      model = Model::GrayInverted;
      break;
    case PHOTOMETRIC_PALETTE:
      model = Model::Palette;
      break;
    case PHOTOMETRIC_RGB:
      model = Model::Rgb;
      needed = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
      model = Model::Cmyk;
      needed = 4;
      // Ink sets other than CMYK go through RGBA.
      if (inkset != INKSET_CMYK) viaRgba = true;
      break;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      model = photometric == PHOTOMETRIC_CIELAB ? Model::Lab : Model::IccLab;
      needed = 3;
      if ((bps != 8 && bps != 16) || format == SAMPLEFORMAT_IEEEFP) viaRgba = true;
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression == COMPRESSION_JPEG && bps == 8 && spp == 3 && !viaRgba) {
        // The JPEG codec converts to RGB itself and hides the chroma subsampling.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        model = Model::Rgb;
        needed = 3;
      } else {
        // Every other YCbCr goes through RGBA.
        viaRgba = true;
      }
      break;
    default:
      viaRgba = true;
      break;
  }
  // One sample more than the colour model needs and no ExtraSamples tag to say what it is:
  // the writer meant alpha (unassociated), as other readers take it too.
  const bool implicitAlpha =
      !extraTagged && spp == needed + 1 && model != Model::Palette && !viaRgba;
  // With implicit alpha the colour samples are the model's: RGB with 4 samples and no tag reads
  // samples 0 to 2 as colour and 3 as alpha.
  if (implicitAlpha) colourSamples = needed;
  // Mix reads exactly four CMYK samples; any other count goes through RGBA.
  if (model == Model::Cmyk && colourSamples != 4) viaRgba = true;

  const bool grayish =
      photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  // Only MinIsBlack and MinIsWhite give gray; every other model, palette included, gives RGB. Set
  // before ReadIccProfile, which matches the profile against it.
  info.components = grayish ? 1 : 3;
  ReadResolution(tif, info);
  ReadIccProfile(tif, info);

  if (viaRgba) {
    // libtiff's RGBA interface takes a first extra sample marked alpha as alpha.
    if (keepAlpha && extraCount > 0 && extraTypes &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
      // Kept alpha from RGBA is always marked associated, as libtiff's colours are premultiplied.
      info.alpha = EXTRASAMPLE_ASSOCALPHA;
    }
    return std::make_unique<RgbaReader>(tif, budget, info);
  }

  if (spp < needed) throw ConvertError("too few samples per pixel for the colour model");
  // Float samples of 16, 32 or 64 bits; integer samples of 1 to 16, 24 or 32 bits.
  const bool floatOk = format == SAMPLEFORMAT_IEEEFP && (bps == 16 || bps == 32 || bps == 64);
  const bool intOk =
      (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_VOID) &&
      ((bps >= 1 && bps <= 16) || bps == 24 || bps == 32);
  if (!floatOk && !intOk) {
    throw ConvertError("unsupported sample layout: " + std::to_string(bps) + " bits, format " +
                       std::to_string(format));
  }
  // Palette indices and Lab values go through uint16_t raw values and the palette table, so they
  // stay at most 16 bits.
  if ((model == Model::Palette || model == Model::Lab || model == Model::IccLab) &&
      (format == SAMPLEFORMAT_IEEEFP || bps > 16)) {
    throw ConvertError("unsupported palette depth");
  }
  // Alpha is the first extra sample after the colour samples, when it says so.
  Alpha alpha = Alpha::None;
  // The first sample after the colour ones, never inside the model's own samples.
  const int alphaIndex = std::max(needed, colourSamples);
  if (implicitAlpha) {
    alpha = Alpha::Unassociated;
  } else if (extraCount > 0 && extraTypes && alphaIndex < spp && model != Model::Palette) {
    // The extra type is found by its position among the extra samples: with colourSamples 3 and
    // alphaIndex 3, the first.
    const uint16_t kind =
        extraTypes[alphaIndex - colourSamples >= 0 ? alphaIndex - colourSamples : 0];
    if (kind == EXTRASAMPLE_ASSOCALPHA) alpha = Alpha::Associated;
    if (kind == EXTRASAMPLE_UNASSALPHA) alpha = Alpha::Unassociated;
  }
  if (keepAlpha && alpha != Alpha::None) {
    info.alpha = alpha == Alpha::Associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
  }
  // VOID samples are read as unsigned.
  const int sampleFormat = format == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : format;
  PixelConverter conv(tif, bps, sampleFormat, spp, model, alpha, alphaIndex, keepAlpha);
  info.bilevel = conv.BilevelOutput();
  // A single sample is contiguous whatever the planar tag says.
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;

  // Each decoded row must hold the samples the converter reads.
  const uint64_t bitsPerRow = CheckedMul(CheckedMul(info.width, separate ? 1 : spp), bps);
  if (TIFFIsTiled(tif)) {
    auto reader = std::make_unique<TileReader>(tif, std::move(conv), spp, separate, budget, info);
    uint32_t tw = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    // For tiles the check uses a tile's width, not the image's: tile width 256 with 3 contiguous
    // 8-bit samples needs 6144 bits per tile row.
    if (TIFFTileRowSize64(tif) * 8 < CheckedMul(CheckedMul(tw, separate ? 1 : spp), bps)) {
      throw ConvertError("tile rows are shorter than the samples they should hold");
    }
    return reader;
  }
  if (TIFFScanlineSize64(tif) * 8 < bitsPerRow) {
    throw ConvertError("rows are shorter than the samples they should hold");
  }
  auto reader = std::make_unique<StripReader>(tif, std::move(conv), spp, separate, budget);
  // StripReader gets its PageInfo after construction, through SetInfo, before any row is read.
  reader->SetInfo(info);
  return reader;
}

}  // namespace pelloran::page2jpeg
