#include "page2jpeg/transposed_store.h"

namespace pelloran::page2jpeg {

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

}  // namespace pelloran::page2jpeg
