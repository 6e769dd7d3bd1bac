// Fuzz target: the page converter on one input file, its JPEG written into the same
// private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <tiffio.h>

#include "fuzz/fuzz_files.h"
#include "page2jpeg/converter.h"

namespace {

// A few bytes can claim a page of billions of pixels, which the converter then encodes,
// white where nothing could be read: bounded and reported, but seconds of work under the
// sanitizers for every such input, spent in the encoder, not in anything that reads the
// file. Pages beyond this are passed over; the converter's tests cover the large ones.
constexpr uint64_t kMostPixelsFuzzed = 16ull << 20;

bool PageTooLargeToFuzz(const std::string& path) {
  // As in the converter program: messages without a file of their own go nowhere.
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  TIFF* tif = TIFFOpen(path.c_str(), "rm");
  if (tif == nullptr) return false;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tif);
  return uint64_t{width} * height > kMostPixelsFuzzed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelloran::fuzz::ScratchFolder folder;
  if (!folder.ok() || !folder.Write("in.tif", data, size)) std::abort();
  if (PageTooLargeToFuzz(folder.Path("in.tif"))) return 0;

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
