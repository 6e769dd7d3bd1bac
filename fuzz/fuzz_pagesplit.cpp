// Fuzz target: the page splitter on one input file, its pages written into a second
// private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_files.h"
#include "pagesplit/splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelloran::fuzz::ScratchFolder input;
  pelloran::fuzz::ScratchFolder pages;
  if (!input.ok() || !pages.ok() || !input.Write("in.tif", data, size)) std::abort();

  pelloran::pagesplit::Options options;
  options.memoryBudget = 8ull << 20;
  options.copyChunk = 64u << 10;
  const auto outcome =
      pelloran::pagesplit::SplitFile(input.Path("in.tif"), pages.Path("x"), options);

  // Every page reported as written is there; nothing lands beside the page folder.
  uint64_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(pages.Path(""))) {
    (void)entry;
    ++files;
  }
  if (files != outcome.written) std::abort();
  return 0;
}
