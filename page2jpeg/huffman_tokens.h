// Huffman tables optimised for a page without holding its coefficients: the first pass
// turns every quantised block into the symbols the entropy coder will code (with their extra
// bits) and counts them; once the tables are made from the counts, the second pass codes
// those symbols. The file is the one libjpeg's own two passes write, byte for byte, and the
// symbols take about a quarter of the memory the coefficients would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "page2jpeg/jpeg_writer.h"
#include "page2jpeg/tool_files.h"

#include <jpegint.h>  // the modules put in place of libjpeg's own

namespace pelloran::page2jpeg {

// How often each Huffman symbol occurs, per table (luma 0, chroma 1), as libjpeg counts
// them to make optimal tables.
struct SymbolCounts {
  long dc[NUM_HUFF_TBLS][257] = {};
  long ac[NUM_HUFF_TBLS][257] = {};
  bool used[NUM_HUFF_TBLS] = {};

  void Add(const SymbolCounts& other);
};

// The symbols of a page (or of a half), block after block, in coding order: one 32-bit word
// per symbol (the symbol and its extra bits), and a word that ends a block without an
// end-of-block symbol. One word each, so that the coder always knows where the next one is
// before it has read this one. Held in memory up to a cap, the rest in a scratch file.
class TokenStore {
 public:
  // A symbol in bits 16-23, its extra bits below.
  using Word = uint32_t;
  // The most words one block takes: its DC symbol, 63 AC symbols, three runs of 16 zeros and
  // the end of the block.
  static constexpr size_t kMaxBlockWords = 1 + 63 + 3 + 1;

  // `memoryCap` bytes in memory at most (at least 64 KiB); beyond them a scratch file in
  // `folder`. Throws std::bad_alloc.
  TokenStore(uint64_t memoryCap, std::string folder);
  ~TokenStore();
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // Room for one block's words; Written(end) once they are there. Null when the words before
  // could not be moved to the scratch file (`Failure` says why).
  Word* BlockRoom() {
    if (static_cast<size_t>(end_ - write_) < kMaxBlockWords && !Spill()) return nullptr;
    return write_;
  }
  void Written(Word* end) { write_ = end; }

  // After the last block: the words from the first block on. Where the next block's words
  // begin, with all of them readable up to `limit`; null when there are none left or the
  // scratch file cannot be read. Read(end) once they are coded.
  void StartReading();
  const Word* NextBlock(const Word*& limit) {
    if (static_cast<size_t>(readEnd_ - read_) < kMaxBlockWords && !Refill()) return nullptr;
    limit = readEnd_;
    return read_ == readEnd_ ? nullptr : read_;
  }
  void Read(const Word* end) { read_ = end; }

  const std::string& Failure() const { return failure_; }
  uint64_t SpilledBytes() const { return spilledWords_ * sizeof(Word); }

 private:
  bool Spill();
  bool Refill();

  std::string folder_;
  LargeBuffer memory_;
  Word* buffer_;
  Word* end_;
  Word* write_;
  std::unique_ptr<ScratchFile> spill_;
  uint64_t spilledWords_ = 0;
  // Reading: from the scratch file through a window of its own, then the memory.
  std::unique_ptr<Word[]> window_;
  uint64_t fileRead_ = 0;
  bool readingMemory_ = false;
  const Word* read_ = nullptr;
  const Word* readEnd_ = nullptr;
  std::string failure_;
};

// In place of libjpeg's entropy coder on the first pass: each MCU's quantised blocks become
// symbols in `store`, counted as they come, with a restart marker every `restartInterval`
// MCUs. Every component is sampled 1 x 1, so an MCU holds one block of each component.
class TokenRecorder {
 public:
  TokenRecorder(TokenStore& store, JDIMENSION restartInterval);
  // After the writer's Start: its blocks come here instead of being coded.
  void Attach(JpegWriter& writer);
  SymbolCounts& Counts() { return counts_; }

 private:
  static boolean EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* data);
  TokenStore::Word* Record(const JCOEF* block, int component, int dcTable, int acTable,
                           TokenStore::Word* out);

  jpeg_entropy_encoder pub_{};  // first, so that libjpeg's pointer is this object's
  TokenStore& store_;
  JDIMENSION restartInterval_;
  JDIMENSION restartsToGo_ = 0;
  int lastDc_[MAX_COMPONENTS] = {};
  SymbolCounts counts_;
};

// In place of libjpeg's coefficient controller and entropy coder on the second pass: once
// libjpeg has written the headers (with the tables made from the counts and the same restart
// interval), the symbols in `store` are coded into its destination.
class TokenCoder {
 public:
  explicit TokenCoder(TokenStore& store);
  // After the writer's Start (with CodeElsewhere): its Finish codes the symbols.
  void Attach(JpegWriter& writer);
  // Why coding stopped, when the symbols could not be read.
  const std::string& Failure() const { return failure_; }

 private:
  struct Entropy {
    jpeg_entropy_encoder pub;  // first, so that libjpeg's pointer is this object's
    TokenCoder* self;
  };
  struct Coefficients {
    jpeg_c_coef_controller pub;  // first, so that libjpeg's pointer is this object's
  };
  // A table's code and length for each symbol: length << 16 | code, 0 for none.
  using Codes = uint32_t[256];

  void Code(j_compress_ptr cinfo);

  Entropy entropy_{};
  Coefficients coefficients_{};
  TokenStore& store_;
  std::unique_ptr<uint8_t[]> stage_;
  std::string failure_;
};

}  // namespace pelloran::page2jpeg
