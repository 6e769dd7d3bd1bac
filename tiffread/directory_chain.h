// The pages of a TIFF file: its chain of directories, walked from the header. The splitter
// splits by it and the run counts pages by it, so the two always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelloran::tiffread {

// A file read by position.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly `len` bytes at `offset`; false on a short read or an error.
  virtual bool ReadAt(void* data, size_t len, uint64_t offset) const = 0;
};

// libtiff iterates through no more directories than this in a file; the walk stops there
// too, so every page it gives libtiff can read.
inline constexpr uint64_t kMaxDirectories = 1048576;

// How a chain of directories ends.
enum class ChainEnd {
  kLastLink,  // the last directory links to nothing: the whole file was walked
  kLoop,      // a link leads back to a directory already walked (counted once)
  kBroken,    // a link points past the end of the file or at a directory cut off by it
  kTooLong,   // more than kMaxDirectories directories; those after them are left out
};

// The header and the chain of directories, walked once when made. Memory stays the same
// however long the chain is: a loop is found by comparing with a checkpoint (Brent's
// method) instead of remembering every offset.
class DirectoryChain {
 public:
  explicit DirectoryChain(const ByteSource& source);

  // The file begins with a TIFF header (classic or BigTIFF, either byte order).
  bool IsTiff() const { return tiff_; }
  bool IsBigTiff() const { return bigTiff_; }
  bool IsBigEndian() const { return bigEndian_; }
  // The directories in chain order, each counted once; at most kMaxDirectories.
  uint64_t Count() const { return count_; }
  ChainEnd End() const { return end_; }

  // Calls visit(position, offset) for each of the Count() directories in chain order,
  // position 1 for the first. Stops early when visit returns false.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    uint64_t at = first_;
    for (uint64_t position = 1; position <= count_; ++position) {
      if (!visit(position, at)) return;
      at = Follow(at);
    }
  }

 private:
  static constexpr uint64_t kNoDirectory = 0;
  static constexpr uint64_t kUnreadable = ~uint64_t{0};

  // The link of the directory at `at`: kNoDirectory when it is the last, kUnreadable
  // when it cannot be read whole. `at` is a directory that can be read.
  uint64_t Follow(uint64_t at) const;
  // True when a whole directory (its count, entries and link) can be read at `at`.
  bool Readable(uint64_t at) const;
  uint64_t Value(const unsigned char* bytes, int size) const;
  bool Read(void* data, size_t len, uint64_t offset) const;
  void Walk();

  const ByteSource& source_;
  bool tiff_ = false;
  bool bigTiff_ = false;
  bool bigEndian_ = false;
  uint64_t first_ = 0;
  uint64_t count_ = 0;
  ChainEnd end_ = ChainEnd::kLastLink;
  // One block of the file kept, since a chain mostly runs forward through nearby bytes.
  struct Block;
  std::unique_ptr<Block> block_;

 public:
  ~DirectoryChain();
  DirectoryChain(const DirectoryChain&) = delete;
  DirectoryChain& operator=(const DirectoryChain&) = delete;
};

}  // namespace pelloran::tiffread
