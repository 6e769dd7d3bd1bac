#include "tiffread/directory_chain.h"

#include <cstring>
#include <vector>

namespace pelloran::tiffread {

struct DirectoryChain::Block {
  static constexpr uint64_t kSize = 64 * 1024;
  std::vector<unsigned char> bytes;
  uint64_t start = 0;
  bool loaded = false;
};

DirectoryChain::DirectoryChain(const ByteSource& source)
    : source_(source), block_(std::make_unique<Block>()) {
  Walk();
}

DirectoryChain::~DirectoryChain() = default;

bool DirectoryChain::Read(void* data, size_t len, uint64_t offset) const {
  const uint64_t size = source_.Size();
  if (offset > size || len > size - offset) return false;
  Block& block = *block_;
  const uint64_t start = offset - offset % Block::kSize;
  if (offset + len > start + Block::kSize) return source_.ReadAt(data, len, offset);
  if (!block.loaded || block.start != start) {
    const uint64_t n = std::min<uint64_t>(Block::kSize, size - start);
    block.bytes.resize(static_cast<size_t>(n));
    block.loaded = source_.ReadAt(block.bytes.data(), block.bytes.size(), start);
    block.start = start;
    if (!block.loaded) return false;
  }
  std::memcpy(data, block.bytes.data() + (offset - start), len);
  return true;
}

uint64_t DirectoryChain::Value(const unsigned char* bytes, int size) const {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    const unsigned char b = bytes[bigEndian_ ? i : size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

bool DirectoryChain::Readable(uint64_t at) const {
  const int countBytes = bigTiff_ ? 8 : 2;
  const uint64_t entryBytes = bigTiff_ ? 20 : 12;
  const uint64_t linkBytes = bigTiff_ ? 8 : 4;
  unsigned char buffer[8];
  if (at == kNoDirectory || at == kUnreadable || !Read(buffer, countBytes, at)) return false;
  const uint64_t entries = Value(buffer, countBytes);
  const uint64_t size = source_.Size();
  const uint64_t afterCount = at + countBytes;  // Read() checked it lies inside the file
  return entries <= (size - afterCount) / entryBytes &&
         linkBytes <= size - afterCount - entries * entryBytes;
}

uint64_t DirectoryChain::Follow(uint64_t at) const {
  const int countBytes = bigTiff_ ? 8 : 2;
  const uint64_t entryBytes = bigTiff_ ? 20 : 12;
  const int linkBytes = bigTiff_ ? 8 : 4;
  unsigned char buffer[8];
  if (!Read(buffer, countBytes, at)) return kUnreadable;
  const uint64_t link = at + countBytes + Value(buffer, countBytes) * entryBytes;
  if (!Read(buffer, linkBytes, link)) return kUnreadable;
  const uint64_t next = Value(buffer, linkBytes);
  return next == kUnreadable ? kUnreadable - 1 : next;  // never mistaken for the marker
}

void DirectoryChain::Walk() {
  unsigned char header[16] = {};
  if (!Read(header, 8, 0)) return;
  if (header[0] == 'I' && header[1] == 'I') {
    bigEndian_ = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    bigEndian_ = true;
  } else {
    return;
  }
  const uint64_t version = Value(header + 2, 2);
  if (version == 43) {
    if (!Read(header, 16, 0) || Value(header + 4, 2) != 8) return;
    bigTiff_ = true;
    first_ = Value(header + 8, 8);
  } else if (version == 42) {
    first_ = Value(header + 4, 4);
  } else {
    return;
  }
  tiff_ = true;
  if (first_ == kNoDirectory) return;  // a header and no page
  if (!Readable(first_)) {
    end_ = ChainEnd::kBroken;
    return;
  }

  // Brent's method: the hare runs ahead through the chain; the tortoise waits at
  // checkpoints that lie ever farther apart. A loop brings the hare back to the tortoise.
  uint64_t tortoise = first_;
  uint64_t hare = Follow(first_);
  uint64_t position = 2;  // the hare's
  uint64_t power = 1, length = 1;
  // Within about three times the directories a loop has shown itself; a chain still
  // going past that holds more distinct directories than the limit.
  constexpr uint64_t kGiveUp = 4 * kMaxDirectories;
  for (;;) {
    if (hare == kNoDirectory) {
      count_ = std::min(position - 1, kMaxDirectories);
      end_ = position - 1 > kMaxDirectories ? ChainEnd::kTooLong : ChainEnd::kLastLink;
      return;
    }
    if (!Readable(hare)) {
      count_ = std::min(position - 1, kMaxDirectories);
      end_ = position - 1 > kMaxDirectories ? ChainEnd::kTooLong : ChainEnd::kBroken;
      return;
    }
    if (hare == tortoise) break;
    if (position > kGiveUp) {
      count_ = kMaxDirectories;
      end_ = ChainEnd::kTooLong;
      return;
    }
    if (power == length) {
      tortoise = hare;
      power *= 2;
      length = 0;
    }
    hare = Follow(hare);
    ++length;
    ++position;
  }

  // A loop of `length` directories: where it begins is where a walker `length` steps ahead
  // first meets one starting at the first directory.
  tortoise = hare = first_;
  for (uint64_t i = 0; i < length; ++i) hare = Follow(hare);
  uint64_t lead = 0;
  while (tortoise != hare) {
    tortoise = Follow(tortoise);
    hare = Follow(hare);
    ++lead;
  }
  const uint64_t distinct = lead + length;
  count_ = std::min(distinct, kMaxDirectories);
  end_ = distinct > kMaxDirectories ? ChainEnd::kTooLong : ChainEnd::kLoop;
}

}  // namespace pelloran::tiffread
