#include "hostile_tiffs.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace pelloran::hostile {
namespace {

constexpr uint16_t kShort = 3, kLong = 4, kUndefined = 7;

// A classic little-endian TIFF put together in memory.
class Writer {
 public:
  Writer() : bytes_{'I', 'I', 42, 0, 0, 0, 0, 0} {}

  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

  void Put16(uint32_t at, uint16_t v) {
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(uint32_t at, uint32_t v) {
    Put16(at, static_cast<uint16_t>(v));
    Put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  // Appends `n` bytes (word-aligned) and returns where they begin.
  uint32_t Append(size_t n) {
    if (bytes_.size() % 2) bytes_.push_back(0);
    const uint32_t at = Size();
    bytes_.resize(bytes_.size() + n);
    return at;
  }
  uint32_t AppendLongs(const std::vector<uint32_t>& values) {
    const uint32_t at = Append(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) Put32(at + static_cast<uint32_t>(4 * i), values[i]);
    return at;
  }
  // Noise that no compressor shrinks: a fixed sequence, the same on every run.
  uint32_t AppendNoise(size_t n) {
    const uint32_t at = Append(n);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes_[at + i] = static_cast<uint8_t>(x);
    }
    return at;
  }

  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;  // the value itself (a short or long that fits) or its offset
  };
  // Appends a directory (its entries sorted by tag) and links the previous one, or the
  // header, to it. Returns where it lies.
  uint32_t AppendDirectory(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const uint32_t at = Append(2 + 12 * entries.size() + 4);
    Put16(at, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint32_t e = at + 2 + static_cast<uint32_t>(12 * i);
      Put16(e, entries[i].tag);
      Put16(e + 2, entries[i].type);
      Put32(e + 4, entries[i].count);
      if (entries[i].type == kShort && entries[i].count == 1) {
        Put16(e + 8, static_cast<uint16_t>(entries[i].value));
      } else {
        Put32(e + 8, entries[i].value);
      }
    }
    Put32(link_, at);
    link_ = at + 2 + static_cast<uint32_t>(12 * entries.size());
    return at;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t link_ = 4;  // where the next directory's offset goes
};

// The entries of an uncompressed 8-bit gray page; the strips' offsets and counts are at
// `offsets` and `counts` (or are the values themselves for a single strip).
std::vector<Writer::Entry> GrayPage(uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                                    uint32_t strips, uint32_t offsets, uint32_t counts) {
  return {{256, kLong, 1, width}, {257, kLong, 1, height},       {258, kShort, 1, 8},
          {259, kShort, 1, 1},    {262, kShort, 1, 1},           {273, kLong, strips, offsets},
          {277, kShort, 1, 1},    {278, kLong, 1, rowsPerStrip}, {279, kLong, strips, counts}};
}

}  // namespace

std::vector<uint8_t> SharedStrips(uint32_t width, uint32_t height, uint32_t step) {
  Writer w;
  const uint64_t span = uint64_t{step} * (height - 1) + width;
  const uint32_t block = w.AppendNoise(static_cast<size_t>(span));
  std::vector<uint32_t> offsets(height), counts(height, width);
  for (uint32_t i = 0; i < height; ++i) offsets[i] = block + step * i;
  const uint32_t offsetsAt = w.AppendLongs(offsets);
  const uint32_t countsAt = w.AppendLongs(counts);
  w.AppendDirectory(GrayPage(width, height, 1, height, offsetsAt, countsAt));
  return std::move(w.Bytes());
}

std::vector<uint8_t> SharedTagValue(uint32_t pages, uint32_t tagBytes, uint16_t tag,
                                    const char* space) {
  Writer w;
  const uint32_t profile = w.AppendNoise(tagBytes);
  if (space && tagBytes >= 20) std::memcpy(w.Bytes().data() + profile + 16, space, 4);
  const uint32_t strip = w.AppendNoise(256);
  for (uint32_t p = 0; p < pages; ++p) {
    std::vector<Writer::Entry> entries = GrayPage(16, 16, 16, 1, strip, 256);
    entries.push_back({tag, kUndefined, tagBytes, profile});
    w.AppendDirectory(entries);
  }
  return std::move(w.Bytes());
}

std::vector<uint8_t> EmptyChain(uint64_t count) {
  std::vector<uint8_t> bytes(8 + 6 * count, 0);
  bytes[0] = bytes[1] = 'I';
  bytes[2] = 42;
  bytes[4] = 8;
  for (uint64_t i = 0; i + 1 < count; ++i) {
    const uint64_t next = 8 + 6 * (i + 1);
    for (int k = 0; k < 4; ++k) bytes[8 + 6 * i + 2 + k] = static_cast<uint8_t>(next >> (8 * k));
  }
  return bytes;
}

std::vector<uint8_t> CutShort(uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                              unsigned keptPercent) {
  Writer w;
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<uint32_t> offsets(strips), counts(strips);
  // The directory first, the pixels after it, so that cutting the file cuts the pixels.
  const uint32_t offsetsAt = w.Append(4 * size_t{strips});
  const uint32_t countsAt = w.Append(4 * size_t{strips});
  w.AppendDirectory(GrayPage(width, height, rowsPerStrip, strips, offsetsAt, countsAt));
  const uint32_t pixels = w.Append(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      w.Bytes()[pixels + size_t{y} * width + x] = static_cast<uint8_t>((x + y) / 4);
    }
  }
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
    offsets[s] = pixels + s * rowsPerStrip * width;
    counts[s] = rows * width;
    w.Put32(offsetsAt + 4 * s, offsets[s]);
    w.Put32(countsAt + 4 * s, counts[s]);
  }
  std::vector<uint8_t> bytes = std::move(w.Bytes());
  bytes.resize(pixels + static_cast<size_t>(uint64_t{width} * height * keptPercent / 100));
  return bytes;
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace pelloran::hostile
