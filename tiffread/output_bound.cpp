/*
 * Rejects pages whose declared pixels far outgrow their file because strips or tiles read the same
 * bytes again. PastOutputBound first compares width × height × components with OutputBudget of the
 * file size. Only when that budget is exceeded does it walk the strip or tile table through
 * ExamineStoredData. CheckOutputBound turns a non-empty reason into ConvertError.
 */
#include "tiffread/output_bound.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pelloran::tiffread {

StoredData ExamineStoredData(TIFF* tif, uint64_t fileSize) {
  StoredData data;
  const uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
    const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
    // Unreadable entries, zero offsets and offsets past the end are skipped and add nothing.
    if (err || offset == 0 || offset >= fileSize) continue;
    // Clipped to the file: a strip at offset 900 with count 500 in a 1000-byte file counts 100
    // bytes.
    const uint64_t len = std::min(count, fileSize - offset);
    if (len == 0) continue;
    ranges.emplace_back(offset, len);
    data.bytes += len;
    if (data.bytes > fileSize) {
      data.heldByFile = false;
      data.moreThanFile = true;
      data.why = "its strips or tiles add up to more than the file";
      return data;
    }
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) {
    // Sorted by offset, a range overlaps when it starts before the previous one ends: (100, 50)
    // and (140, 20) overlap since 140 < 150.
    if (ranges[i].first < ranges[i - 1].first + ranges[i - 1].second) {
      data.heldByFile = false;
      data.why = "its strips or tiles share bytes";
      return data;
    }
  }
  return data;
}

uint64_t FileSizeOf(TIFF* tif) {
  return static_cast<uint64_t>(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
}

std::string PastOutputBound(TIFF* tif, const PageInfo& info) {
  const uint64_t fileSize = FileSizeOf(tif);
  const uint64_t pixels = CheckedMul(CheckedMul(info.width, info.height),
                                     static_cast<uint64_t>(std::max(info.components, 1)));
  // For a 1,000,000-byte file the budget is 67,108,864 + 8,000,000 bytes. A 10000×10000 gray page
  // (100,000,000) goes on to be examined.
  if (pixels <= OutputBudget(fileSize)) return {};  // within the bound however it is stored
  const StoredData stored = ExamineStoredData(tif, fileSize);
  // Overlap alone sets heldByFile but not moreThanFile, so such a page still passes.
  if (!stored.moreThanFile) return {};
  return std::to_string(info.width) + "x" + std::to_string(info.height) +
         " pixels from a file of " + std::to_string(fileSize) + " bytes (" + stored.why + ")";
}

void CheckOutputBound(TIFF* tif, const PageInfo& info) {
  const std::string past = PastOutputBound(tif, info);
  if (!past.empty()) throw ConvertError("the page would be far larger than the file: " + past);
}

}  // namespace pelloran::tiffread
