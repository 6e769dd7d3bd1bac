// Stored samples to 8-bit values: every bit depth and sample format a page may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelloran::tiffread {

// v of 0..maxValue to 0..255, rounded.
uint8_t ScaleTo8(uint64_t v, uint64_t maxValue);
// v of lo..hi to 0..255, rounded and clipped; NaN is 0.
uint8_t FloatTo8(double v, double lo, double hi);
// An IEEE half-precision float.
double HalfToDouble(uint16_t h);
// `bps` bits starting at bit `pos` of `src`, most significant bit first.
uint32_t BitsAt(const uint8_t* src, uint64_t pos, int bps);

// The values a page says its samples span (SMinSampleValue..SMaxSampleValue), shown as
// black..white.
struct SampleRange {
  double lo = 0;
  double hi = 1;
};

// How the samples of one page are unpacked:
// - unsigned integers of 1 to 16, 24 or 32 bits scaled to 0..255;
// - signed integers: the page's sample range when it gives one; without it, 8 bits and less
//   as the stored bits (as other viewers show signed bytes), deeper samples from 0 (black)
//   to the largest positive value (white), negative values black;
// - floats of 16, 32 or 64 bits: the page's sample range, 0..1 without one.
// Out-of-range values are clipped; NaN is 0.
class SampleUnpacker {
 public:
  SampleUnpacker(int bitsPerSample, int sampleFormat,
                 std::optional<SampleRange> range = std::nullopt);

  int BitsPerSample() const { return bps_; }
  bool IsFloat() const;
  // Integer samples of up to 16 bits: the 8-bit value of every stored value.
  const std::vector<uint8_t>& Table() const { return table_; }

  // `count` consecutive samples from `src`, scaled to 8 bits, to out[i * stride].
  void Unpack8(const uint8_t* src, size_t count, uint8_t* out, size_t stride) const;
  // The same samples' stored values (at most 16 bits: palette indices, Lab).
  void UnpackRaw(const uint8_t* src, size_t count, uint16_t* out, size_t stride) const;

 private:
  // An integer sample's 8-bit value: `v` holds its `bps_` stored bits.
  uint8_t IntegerTo8(uint32_t v) const;

  int bps_;
  int format_;
  bool byRange_ = false;  // floats, and signed integers not shown as stored bits
  double lo_ = 0;
  double hi_ = 1;
  std::vector<uint8_t> table_;
};

// Rows whose every output byte is one stored sample through a table (the unpacker's table
// followed by the model's per-sample function): one look-up per sample, a plain copy when
// the table is the identity, eight pixels per byte for bilevel rows.
class TableRows {
 public:
  TableRows(const SampleUnpacker& unpacker, uint8_t (*perSample)(uint8_t));

  void Convert(const uint8_t* src, size_t total, uint8_t* out) const;
  // `count` pixels from `planes` separate planes (one row each, none null), sample s of
  // pixel x to out[x * planes + s].
  void ConvertPlanes(const uint8_t* const* rows, int planes, size_t count, uint8_t* out) const;
  // 8-bit samples that the table leaves as they are: Convert only copies.
  bool Identity() const { return identity_; }

 private:
  int bps_;
  bool identity_ = false;
  std::vector<uint8_t> table_;
  std::vector<uint8_t> bitTable_;  // bilevel: eight output bytes per input byte
};

}  // namespace pelloran::tiffread
