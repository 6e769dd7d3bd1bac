#include "page2jpeg/huffman_tokens.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelloran::page2jpeg {
namespace {

// Where the k-th coefficient in zigzag order lies in a block (libjpeg's own table is not
// exported by every build of the library, the Windows DLL among them).
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr uint64_t kMinMemory = uint64_t{64} << 10;
constexpr size_t kWindowWords = size_t{1} << 16;  // reading the scratch file back
constexpr int kMaxAcBits = 10;                    // libjpeg's limits for 8-bit samples
constexpr int kMaxDcBits = 11;
constexpr int kZeroRun = 0xF0;  // ZRL: sixteen zeros
constexpr int kEndOfBlock = 0;

// The bits of |value|: the size category of a coefficient or DC difference.
int BitCount(int value) {
  const auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Which coefficients of a block are not zero, as bits in zigzag order: the block is
// compared eight coefficients at a time in its own order, and each such byte of bits is
// moved to its zigzag places through a table.
class ZigzagBits {
 public:
  ZigzagBits() {
    int place[DCTSIZE2] = {};
    for (int k = 0; k < DCTSIZE2; ++k) place[kZigzag[k]] = k;
    for (int row = 0; row < 8; ++row) {
      for (int bits = 0; bits < 256; ++bits) {
        uint64_t zigzag = 0;
        for (int i = 0; i < 8; ++i) {
          if (bits >> i & 1) zigzag |= uint64_t{1} << place[row * 8 + i];
        }
        table_[row][bits] = zigzag;
      }
    }
  }

  uint64_t Of(const JCOEF* block) const {
    uint64_t zigzag = 0;
    for (int row = 0; row < 8; ++row) zigzag |= table_[row][RowBits(block + row * 8)];
    return zigzag;
  }

 private:
  static unsigned RowBits(const JCOEF* row) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i isZero =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), zero);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(isZero, isZero))) & 0xFF;
#else
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) bits |= unsigned{row[i] != 0} << i;
    return bits;
#endif
  }

  uint64_t table_[8][256];
};

uint64_t ZigzagNonZero(const JCOEF* block) {
  static const ZigzagBits bits;
  return bits.Of(block);
}

// The extra bits of a value of `bits` bits: the value itself when positive, one less when
// negative (its ones' complement), low `bits` bits.
constexpr unsigned ExtraBits(int value, int bits) {
  return static_cast<unsigned>(value < 0 ? value - 1 : value) & ((1u << bits) - 1);
}

using Word = TokenStore::Word;

// A symbol and its extra bits as one word.
Word* Put(Word* out, int symbol, int value, int bits) {
  *out++ = static_cast<Word>(symbol) << 16 | ExtraBits(value, bits);
  return out;
}

// For every AC value libjpeg codes (up to 10 bits), the word it becomes without the zero run
// in front of it: its size category as the symbol, and its extra bits.
constexpr int kMaxAcValue = (1 << kMaxAcBits) - 1;
struct AcWords {
  uint32_t of[2 * kMaxAcValue + 1] = {};
  constexpr AcWords() {
    for (int value = -kMaxAcValue; value <= kMaxAcValue; ++value) {
      int bits = 0;
      for (int m = value < 0 ? -value : value; m != 0; m >>= 1) ++bits;
      const unsigned extra = ExtraBits(value, bits);
      of[value + kMaxAcValue] = static_cast<uint32_t>(bits) << 16 | extra;
    }
  }
};
constexpr AcWords kAcWords;

// The word that ends a block whose last coefficient is not zero: no end-of-block symbol is
// coded then, but the coder learns where the block ends.
constexpr Word kBlockEnd = 0xFFFF;

// A table's code and length for each symbol (length << 16 | code, 0 for none), assigned as
// the JPEG standard assigns them from the counts of each length.
bool MakeCodes(const JHUFF_TBL* table, uint32_t (&codes)[256]) {
  std::fill(std::begin(codes), std::end(codes), 0u);
  if (!table) return false;
  uint32_t code = 0;
  int next = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (int i = 0; i < table->bits[length]; ++i) {
      if (next >= 256) return false;
      codes[table->huffval[next++]] = length << 16 | code++;
    }
    if (code > (1u << length)) return false;
    code <<= 1;
  }
  return true;
}

// Entropy-coded bytes: bits gathered most significant first, every 0xFF followed by a zero
// byte, into a staging buffer that is handed to libjpeg's destination as it fills.
class BitSink {
 public:
  static constexpr size_t kStage = size_t{64} << 10;
  static constexpr size_t kSlack = size_t{4} << 10;  // more than one MCU's bytes

  explicit BitSink(uint8_t* stage) : stage_(stage), out_(stage) {}

  void Put(uint32_t bits, int length) {
    acc_ = acc_ << length | bits;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      Word(static_cast<uint32_t>(acc_ >> count_));
    }
  }

  // The bits so far to whole bytes, the last one padded with ones.
  void Flush() {
    while (count_ >= 8) {
      count_ -= 8;
      Byte(static_cast<uint8_t>(acc_ >> count_));
    }
    if (count_ > 0) Byte(static_cast<uint8_t>(acc_ << (8 - count_) | (0xFFu >> count_)));
    count_ = 0;
    acc_ = 0;
  }

  void Marker(uint8_t marker) {
    *out_++ = 0xFF;
    *out_++ = marker;
  }

  bool Full() const { return static_cast<size_t>(out_ - stage_) >= kStage; }

  void Drain(j_compress_ptr cinfo) {
    const uint8_t* from = stage_;
    size_t left = static_cast<size_t>(out_ - stage_);
    jpeg_destination_mgr* dest = cinfo->dest;
    while (left > 0) {
      if (dest->free_in_buffer == 0 && !(*dest->empty_output_buffer)(cinfo)) {
        ERREXIT(cinfo, JERR_CANT_SUSPEND);
      }
      const size_t n = std::min(left, dest->free_in_buffer);
      std::memcpy(dest->next_output_byte, from, n);
      dest->next_output_byte += n;
      dest->free_in_buffer -= n;
      from += n;
      left -= n;
    }
    out_ = stage_;
  }

 private:
  void Word(uint32_t w) {
    const uint32_t inverse = ~w;  // a byte 0xFF in w is a zero byte here
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) != 0) {
      Byte(static_cast<uint8_t>(w >> 24));
      Byte(static_cast<uint8_t>(w >> 16));
      Byte(static_cast<uint8_t>(w >> 8));
      Byte(static_cast<uint8_t>(w));
      return;
    }
    out_[0] = static_cast<uint8_t>(w >> 24);
    out_[1] = static_cast<uint8_t>(w >> 16);
    out_[2] = static_cast<uint8_t>(w >> 8);
    out_[3] = static_cast<uint8_t>(w);
    out_ += 4;
  }
  void Byte(uint8_t b) {
    *out_++ = b;
    if (b == 0xFF) *out_++ = 0;
  }

  uint8_t* stage_;
  uint8_t* out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// For each AC symbol, its code shifted left by the symbol's count of extra bits, above six
// bits of the code's and the extra bits' length together: one OR with the extra bits makes
// what is put. 0 for a symbol without a code.
void ShiftCodes(const uint32_t (&codes)[256], uint64_t (&shifted)[256]) {
  for (int symbol = 0; symbol < 256; ++symbol) {
    const uint32_t code = codes[symbol];
    const int bits = symbol & 15;  // 0 for the end of block and a run of sixteen zeros
    shifted[symbol] = code == 0 ? 0
                                : (uint64_t{code & 0xFFFF} << bits) << 6 |
                                      static_cast<uint64_t>((code >> 16) + bits);
  }
}

// One block's symbols coded; where its words end, or null when they are not a block.
const Word* CodeBlock(const Word* p, const Word* limit, const uint32_t* dc, const uint64_t* ac,
                      BitSink& sink) {
  if (p >= limit) return nullptr;
  Word word = *p++;
  const int symbol = static_cast<int>(word >> 16);
  if (symbol > kMaxDcBits) return nullptr;
  const uint32_t code = dc[symbol];
  if (code == 0) return nullptr;
  sink.Put((code & 0xFFFF) << symbol | (word & 0xFFFF), static_cast<int>(code >> 16) + symbol);
  for (;;) {
    if (p >= limit) return nullptr;
    word = *p++;
    if (word >= 0x1000000) return nullptr;  // a symbol beyond a byte
    const uint64_t entry = ac[word >> 16];
    if (word <= 0xFFFF) {  // symbol 0: the end of the block, with or without its symbol
      if (word == kBlockEnd) return p;
      if (word != kEndOfBlock || entry == 0) return nullptr;
      sink.Put(static_cast<uint32_t>(entry >> 6), static_cast<int>(entry & 63));
      return p;
    }
    if (entry == 0) return nullptr;
    sink.Put(static_cast<uint32_t>(entry >> 6) | (word & 0xFFFF), static_cast<int>(entry & 63));
  }
}

}  // namespace

bool MakeOptimalHuffmanTable(JHUFF_TBL* table, const long freq[257]) {
  constexpr int kSymbols = 257, kMaxLength = 32;
  long count[kSymbols];
  long total = 1;
  for (int i = 0; i < kSymbols - 1; ++i) {
    if (freq[i] < 0) return false;
    count[i] = freq[i];
    total += freq[i];
    if (total > 1000000000L) return false;
  }
  count[kSymbols - 1] = 1;  // so that no real symbol gets the code of all ones
  // Huffman's procedure (JPEG standard, K.2): the two least counts joined, ties to the
  // higher symbol, which names the joined branch; every symbol of both branches one bit
  // longer. A heap of the living branches, the least count and then the higher symbol on top.
  int heap[kSymbols];
  int size = 0;
  for (int i = 0; i < kSymbols; ++i) {
    if (count[i] != 0) heap[size++] = i;
  }
  auto before = [&](int a, int b) {  // whether branch a is taken before branch b
    return count[a] < count[b] || (count[a] == count[b] && a > b);
  };
  auto down = [&](int at) {
    for (;;) {
      const int left = 2 * at + 1;
      if (left >= size) return;
      int next = left;
      if (left + 1 < size && before(heap[left + 1], heap[left])) next = left + 1;
      if (!before(heap[next], heap[at])) return;
      std::swap(heap[at], heap[next]);
      at = next;
    }
  };
  if (size < 2) return false;  // no symbol counted: there is no table to make
  for (int at = size / 2 - 1; at >= 0; --at) down(at);
  auto pop = [&] {
    const int top = heap[0];
    heap[0] = heap[--size];
    down(0);
    return top;
  };
  int length[kSymbols] = {};
  int chain[kSymbols];
  std::fill(std::begin(chain), std::end(chain), -1);
  while (size >= 2) {
    int c1 = pop();
    int c2 = pop();
    count[c1] += count[c2];
    heap[size++] = c1;  // back in, at its new count
    for (int at = size - 1; at > 0 && before(heap[at], heap[(at - 1) / 2]); at = (at - 1) / 2) {
      std::swap(heap[at], heap[(at - 1) / 2]);
    }
    ++length[c1];
    while (chain[c1] >= 0) ++length[c1 = chain[c1]];
    chain[c1] = c2;
    ++length[c2];
    while (chain[c2] >= 0) ++length[c2 = chain[c2]];
  }
  int bits[kMaxLength + 1] = {};
  for (int i = 0; i < kSymbols; ++i) {
    if (length[i] > kMaxLength) return false;
    if (length[i] != 0) ++bits[length[i]];
  }
  // No code longer than 16 bits: the standard's shortening (K.3), pairs of the longest
  // codes moved up.
  int i = kMaxLength;
  for (; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      ++bits[i - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  while (bits[i] == 0) --i;
  --bits[i];  // the reserved symbol's code, the last of the longest
  for (int n = 0; n < 17; ++n) table->bits[n] = static_cast<UINT8>(bits[n]);
  // The symbols by code length as Huffman's procedure gave it, each length in symbol order.
  int place[kMaxLength + 2] = {};
  for (int symbol = 0; symbol < kSymbols - 1; ++symbol) ++place[length[symbol] + 1];
  for (int len = 1; len <= kMaxLength + 1; ++len) place[len] += place[len - 1];
  const int unused = place[1];  // symbols of no code come first in this count
  for (int symbol = 0; symbol < kSymbols - 1; ++symbol) {
    if (length[symbol] != 0) {
      table->huffval[place[length[symbol]]++ - unused] = static_cast<UINT8>(symbol);
    }
  }
  table->sent_table = FALSE;
  return true;
}

void SymbolCounts::Add(const SymbolCounts& other) {
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    for (int k = 0; k < 257; ++k) {
      dc[t][k] += other.dc[t][k];
      ac[t][k] += other.ac[t][k];
    }
    used[t] = used[t] || other.used[t];
  }
}

TokenStore::TokenStore(uint64_t memoryCap, std::string folder)
    : folder_(std::move(folder)),
      memory_(static_cast<size_t>(std::max(memoryCap, kMinMemory) & ~uint64_t{sizeof(Word) - 1})),
      buffer_(reinterpret_cast<Word*>(memory_.Data())),
      end_(buffer_ + memory_.Size() / sizeof(Word)),
      write_(buffer_) {}

TokenStore::~TokenStore() = default;

bool TokenStore::Spill() {
  try {
    if (!spill_) {
      window_ = std::make_unique_for_overwrite<Word[]>(kWindowWords);
      spill_ = std::make_unique<ScratchFile>(folder_);
    }
  } catch (const ConvertError& e) {
    failure_ = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    failure_ = "out of memory";
    return false;
  }
  const auto words = static_cast<size_t>(write_ - buffer_);
  if (!spill_->WriteAt(reinterpret_cast<const uint8_t*>(buffer_), words * sizeof(Word),
                       spilledWords_ * sizeof(Word))) {
    failure_ = "cannot write the spill file: " + LastSystemError();
    return false;
  }
  spilledWords_ += words;
  write_ = buffer_;
  return true;
}

void TokenStore::StartReading() {
  fileRead_ = 0;
  readingMemory_ = spilledWords_ == 0;
  read_ = readingMemory_ ? buffer_ : window_.get();
  readEnd_ = readingMemory_ ? write_ : window_.get();
}

bool TokenStore::Refill() {
  if (readingMemory_) return true;  // every word left is readable already
  // What is left of the window to its front, then more from the file; the file's words are
  // whole blocks, so once they are all read the memory's words follow.
  const auto rest = static_cast<size_t>(readEnd_ - read_);
  std::memmove(window_.get(), read_, rest * sizeof(Word));
  const auto more =
      static_cast<size_t>(std::min<uint64_t>(spilledWords_ - fileRead_, kWindowWords - rest));
  if (more > 0 && !spill_->ReadAt(reinterpret_cast<uint8_t*>(window_.get() + rest),
                                  more * sizeof(Word), fileRead_ * sizeof(Word))) {
    failure_ = "cannot read the spill file: " + LastSystemError();
    return false;
  }
  fileRead_ += more;
  read_ = window_.get();
  readEnd_ = window_.get() + rest + more;
  if (rest + more == 0) {
    readingMemory_ = true;
    read_ = buffer_;
    readEnd_ = write_;
  }
  return true;
}

TokenRecorder::TokenRecorder(TokenStore& store, JDIMENSION restartInterval)
    : store_(store), restartInterval_(restartInterval) {
  pub_.start_pass = [](j_compress_ptr, boolean) {};
  pub_.finish_pass = [](j_compress_ptr) {};
  pub_.encode_mcu = EncodeMcu;
}

void TokenRecorder::Attach(JpegWriter& writer) {
  writer.Compressor()->entropy = &pub_;
}

boolean TokenRecorder::EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* data) {
  auto* self = reinterpret_cast<TokenRecorder*>(cinfo->entropy);
  if (self->restartInterval_ != 0) {
    if (self->restartsToGo_ == 0) {
      for (int& dc : self->lastDc_) dc = 0;
      self->restartsToGo_ = self->restartInterval_;
    }
    --self->restartsToGo_;
  }
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[cinfo->MCU_membership[b]];
    Word* out = self->store_.BlockRoom();
    if (!out) ERREXIT(cinfo, JERR_FILE_WRITE);
    out = self->Record(data[b][0], comp->component_index, comp->dc_tbl_no, comp->ac_tbl_no, out);
    if (!out) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
    self->store_.Written(out);
  }
  return TRUE;
}

// As libjpeg's statistics pass counts a block, and as its coder would code it.
Word* TokenRecorder::Record(const JCOEF* block, int component, int dcTable, int acTable,
                            Word* out) {
  counts_.used[dcTable] = counts_.used[acTable] = true;
  const int difference = block[0] - lastDc_[component];
  lastDc_[component] = block[0];
  const int dcBits = BitCount(difference);
  if (dcBits > kMaxDcBits) return nullptr;
  ++counts_.dc[dcTable][dcBits];
  out = Put(out, dcBits, difference, dcBits);
  // The non-zero coefficients in zigzag order as bits, walked from one to the next.
  uint64_t nonZero = ZigzagNonZero(block) & ~uint64_t{1};
  long* ac = counts_.ac[acTable];
  int last = 0;
  while (nonZero != 0) {
    const int k = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) {
      ++ac[kZeroRun];
      *out++ = Word{kZeroRun} << 16;
    }
    const int value = block[kZigzag[k]];
    if (static_cast<unsigned>(value + kMaxAcValue) > 2u * kMaxAcValue) return nullptr;
    const Word word = kAcWords.of[value + kMaxAcValue] | static_cast<Word>(run) << 20;
    ++ac[word >> 16];
    *out++ = word;
    last = k;
  }
  if (last < DCTSIZE2 - 1) {
    ++ac[kEndOfBlock];
    *out++ = Word{kEndOfBlock};
  } else {
    *out++ = kBlockEnd;
  }
  return out;
}

TokenCoder::TokenCoder(TokenStore& store) : store_(store) {
  entropy_.self = this;
  entropy_.pub.start_pass = [](j_compress_ptr, boolean) {};
  entropy_.pub.encode_mcu = [](j_compress_ptr, JBLOCKROW*) -> boolean { return TRUE; };
  entropy_.pub.finish_pass = [](j_compress_ptr cinfo) {
    reinterpret_cast<Entropy*>(cinfo->entropy)->self->Code(cinfo);
  };
  coefficients_.pub.start_pass = [](j_compress_ptr, J_BUF_MODE) {};
  coefficients_.pub.compress_data = [](j_compress_ptr, JSAMPIMAGE) -> boolean { return TRUE; };
}

void TokenCoder::Attach(JpegWriter& writer) {
  jpeg_compress_struct* cinfo = writer.Compressor();
  cinfo->entropy = &entropy_.pub;
  cinfo->coef = &coefficients_.pub;
  stage_ = std::make_unique_for_overwrite<uint8_t[]>(BitSink::kStage + BitSink::kSlack);
}

// Called by libjpeg once it has written the headers: every MCU's blocks, a restart marker
// before every interval but the first, as libjpeg's coder writes them.
void TokenCoder::Code(j_compress_ptr cinfo) {
  Codes dc[C_MAX_BLOCKS_IN_MCU], acCodes;
  uint64_t ac[C_MAX_BLOCKS_IN_MCU][256];
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[cinfo->MCU_membership[b]];
    if (!MakeCodes(cinfo->dc_huff_tbl_ptrs[comp->dc_tbl_no], dc[b]) ||
        !MakeCodes(cinfo->ac_huff_tbl_ptrs[comp->ac_tbl_no], acCodes)) {
      ERREXIT1(cinfo, JERR_NO_HUFF_TABLE, comp->dc_tbl_no);
    }
    ShiftCodes(acCodes, ac[b]);
  }
  BitSink sink(stage_.get());
  const JDIMENSION interval = cinfo->restart_interval;
  const uint64_t mcus = uint64_t{cinfo->MCUs_per_row} * cinfo->MCU_rows_in_scan;
  JDIMENSION toGo = interval;
  int restart = 0;
  store_.StartReading();
  for (uint64_t m = 0; m < mcus; ++m) {
    if (interval != 0) {
      if (toGo == 0) {
        sink.Flush();
        sink.Marker(static_cast<uint8_t>(JPEG_RST0 + restart));
        restart = (restart + 1) & 7;
        toGo = interval;
      }
      --toGo;
    }
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
      const Word* limit = nullptr;
      const Word* words = store_.NextBlock(limit);
      if (words) words = CodeBlock(words, limit, dc[b], ac[b], sink);
      if (!words) {
        failure_ =
            store_.Failure().empty() ? "JPEG: the page's symbols are broken" : store_.Failure();
        ERREXIT(cinfo, JERR_FILE_READ);
      }
      store_.Read(words);
    }
    if (sink.Full()) sink.Drain(cinfo);
  }
  sink.Flush();
  sink.Drain(cinfo);
}

}  // namespace pelloran::page2jpeg
