// Fuzz target: the page converter on one input file, its JPEG written into the same
// private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_files.h"
#include "page2jpeg/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelloran::fuzz::ScratchFolder folder;
  if (!folder.ok() || !folder.Write("in.tif", data, size)) std::abort();

  pelloran::page2jpeg::Options options;
  options.memoryBudget = 16ull << 20;
  options.threads = 1;  // one thread: a crash is then reproducible from its input alone
  options.split = 1;
  const std::string output = folder.Path("out.jpg");
  const auto result = pelloran::page2jpeg::ConvertToJpeg(folder.Path("in.tif"), output, options);

  // Success leaves the JPEG; failure leaves nothing at the output or beside it.
  uint64_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path(""))) {
    (void)entry;
    ++files;
  }
  const bool written = std::filesystem::exists(output);
  if (result.ok != written || files != (result.ok ? 2u : 1u)) std::abort();
  if (!result.ok && result.message.empty()) std::abort();
  return 0;
}
