// A page's JPEG encoded in two halves at once, the top rows on the calling thread and the
// bottom rows on a second one; every decoder sees the pixels of the one-thread encoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "page2jpeg/jpeg_writer.h"
#include "page2jpeg/worker_thread.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

// Where a page is cut: the bottom half begins at row `splitRow` (a multiple of the 8-row MCU
// height), and a restart marker follows every `restartRows` MCU rows. The top half holds a
// multiple of eight restart intervals, so the marker at the cut is RST7 and the bottom half's
// own markers keep the numbers its encoder gives them.
struct SplitPlan {
  uint32_t splitRow = 0;  // 0: no split
  uint32_t restartRows = 0;
};

// The cut nearest to `topShare` of the rows for a page of `width` x `height` output pixels;
// no split (splitRow 0) when either half would be empty.
SplitPlan PlanSplit(uint32_t width, uint32_t height, double topShare);

// Feeds a writer the rows of one half, in order. The bottom half's feeder runs on the second
// thread and should stop early (by throwing) once `cancelled` is set.
using FeedTop = std::function<void(JpegWriter&)>;
using FeedBottom = std::function<void(JpegWriter&, const std::atomic<bool>& cancelled)>;

enum class SplitOutcome { kWritten, kNoThread };

// Writes the JPEG of a `width` x `height` page to `file`: rows [0, plan.splitRow) from
// `feedTop` on this thread, the others from `feedBottom` on a second thread.
// With optimised Huffman tables (`extras`), both halves' symbols are made at once and the
// tables for the whole page from their counts: the file one encoder writes, byte for byte, and
// no restart markers. Otherwise each half is coded at once and they are joined with a
// restart marker; the bottom half is held in memory up to `memoryCap` bytes and in a scratch
// file in `folder` beyond that.
// kNoThread, with nothing written, when no second thread could be started. Failures of
// either half throw ConvertError (the top half's first, as one thread would meet it).
SplitOutcome EncodeInHalves(std::FILE* file, uint32_t width, uint32_t height, const PageInfo& info,
                            bool transposed, const SplitPlan& plan, const FeedTop& feedTop,
                            const FeedBottom& feedBottom, const JpegExtras& extras,
                            uint64_t memoryCap, const std::string& folder,
                            const ThreadStarter& starter = {});

// Writes the JPEG of a `width` x `height` page to `file` on this thread, with Huffman tables
// optimised for it: the rows from `feed` are transformed once, their symbols counted and held
// as they come (huffman_tokens.h; beyond `symbolMemory` bytes, by default the size of the
// page's coefficients, in a scratch file in `folder`), then coded with the tables made from
// those counts. The file libjpeg's own two passes write, byte for byte. Failures throw
// ConvertError.
void EncodeWithOptimalTables(std::FILE* file, uint32_t width, uint32_t height, const PageInfo& info,
                             bool transposed, const FeedTop& feed, const JpegExtras& extras,
                             const std::string& folder, uint64_t symbolMemory = 0);

}  // namespace pelloran::page2jpeg
