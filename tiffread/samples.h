// Stored samples to 8-bit values: every bit depth and sample format a page may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelloran::page2jpeg {

// v of 0..maxValue to 0..255, rounded.
uint8_t ScaleTo8(uint64_t v, uint64_t maxValue);
// v of lo..hi to 0..255, rounded and clipped; NaN is 0.
uint8_t FloatTo8(double v, double lo, double hi);
// An IEEE half-precision float.
double HalfToDouble(uint16_t h);
// `bps` bits starting at bit `pos` of `src`, most significant bit first.
uint32_t BitsAt(const uint8_t* src, uint64_t pos, int bps);

// How the samples of one page are unpacked: unsigned integers of 1 to 16, 24 or 32 bits
// scaled to 0..255; signed ones map their whole range, most negative to most positive, onto
// 0..255; floats of 16, 32 or 64 bits map floatLo..floatHi onto 0..255.
class SampleUnpacker {
 public:
  SampleUnpacker(int bitsPerSample, int sampleFormat, double floatLo = 0, double floatHi = 1);

  int BitsPerSample() const { return bps_; }
  bool IsFloat() const;
  // Integer samples of up to 16 bits: the 8-bit value of every stored value.
  const std::vector<uint8_t>& Table() const { return table_; }

  // `count` consecutive samples from `src`, scaled to 8 bits, to out[i * stride].
  void Unpack8(const uint8_t* src, size_t count, uint8_t* out, size_t stride) const;
  // The same samples' stored values (at most 16 bits: palette indices, Lab).
  void UnpackRaw(const uint8_t* src, size_t count, uint16_t* out, size_t stride) const;

 private:
  int bps_;
  int format_;
  double floatLo_;
  double floatHi_;
  std::vector<uint8_t> table_;
};

// Rows whose every output byte is one stored sample through a table (the unpacker's table
// followed by the model's per-sample function): one look-up per sample, a plain copy when
// the table is the identity, eight pixels per byte for bilevel rows.
class TableRows {
 public:
  TableRows(const SampleUnpacker& unpacker, uint8_t (*perSample)(uint8_t));

  void Convert(const uint8_t* src, size_t total, uint8_t* out) const;

 private:
  int bps_;
  bool identity_ = false;
  std::vector<uint8_t> table_;
  std::vector<uint8_t> bitTable_;  // bilevel: eight output bytes per input byte
};

}  // namespace pelloran::page2jpeg
