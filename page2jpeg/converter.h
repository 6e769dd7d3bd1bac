// Turns the first image of a TIFF file into a baseline JPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "page2jpeg/worker_thread.h"

namespace pelloran::page2jpeg {

// Decoded pixels kept in memory for pages that must be turned; larger pages spill to a file.
inline constexpr uint64_t kDefaultMemoryBudget = 64ull << 20;

struct Options {
  uint64_t memoryBudget = kDefaultMemoryBudget;
  // Decoding on a second thread while the encoder works (band_pipeline.h): 0 for large
  // pages on a machine with two processors or more, 1 never, 2 always. The output is the
  // same byte for byte either way.
  int threads = 0;
  uint32_t bandRows = 0;  // rows per band of that pipeline; 0 picks by the row size
  // The page cut in two halves, each decoded through its own handle and encoded on its own
  // thread (split_encoder.h): 0 for large upright pages on a machine with two processors or
  // more, 1 never, 2 whenever the page can be cut. Not with `threads` 1. The pixels are the
  // same either way; the file then has restart markers.
  int split = 0;
  // Starts the second thread of either way (empty: std::thread). When none can be started,
  // the page is converted on one thread.
  ThreadStarter threadStarter{};
  // The image (directory) of the file to convert, 0 for the first. The program always
  // converts the first; the tests compare a split file's pages with the others.
  uint32_t directory = 0;
};

struct Result {
  bool ok = false;
  std::string message;  // one line, set when !ok, and for a damaged page
  // A page written with what could be read: the stored rows from this one on (0 for the
  // first) could not be decoded and are white. Only with ok; `message` says why.
  std::optional<uint32_t> damagedFromRow;
};

// Writes `output` (through a temporary file in the same folder, renamed on success).
// On failure nothing is left at `output` or beside it. A page that fails part-way, or whose
// decoding libtiff recovered from, is written with the rows read before (the rest white)
// and reported as damaged; one that gives no row at all fails. A JPEG input (FF D8 FF) is written
// out unchanged: a JPEG saved under a TIFF name is delivered as the picture it is.
Result ConvertToJpeg(const std::string& input, const std::string& output,
                     const Options& options = {});

}  // namespace pelloran::page2jpeg
