// Decoding on a second thread while the encoder works: the rows of a page pass through two
// bands, one being filled by the decoder while the encoder takes rows from the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "page2jpeg/worker_thread.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

// Whether a page is worth a second thread: only pages of at least this many decoded bytes
// (below that, starting the thread costs about as much as it saves), and only when the
// machine has a second processor.
inline constexpr uint64_t kPipelineMinPageBytes = uint64_t{1} << 20;

// One band holds about this many bytes of decoded rows (at least one row).
inline constexpr uint64_t kPipelineBandBytes = uint64_t{256} << 10;

// `threads`: 0 decides by the page and the machine, 1 never, 2 always.
bool UsePipeline(const PageInfo& info, int threads);

// Rows per band: `requested` when given, otherwise about kPipelineBandBytes; never more than
// the page, never so many that the two bands exceed an eighth of `budget`.
uint32_t PipelineBandRows(const PageInfo& info, uint64_t budget, uint32_t requested);

// A reader that hands out the rows of `inner` in the same order, decoded ahead on its own
// thread (started by `starter`; `threadStart` runs first on it). When no thread can be
// started, `inner` itself comes back and the page is decoded on the caller's thread.
std::unique_ptr<PageReader> StartPipeline(std::unique_ptr<PageReader> inner, uint32_t bandRows,
                                          std::function<void()> threadStart,
                                          const ThreadStarter& starter = {});

// The reader StartPipeline gives when it has its thread. A failure of the decoder reaches
// the caller at the row where it happened, as it would without the thread. Destroying the
// reader stops and joins the thread; `inner` is not touched by anyone else meanwhile.
class PipelineReader final : public PageReader {
 public:
  ~PipelineReader() override;

  const uint8_t* NextRow() override;

 private:
  friend std::unique_ptr<PageReader> StartPipeline(std::unique_ptr<PageReader>, uint32_t,
                                                   std::function<void()>, const ThreadStarter&);
  PipelineReader(std::unique_ptr<PageReader> inner, uint32_t bandRows,
                 std::function<void()> threadStart);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pelloran::page2jpeg
