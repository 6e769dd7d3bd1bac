#include "page2jpeg/split_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <jerror.h>

#include "page2jpeg/huffman_tokens.h"
#include "page2jpeg/tool_files.h"

namespace pelloran::page2jpeg {
namespace {

constexpr uint32_t kMcuSide = 8;  // gray and 4:4:4 colour: one 8 x 8 block per component
constexpr uint32_t kMaxRestartInterval = 65535;  // MCUs, the DRI field's limit
constexpr size_t kChunk = size_t{64} << 10;
// The bottom half's header (which carries no profile) always lies in the memory part.
constexpr uint64_t kMinMemory = uint64_t{128} << 10;

// Where the bytes of a finished segment stand while the header is walked.
enum class Walk { kFound, kNotYet, kBroken };

// Walks the marker segments after SOI: `onSegment(offset of FF, marker, length)` returns
// true to stop there.
template <typename Visit>
Walk WalkHeader(const uint8_t* data, size_t size, Visit&& onSegment) {
  if (size < 2) return Walk::kNotYet;
  if (data[0] != 0xFF || data[1] != 0xD8) return Walk::kBroken;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return Walk::kBroken;
    const uint8_t marker = data[at + 1];
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2) return Walk::kBroken;
    if (onSegment(at, marker, length))
      return at + 2 + length <= size ? Walk::kFound : Walk::kNotYet;
    if (marker == 0xDA) return Walk::kBroken;  // the scan began before what was looked for
    at += 2 + length;
  }
  return Walk::kNotYet;
}

// Sets the frame header's height (SOF0..SOF2) to `height`.
Walk PatchFrameHeight(uint8_t* data, size_t size, uint32_t height) {
  size_t frame = 0;
  const Walk walk = WalkHeader(data, size, [&](size_t at, uint8_t marker, size_t) {
    frame = at;
    return marker >= 0xC0 && marker <= 0xC2;
  });
  if (walk != Walk::kFound) return walk;
  data[frame + 5] = static_cast<uint8_t>(height >> 8);
  data[frame + 6] = static_cast<uint8_t>(height & 0xFF);
  return Walk::kFound;
}

// The offset of the first entropy-coded byte (after the SOS segment).
Walk ScanDataStart(const uint8_t* data, size_t size, size_t& start) {
  return WalkHeader(data, size, [&](size_t at, uint8_t marker, size_t length) {
    start = at + 2 + length;
    return marker == 0xDA;
  });
}

[[noreturn]] void FailWrite(j_compress_ptr cinfo) {
  ERREXIT(cinfo, JERR_FILE_WRITE);
  std::terminate();  // ERREXIT does not return
}

// The top half's bytes, written to the output stream: its frame header made to say the whole
// page's height, and its final EOI held back (the bottom half follows it).
struct TopDestination {
  TopDestination(std::FILE* f, uint32_t height) : file(f), fullHeight(height) {
    pub.init_destination = [](j_compress_ptr cinfo) {
      auto* self = reinterpret_cast<TopDestination*>(cinfo->dest);
      self->buffer.resize(kChunk);
      self->Reset(0);
    };
    pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
      auto* self = reinterpret_cast<TopDestination*>(cinfo->dest);
      const size_t used = self->buffer.size();
      if (!self->patched) {
        const Walk walk = PatchFrameHeight(self->buffer.data(), used, self->fullHeight);
        if (walk == Walk::kBroken) FailWrite(cinfo);
        if (walk == Walk::kNotYet) {  // a long header (a profile): keep it all until then
          self->buffer.resize(used * 2);
          self->Reset(used);
          return TRUE;
        }
        self->patched = true;
      }
      // The last two bytes stay, in case they are the EOI.
      if (!self->Write(used - 2)) FailWrite(cinfo);
      self->buffer[0] = self->buffer[used - 2];
      self->buffer[1] = self->buffer[used - 1];
      self->buffer.resize(kChunk);
      self->Reset(2);
      return TRUE;
    };
    pub.term_destination = [](j_compress_ptr cinfo) {
      auto* self = reinterpret_cast<TopDestination*>(cinfo->dest);
      const size_t used = self->buffer.size() - self->pub.free_in_buffer;
      if (!self->patched &&
          PatchFrameHeight(self->buffer.data(), used, self->fullHeight) != Walk::kFound) {
        FailWrite(cinfo);
      }
      self->patched = true;
      if (used < 2 || self->buffer[used - 2] != 0xFF || self->buffer[used - 1] != 0xD9) {
        FailWrite(cinfo);
      }
      if (!self->Write(used - 2)) FailWrite(cinfo);
    };
  }

  void Reset(size_t keep) {
    pub.next_output_byte = buffer.data() + keep;
    pub.free_in_buffer = buffer.size() - keep;
  }
  bool Write(size_t n) { return n == 0 || std::fwrite(buffer.data(), 1, n, file) == n; }

  jpeg_destination_mgr pub{};  // first, so that libjpeg's pointer is this object's
  std::FILE* file;
  uint32_t fullHeight;
  std::vector<uint8_t> buffer;
  bool patched = false;
};

// The bottom half's whole JPEG: in memory up to a cap, in a scratch file beyond it.
class SpillBuffer {
 public:
  SpillBuffer(uint64_t memoryCap, std::string folder)
      : cap_(std::max(memoryCap, kMinMemory)), folder_(std::move(folder)) {}

  // Throws ConvertError (no scratch file) or std::bad_alloc.
  void Append(const uint8_t* data, size_t n) {
    const size_t inMemory = static_cast<size_t>(std::min<uint64_t>(n, cap_ - memory_.size()));
    memory_.insert(memory_.end(), data, data + inMemory);
    if (inMemory == n) return;
    if (!spill_) spill_ = std::make_unique<ScratchFile>(folder_);
    if (!spill_->WriteAt(data + inMemory, n - inMemory, spilled_)) {
      throw ConvertError("cannot write the spill file: " + LastSystemError());
    }
    spilled_ += n - inMemory;
  }

  uint64_t Size() const { return memory_.size() + spilled_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }

  // Bytes [from, to) to `file`; false when they cannot be read or written.
  bool CopyTo(std::FILE* file, uint64_t from, uint64_t to) const {
    const uint64_t memoryEnd = std::min<uint64_t>(to, memory_.size());
    if (from < memoryEnd) {
      const size_t n = static_cast<size_t>(memoryEnd - from);
      if (std::fwrite(memory_.data() + from, 1, n, file) != n) return false;
      from = memoryEnd;
    }
    std::vector<uint8_t> chunk;
    while (from < to) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, kChunk));
      chunk.resize(n);
      if (!spill_->ReadAt(chunk.data(), n, from - memory_.size())) return false;
      if (std::fwrite(chunk.data(), 1, n, file) != n) return false;
      from += n;
    }
    return true;
  }

  uint8_t At(uint64_t offset) const {
    if (offset < memory_.size()) return memory_[static_cast<size_t>(offset)];
    uint8_t byte = 0;
    if (!spill_->ReadAt(&byte, 1, offset - memory_.size())) {
      throw ConvertError("cannot read the spill file: " + LastSystemError());
    }
    return byte;
  }

 private:
  uint64_t cap_;
  std::string folder_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> spill_;
  uint64_t spilled_ = 0;
};

// The bottom half's bytes into a SpillBuffer. libjpeg's callbacks must not throw, so a
// failure is kept and reported to libjpeg as a write error.
struct BottomDestination {
  explicit BottomDestination(SpillBuffer& s) : store(s) {
    buffer.resize(kChunk);
    pub.init_destination = [](j_compress_ptr cinfo) {
      auto* self = reinterpret_cast<BottomDestination*>(cinfo->dest);
      self->pub.next_output_byte = self->buffer.data();
      self->pub.free_in_buffer = self->buffer.size();
    };
    pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
      auto* self = reinterpret_cast<BottomDestination*>(cinfo->dest);
      if (!self->Keep(self->buffer.size())) FailWrite(cinfo);
      self->pub.next_output_byte = self->buffer.data();
      self->pub.free_in_buffer = self->buffer.size();
      return TRUE;
    };
    pub.term_destination = [](j_compress_ptr cinfo) {
      auto* self = reinterpret_cast<BottomDestination*>(cinfo->dest);
      if (!self->Keep(self->buffer.size() - self->pub.free_in_buffer)) FailWrite(cinfo);
    };
  }

  bool Keep(size_t n) {
    try {
      store.Append(buffer.data(), n);
      return true;
    } catch (const ConvertError& e) {
      failure = e.what();
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    return false;
  }

  jpeg_destination_mgr pub{};  // first, so that libjpeg's pointer is this object's
  SpillBuffer& store;
  std::vector<uint8_t> buffer;
  std::string failure;
};

// Appends to the top half: the marker that ends its last interval (the eighth of a group:
// RST7), the bottom half's entropy-coded data, and the EOI.
void JoinBottom(std::FILE* file, const SpillBuffer& bottomBytes) {
  const std::vector<uint8_t>& head = bottomBytes.Memory();
  size_t start = 0;
  const uint64_t size = bottomBytes.Size();
  if (ScanDataStart(head.data(), head.size(), start) != Walk::kFound || size < start + 2 ||
      bottomBytes.At(size - 2) != 0xFF || bottomBytes.At(size - 1) != 0xD9) {
    throw ConvertError("JPEG: the bottom half is malformed");
  }
  static const uint8_t kRestart7[2] = {0xFF, 0xD7};
  static const uint8_t kEnd[2] = {0xFF, 0xD9};
  if (std::fwrite(kRestart7, 1, 2, file) != 2 || !bottomBytes.CopyTo(file, start, size - 2) ||
      std::fwrite(kEnd, 1, 2, file) != 2) {
    throw ConvertError("cannot write the JPEG: " + LastSystemError());
  }
}

// Bytes nobody reads: the headers of a half whose coefficients alone are wanted.
struct NullDestination {
  NullDestination() {
    pub.init_destination = [](j_compress_ptr cinfo) { Reset(cinfo); };
    pub.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
      Reset(cinfo);
      return TRUE;
    };
    pub.term_destination = [](j_compress_ptr) {};
  }
  static void Reset(j_compress_ptr cinfo) {
    auto* self = reinterpret_cast<NullDestination*>(cinfo->dest);
    self->pub.next_output_byte = self->buffer;
    self->pub.free_in_buffer = sizeof(self->buffer);
  }

  jpeg_destination_mgr pub{};  // first, so that libjpeg's pointer is this object's
  JOCTET buffer[4096];
};

// The optimal tables for `counts` (which are changed), by table number; how many there are.
int MakeTables(JpegWriter& writer, SymbolCounts& counts, JHUFF_TBL (&dc)[NUM_HUFF_TBLS],
               JHUFF_TBL (&ac)[NUM_HUFF_TBLS]) {
  int tables = 0;
  for (int t = 0; t < NUM_HUFF_TBLS && counts.used[t]; ++t, ++tables) {
    if (!MakeOptimalHuffmanTable(&dc[t], counts.dc[t]))
      writer.MakeOptimalTable(&dc[t], counts.dc[t]);
    if (!MakeOptimalHuffmanTable(&ac[t], counts.ac[t]))
      writer.MakeOptimalTable(&ac[t], counts.ac[t]);
  }
  return tables;
}

// One half's symbols, made by a writer that codes nothing.
void RecordHalf(uint32_t width, uint32_t rows, const PageInfo& info, bool transposed,
                TokenRecorder& recorder, const TokenStore& store,
                const std::function<void(JpegWriter&)>& feed) {
  NullDestination dest;
  JpegWriter writer;
  writer.SetDestination(&dest.pub);
  writer.Start(nullptr, width, rows, info, transposed);
  recorder.Attach(writer);
  try {
    feed(writer);
    writer.Finish();
  } catch (const ConvertError&) {
    // A failure to keep the symbols is told by its own reason, not libjpeg's write error.
    if (store.Failure().empty()) throw;
    throw ConvertError(store.Failure());
  }
}

// The symbols in `store` coded by `writer` (whose tables and restart interval are set), with
// the headers and extras Start writes.
void CodeTokens(JpegWriter& writer, TokenStore& store, std::FILE* file, uint32_t width,
                uint32_t rows, const PageInfo& info, bool transposed, const JpegExtras& extras) {
  TokenCoder coder(store);
  writer.CodeElsewhere();
  writer.Start(file, width, rows, info, transposed, extras);
  coder.Attach(writer);
  try {
    writer.Finish();
  } catch (const ConvertError&) {
    if (coder.Failure().empty()) throw;
    throw ConvertError(coder.Failure());
  }
}

// Runs `work` on a second thread, or on this one when none can be had; joins it.
void RunBeside(const ThreadStarter& starter, const std::function<void()>& work,
               const std::function<void()>& mine) {
  std::thread worker = StartWorker(starter, work);
  if (!worker.joinable()) {
    mine();
    work();
    return;
  }
  WorkerJoin join(worker);
  mine();
}

// The bottom half on a second thread, the top half on this one, both at once. False, with
// nothing run, when no thread can be had. A failure of the top half cancels the bottom
// half; once both have ended, the top half's failure is thrown, else the bottom half's.
bool RunHalves(const ThreadStarter& starter, std::atomic<bool>& cancelled,
               const std::function<void()>& bottom, const std::function<void()>& top) {
  std::exception_ptr bottomError;
  std::thread worker = StartWorker(starter, [&] {
    try {
      bottom();
    } catch (...) {
      bottomError = std::current_exception();
    }
  });
  if (!worker.joinable()) return false;
  {
    WorkerJoin join(worker);
    try {
      top();
    } catch (...) {
      cancelled = true;
      throw;
    }
  }
  if (bottomError) std::rethrow_exception(bottomError);
  return true;
}

// Optimised Huffman tables with both halves coded at once: each half's coefficients are made
// and their symbols counted on their own thread; one table set is made from the counts of
// the whole page (restart markers included); then both halves are coded with it at once and
// joined as without optimised tables. The file is the one a single encoder writes with the
// same restart interval and optimised tables.
SplitOutcome EncodeWithSharedTables(std::FILE* file, uint32_t width, uint32_t height,
                                    const PageInfo& info, bool transposed, const SplitPlan& plan,
                                    const FeedTop& feedTop, const FeedBottom& feedBottom,
                                    const JpegExtras& extras, uint64_t memoryCap,
                                    const std::string& folder, const ThreadStarter& starter) {
  const uint32_t bottomRows = height - plan.splitRow;
  const auto mcusPerRow = static_cast<JDIMENSION>((uint64_t{width} + kMcuSide - 1) / kMcuSide);
  const JDIMENSION interval = plan.restartRows * mcusPerRow;
  PageInfo halfInfo = info;
  halfInfo.iccProfile.clear();  // the bottom half's header is dropped
  TokenStore topTokens(CoefficientBytes(width, plan.splitRow, info.components), folder);
  TokenStore bottomTokens(CoefficientBytes(width, bottomRows, info.components), folder);
  TokenRecorder topRecorder(topTokens, interval), bottomRecorder(bottomTokens, interval);

  // The symbols and their counts, both halves at once.
  std::atomic<bool> cancelled{false};
  const bool recorded = RunHalves(
      starter, cancelled,
      [&] {
        RecordHalf(width, bottomRows, halfInfo, transposed, bottomRecorder, bottomTokens,
                   [&](JpegWriter& writer) { feedBottom(writer, cancelled); });
      },
      [&] {
        RecordHalf(width, plan.splitRow, halfInfo, transposed, topRecorder, topTokens, feedTop);
      });
  if (!recorded) return SplitOutcome::kNoThread;

  // One table set for the whole page.
  SymbolCounts all = topRecorder.Counts();
  all.Add(bottomRecorder.Counts());
  JpegWriter top, bottom;
  JHUFF_TBL dc[NUM_HUFF_TBLS] = {}, ac[NUM_HUFF_TBLS] = {};
  const int tables = MakeTables(top, all, dc, ac);

  // Both halves coded with it at once, and joined.
  SpillBuffer bottomBytes(memoryCap, folder);
  BottomDestination bottomDest(bottomBytes);
  std::exception_ptr bottomError;
  RunBeside(
      starter,
      [&] {
        try {
          bottom.SetDestination(&bottomDest.pub);
          bottom.SetRestartRows(plan.restartRows);
          bottom.SetHuffmanTables(dc, ac, tables);
          CodeTokens(bottom, bottomTokens, nullptr, width, bottomRows, halfInfo, transposed, {});
        } catch (const ConvertError&) {
          bottomError = bottomDest.failure.empty()
                            ? std::current_exception()
                            : std::make_exception_ptr(ConvertError(bottomDest.failure));
        } catch (...) {
          bottomError = std::current_exception();
        }
      },
      [&] {
        TopDestination topDest(file, height);
        JpegExtras topExtras = extras;
        topExtras.optimizeCoding = false;  // the tables are made already
        top.SetDestination(&topDest.pub);
        top.SetRestartRows(plan.restartRows);
        top.SetHuffmanTables(dc, ac, tables);
        CodeTokens(top, topTokens, file, width, plan.splitRow, info, transposed, topExtras);
      });
  if (bottomError) std::rethrow_exception(bottomError);
  JoinBottom(file, bottomBytes);
  return SplitOutcome::kWritten;
}

}  // namespace

void EncodeWithOptimalTables(std::FILE* file, uint32_t width, uint32_t height, const PageInfo& info,
                             bool transposed, const FeedTop& feed, const JpegExtras& extras,
                             const std::string& folder, uint64_t symbolMemory) {
  TokenStore tokens(
      symbolMemory != 0 ? symbolMemory : CoefficientBytes(width, height, info.components), folder);
  TokenRecorder recorder(tokens, 0);
  PageInfo countInfo = info;
  countInfo.iccProfile.clear();  // that writer's header goes nowhere
  RecordHalf(width, height, countInfo, transposed, recorder, tokens, feed);
  JpegWriter writer;
  JHUFF_TBL dc[NUM_HUFF_TBLS] = {}, ac[NUM_HUFF_TBLS] = {};
  const int tables = MakeTables(writer, recorder.Counts(), dc, ac);
  JpegExtras own = extras;
  own.optimizeCoding = false;  // the tables are made already
  writer.SetHuffmanTables(dc, ac, tables);
  CodeTokens(writer, tokens, file, width, height, info, transposed, own);
}

SplitPlan PlanSplit(uint32_t width, uint32_t height, double topShare) {
  const uint64_t mcuRows = (uint64_t{height} + kMcuSide - 1) / kMcuSide;
  const uint64_t mcusPerRow = (uint64_t{width} + kMcuSide - 1) / kMcuSide;
  if (width == 0 || mcusPerRow > kMaxRestartInterval) return {};
  const uint64_t maxRestartRows = kMaxRestartInterval / mcusPerRow;
  const auto wanted = static_cast<uint64_t>(std::llround(std::clamp(topShare, 0.0, 1.0) * mcuRows));
  // The top half: 8 * m intervals of r MCU rows each, r within the DRI limit.
  const uint64_t m =
      std::max<uint64_t>(1, (wanted + 8 * maxRestartRows - 1) / (8 * maxRestartRows));
  const uint64_t r = std::clamp<uint64_t>((wanted + 4 * m) / (8 * m), 1, maxRestartRows);
  const uint64_t topMcuRows = 8 * m * r;
  if (topMcuRows >= mcuRows) return {};
  return SplitPlan{static_cast<uint32_t>(topMcuRows * kMcuSide), static_cast<uint32_t>(r)};
}

SplitOutcome EncodeInHalves(std::FILE* file, uint32_t width, uint32_t height, const PageInfo& info,
                            bool transposed, const SplitPlan& plan, const FeedTop& feedTop,
                            const FeedBottom& feedBottom, const JpegExtras& extras,
                            uint64_t memoryCap, const std::string& folder,
                            const ThreadStarter& starter) {
  if (plan.splitRow == 0 || plan.splitRow >= height || plan.splitRow % kMcuSide != 0) {
    throw ConvertError("bad split of the page");
  }
  if (extras.optimizeCoding) {
    return EncodeWithSharedTables(file, width, height, info, transposed, plan, feedTop, feedBottom,
                                  extras, memoryCap, folder, starter);
  }
  SpillBuffer bottomBytes(memoryCap, folder);
  BottomDestination bottomDest(bottomBytes);
  PageInfo bottomInfo = info;
  bottomInfo.iccProfile.clear();  // its header is dropped: nothing to carry in it
  std::atomic<bool> cancelled{false};
  const bool written = RunHalves(
      starter, cancelled,
      [&] {
        try {
          JpegWriter writer;
          writer.SetDestination(&bottomDest.pub);
          writer.SetRestartRows(plan.restartRows);
          writer.Start(nullptr, width, height - plan.splitRow, bottomInfo, transposed);
          feedBottom(writer, cancelled);
          writer.Finish();
        } catch (const ConvertError&) {
          // A failure to keep the bytes is told by its own reason, not libjpeg's write error.
          if (bottomDest.failure.empty()) throw;
          throw ConvertError(bottomDest.failure);
        }
      },
      [&] {
        TopDestination topDest(file, height);
        JpegWriter writer;
        writer.SetDestination(&topDest.pub);
        writer.SetRestartRows(plan.restartRows);
        writer.Start(file, width, plan.splitRow, info, transposed, extras);
        feedTop(writer);
        writer.Finish();
      });
  if (!written) return SplitOutcome::kNoThread;

  JoinBottom(file, bottomBytes);
  return SplitOutcome::kWritten;
}

}  // namespace pelloran::page2jpeg
