/*
 * Converts stored TIFF samples to 8-bit values. For each page, SampleUnpacker decides once whether
 * samples scale by bit depth or map through a value range. For integer depths up to 16 bits it
 * also precomputes a table holding every stored value's 8-bit result. Unpack8 walks packed, 16-,
 * 24- or 32-bit integer or float samples into strided outputs. TableRows composes that table with
 * a model's per-sample function and converts whole rows or separate planes with one look-up per
 * sample, a plain copy, or eight outputs per bilevel byte.
 */
#include "tiffread/samples.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelloran::tiffread {

uint8_t ScaleTo8(uint64_t v, uint64_t maxValue) {
  // Adding half of maxValue rounds to nearest: 12-bit 2048 gives (522240 + 2047) / 4095 = 128.
  return static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
}

uint8_t FloatTo8(double v, double lo, double hi) {
  if (!(v == v)) return 0;  // NaN
  // With range 0..1, 0.5 gives 127.5, which lround makes 128; values below lo or above hi clip to
  // 0 or 255.
  const double t = (v - lo) / (hi - lo) * 255.0;
  if (t <= 0) return 0;
  if (t >= 255) return 255;
  return static_cast<uint8_t>(std::lround(t));
}

double HalfToDouble(uint16_t h) {
  const int sign = (h >> 15) & 1;
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  double v;
  // Exponent 0 is subnormal (mantissa times 2^-24) and 31 is infinity or NaN. Otherwise the
  // implicit leading bit adds 1024, so 0x3C00 (exponent 15, mantissa 0) is 1024 * 2^-10 = 1.0.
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
  uint32_t v = 0;
  uint64_t byte = pos >> 3;
  int offset = static_cast<int>(pos & 7);
  int need = bps;
  // Each pass takes what is left of the current byte, or what is still needed if less. For
  // example, 12 bits at pos 4 take the low 4 bits of byte 0, then all 8 of byte 1.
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

SampleUnpacker::SampleUnpacker(int bitsPerSample, int sampleFormat,
                               std::optional<SampleRange> range)
    : bps_(bitsPerSample), format_(sampleFormat) {
  // Signed integers of 8 bits or less without a range stay on the plain scaling of their stored
  // bits. Without a page range, deeper signed samples span 0 to 2^(bps-1) - 1 (0..32767 for 16
  // bits), and floats span 0..1.
  if (format_ == SAMPLEFORMAT_IEEEFP || (format_ == SAMPLEFORMAT_INT && (range || bps_ > 8))) {
    byRange_ = true;
    const SampleRange r =
        range ? *range
              : (IsFloat() ? SampleRange{}
                           : SampleRange{0, static_cast<double>((uint64_t{1} << (bps_ - 1)) - 1)});
    lo_ = r.lo;
    hi_ = r.hi;
  }
  // Floats and depths over 16 bits get no table, since at 16 bits it already holds 65536 entries.
  // Unpack8 converts those samples one by one instead.
  if (IsFloat() || bps_ > 16) return;
  const uint32_t count = 1u << bps_;
  table_.resize(count);
  for (uint32_t v = 0; v < count; ++v) table_[v] = IntegerTo8(v);
}

uint8_t SampleUnpacker::IntegerTo8(uint32_t v) const {
  if (!byRange_) return ScaleTo8(v, (uint64_t{1} << bps_) - 1);
  // Sign-extended from bps_ bits.
  const int64_t value = static_cast<int64_t>(uint64_t{v} << (64 - bps_)) >> (64 - bps_);
  return FloatTo8(static_cast<double>(value), lo_, hi_);
}

bool SampleUnpacker::IsFloat() const {
  return format_ == SAMPLEFORMAT_IEEEFP;
}

void SampleUnpacker::Unpack8(const uint8_t* src, size_t count, uint8_t* out, size_t stride) const {
  if (format_ == SAMPLEFORMAT_IEEEFP) {
    for (size_t i = 0; i < count; ++i) {
      double v;
      // Float samples are read in host byte order: 16 bits is half precision, 32 is float, and any
      // other depth a double.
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
      out[i * stride] = FloatTo8(v, lo_, hi_);
    }
    return;
  }
  switch (bps_) {
    case 8:
      for (size_t i = 0; i < count; ++i) out[i * stride] = table_[src[i]];
      return;
    case 16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, src + i * 2, 2);
        out[i * stride] = table_[v];
      }
      return;
    case 1:
      for (size_t i = 0; i < count; ++i)
        out[i * stride] = table_[(src[i >> 3] >> (7 - (i & 7))) & 1];
      return;
    case 24:
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = src + i * 3;
        // 24-bit samples are assembled with the first byte lowest, then scaled one by one, having
        // no table.
        const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        out[i * stride] = IntegerTo8(v);
      }
      return;
    case 32:
      for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, src + i * 4, 4);
        out[i * stride] = IntegerTo8(v);
      }
      return;
    default:
      // Other depths are packed across byte boundaries, most significant bit first, and fetched
      // through BitsAt before the table look-up.
      for (size_t i = 0; i < count; ++i) out[i * stride] = table_[BitsAt(src, i * bps_, bps_)];
      return;
  }
}

void SampleUnpacker::UnpackRaw(const uint8_t* src, size_t count, uint16_t* out,
                               size_t stride) const {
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

TableRows::TableRows(const SampleUnpacker& unpacker, uint8_t (*perSample)(uint8_t))
    : bps_(unpacker.BitsPerSample()), table_(unpacker.Table()) {
  // The unpacker's table is passed through the model's function, so each stored value costs one
  // look-up.
  for (auto& v : table_) v = perSample(v);
  identity_ = bps_ == 8;
  // Identity holds only for 8-bit tables that map all 256 values to themselves; any other depth
  // always looks up.
  for (size_t v = 0; v < table_.size() && identity_; ++v) identity_ = table_[v] == v;
  if (bps_ == 1) {
    bitTable_.resize(256 * 8);
    for (uint32_t b = 0; b < 256; ++b) {
      // Entry b*8 + k is the output for bit k of byte b, counted from the top. For example, byte
      // 0xA0 yields the outputs for bits 1,0,1,0,0,0,0,0.
      for (uint32_t k = 0; k < 8; ++k) bitTable_[b * 8 + k] = table_[(b >> (7 - k)) & 1];
    }
  }
}

void TableRows::Convert(const uint8_t* src, size_t total, uint8_t* out) const {
  const uint8_t* lut = table_.data();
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
        uint16_t v;
        std::memcpy(&v, src + i * 2, 2);
        out[i] = lut[v];
      }
      return;
    case 1: {
      // Whole bytes copy eight outputs at once, and the bits of a partial last byte go one by one.
      // For total 13, byte 0 is taken whole, then bits 0 to 4 of byte 1.
      const size_t whole = total / 8;
      for (size_t i = 0; i < whole; ++i) std::memcpy(out + i * 8, &bitTable_[src[i] * 8u], 8);
      for (size_t i = whole * 8; i < total; ++i) out[i] = lut[(src[i >> 3] >> (7 - (i & 7))) & 1];
      return;
    }
    default:
      for (size_t i = 0; i < total; ++i) out[i] = lut[BitsAt(src, i * bps_, bps_)];
      return;
  }
}

void TableRows::ConvertPlanes(const uint8_t* const* rows, int planes, size_t count,
                              uint8_t* out) const {
  if (bps_ == 8 && identity_ && planes == 3) {  // RGB as stored: the three rows interleaved
    const uint8_t *r = rows[0], *g = rows[1], *b = rows[2];
    for (size_t x = 0; x < count; ++x, out += 3) {
      out[0] = r[x];
      out[1] = g[x];
      out[2] = b[x];
    }
    return;
  }
  const uint8_t* lut = table_.data();
  const auto stride = static_cast<size_t>(planes);
  // Plane p fills every planes-th output byte from offset p. Packed depths, 1 bit included, go
  // through BitsAt.
  for (int p = 0; p < planes; ++p) {
    const uint8_t* src = rows[p];
    uint8_t* dst = out + p;
    switch (bps_) {
      case 8:
        for (size_t i = 0; i < count; ++i) dst[i * stride] = lut[src[i]];
        break;
      case 16:
        for (size_t i = 0; i < count; ++i) {
          uint16_t v;
          std::memcpy(&v, src + i * 2, 2);
          dst[i * stride] = lut[v];
        }
        break;
      default:
        for (size_t i = 0; i < count; ++i) dst[i * stride] = lut[BitsAt(src, i * bps_, bps_)];
        break;
    }
  }
}

}  // namespace pelloran::tiffread
