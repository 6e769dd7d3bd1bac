// The page splitter: every page (image) of a TIFF file becomes a TIFF file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiffread/output_bound.h"

namespace pelloran::pagesplit {

// Prefix of the page names when none is given.
inline constexpr const char* kDefaultPrefix = "x";

// Exit statuses of the program.
inline constexpr int kAllPagesWritten = 0;
inline constexpr int kSomePagesMissing = 1;
inline constexpr int kUsageOrNoSource = 2;

// Lines about missing pages written at most; one more line counts the rest.
inline constexpr uint64_t kMaxPageLines = 20;

struct Options {
  // Bounds the buffers of a page that is written decoded (the copied ones need far less).
  uint64_t memoryBudget = 32ull << 20;
  // Bytes at most per write when strips and tiles are copied as they are.
  size_t copyChunk = 1u << 20;
  // What the page files of the source may hold together; 0 for OutputBudget(its size).
  uint64_t outputBudget = 0;
};

struct Outcome {
  int exitStatus = kAllPagesWritten;
  uint64_t pages = 0;    // pages the source has (its directory chain)
  uint64_t written = 0;  // page files written
  uint64_t decoded = 0;  // of these, pages written decoded rather than copied
  uint64_t unread = 0;   // pages left out for the output bound before their strips were read
  std::vector<std::string> problems;  // one line each: a page not written, or the source
};

// The bytes all page files of a source together may hold: a little more than the source,
// and room for pages that must be decoded. The converter holds a page it is handed whole
// (a source of one page is not split) to the same bound.
using tiffread::OutputBudget;

// The name of page `position` (1 for the first): prefix + PageSuffix(position) + ".tif".
std::string PageName(const std::string& prefix, uint64_t position);

// Writes page k of `source` as PageName(prefix, k). A page that cannot be read or written
// is left out (its name stays unused) and the next page is split. A JPEG file
// (FF D8 FF) is one page: its own bytes.
Outcome SplitFile(const std::string& source, const std::string& prefix,
                  const Options& options = {});

}  // namespace pelloran::pagesplit
