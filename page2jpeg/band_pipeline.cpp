/*
 * Decodes a page's rows on a worker thread into two bands that alternate, while the caller's
 * thread takes rows through NextRow. Produce fills band b, marks it ready under the mutex and
 * switches to the other band. NextRow takes rows from the current band; when that band runs out,
 * it clears `ready` to give it back and waits for the other band. A decode failure is kept with
 * its band and rethrown only after that band's earlier rows were handed out. `stop` lets the
 * destructor end the producer.
 */
#include "page2jpeg/band_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pelloran::page2jpeg {

bool UsePipeline(const PageInfo& info, int threads) {
  if (threads == 1) return false;
  // Any other value, such as 0, decides by size. For example, 2000 x 3000 x 1 = 6,000,000 bytes is
  // at least 1 MiB, so the pipeline is used if hardware_concurrency reports two or more threads; a
  // report of 0 (unknown) means no pipeline.
  if (threads >= 2) return true;
  const uint64_t bytes = uint64_t{info.width} * info.height * info.components;
  return bytes >= kPipelineMinPageBytes && std::thread::hardware_concurrency() >= 2;
}

uint32_t PipelineBandRows(const PageInfo& info, uint64_t budget, uint32_t requested) {
  const uint64_t rowBytes = CheckedMul(info.width, info.components);
  // Example: width 2000 with 3 components gives 6000-byte rows, so 262144 / 6000 = 43 rows. A 64
  // MiB budget allows 67108864 / 16 / 6000 = 699 rows, so the band keeps 43 rows.
  uint64_t rows = requested > 0 ? requested : kPipelineBandBytes / rowBytes;
  rows = std::min<uint64_t>(rows, budget / 16 / rowBytes);
  return static_cast<uint32_t>(std::clamp<uint64_t>(rows, 1, info.height));
}

struct PipelineReader::State {
  struct Band {
    std::vector<uint8_t> rows;
    uint32_t filled = 0;  // rows decoded into it
    bool ready = false;   // filled and handed over; the decoder waits until it comes back
    std::exception_ptr error;
  };

  // The decoding thread: fills the two bands in turn.
  void Produce() {
    if (threadStart) threadStart();
    uint32_t y = 0;
    int b = 0;
    while (y < height) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !bands[b].ready || stop.load(); });
        if (stop.load()) return;
      }
      Band& band = bands[b];
      // The last band may be short: with a height of 100 and 43 rows per band, the bands hold 43,
      // 43 and 14 rows.
      const uint32_t n = std::min(bandRows, height - y);
      uint32_t filled = 0;
      std::exception_ptr error;
      try {
        for (; filled < n; ++filled) {
          // Checking `stop` on every row means the destructor does not wait for a whole band to be
          // decoded.
          if (stop.load(std::memory_order_relaxed)) return;
          std::memcpy(band.rows.data() + size_t{filled} * rowBytes, inner->NextRow(), rowBytes);
        }
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        band.filled = filled;
        band.error = error;
        // A band that failed is still marked ready, so the reader gets the `filled` rows decoded
        // before the failure.
        band.ready = true;
      }
      changed.notify_all();
      if (error) return;
      y += n;
      b ^= 1;
    }
  }

  std::unique_ptr<PageReader> inner;
  std::function<void()> threadStart;
  size_t rowBytes = 0;
  uint32_t height = 0;
  uint32_t bandRows = 1;
  Band bands[2];
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> stop{false};
  std::thread thread;
  // The encoder's side.
  int current = -1;    // the band rows are taken from
  uint32_t taken = 0;  // rows taken from it
  uint32_t rowsOut = 0;
};

PipelineReader::PipelineReader(std::unique_ptr<PageReader> inner, uint32_t bandRows,
                               std::function<void()> threadStart)
    : state_(std::make_unique<State>()) {
  info_ = inner->Info();
  State& s = *state_;
  s.inner = std::move(inner);
  s.threadStart = std::move(threadStart);
  s.rowBytes = static_cast<size_t>(CheckedMul(info_.width, info_.components));
  s.height = info_.height;
  s.bandRows = std::clamp<uint32_t>(bandRows, 1, info_.height);
  for (State::Band& band : s.bands) {
    band.rows.resize(static_cast<size_t>(CheckedMul(s.rowBytes, s.bandRows)));
  }
}

std::unique_ptr<PageReader> StartPipeline(std::unique_ptr<PageReader> inner, uint32_t bandRows,
                                          std::function<void()> threadStart,
                                          const ThreadStarter& starter) {
  std::unique_ptr<PipelineReader> piped(
      new PipelineReader(std::move(inner), bandRows, std::move(threadStart)));
  PipelineReader::State& s = *piped->state_;
  // The State is owned through a pointer, so `s` stays valid after `piped` is returned.
  s.thread = StartWorker(starter, [&s] { s.Produce(); });
  if (!s.thread.joinable()) return std::move(s.inner);  // one thread: nothing was read yet
  return piped;
}

PipelineReader::~PipelineReader() {
  if (!state_->thread.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    // `stop` is set under the mutex so a producer between its predicate check and its wait cannot
    // miss the wake-up.
    state_->stop = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

const uint8_t* PipelineReader::NextRow() {
  State& s = *state_;
  if (s.rowsOut >= s.height) throw ConvertError("read past the last row");
  if (s.current < 0 || s.taken >= s.bands[s.current].filled) {
    if (s.current >= 0) {
      // A band's error surfaces only once all its decoded rows have been taken.
      if (s.bands[s.current].error) std::rethrow_exception(s.bands[s.current].error);
      {
        std::lock_guard lock(s.mutex);
        // Clearing `ready` lets the producer, which may be waiting on this band, refill it.
        s.bands[s.current].ready = false;  // back to the decoder
      }
      s.changed.notify_all();
      s.current ^= 1;
    } else {
      s.current = 0;
    }
    {
      std::unique_lock lock(s.mutex);
      s.changed.wait(lock, [&] { return s.bands[s.current].ready; });
    }
    s.taken = 0;
    const State::Band& band = s.bands[s.current];
    // An empty band means the decoder failed on the band's first row.
    if (band.filled == 0) {
      if (band.error) std::rethrow_exception(band.error);
      throw ConvertError("read past the last row");
    }
  }
  ++s.rowsOut;
  // The row stays valid until a later call switches bands and gives this one back to the decoder.
  return s.bands[s.current].rows.data() + size_t{s.taken++} * s.rowBytes;
}

}  // namespace pelloran::page2jpeg
