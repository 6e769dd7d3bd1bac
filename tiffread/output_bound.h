// What a page may make the tools write is bounded by the file it comes from. A page whose
// strips or tiles are each stored once is as large as its compressed data makes it (a fax
// page of 24,000 x 24,000 pixels from a few hundred kilobytes); a page whose strips share
// bytes (all pointing at the same row, or overlapping) reads the same bytes again and
// again, and could be gigabytes from a file of a megabyte. Both tools hold such pages to
// the same bound: the splitter, which writes pages into the temporary folder, and the
// converter, which is handed a source of one page as it is.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "tiffread/page_reader.h"

namespace pelloran::tiffread {

// The bytes all pages of a source may hold together, the page files of the splitter or the
// decoded pixels of a page read from shared bytes: a little more than the source, and room
// for pages that must be decoded.
inline uint64_t OutputBudget(uint64_t sourceSize) {
  constexpr uint64_t kRoom = 64ull << 20;
  return kRoom + 8 * sourceSize;
}

// How the current directory's strips or tiles lie in its file of `fileSize` bytes.
struct StoredData {
  uint64_t bytes = 0;         // each strip or tile as far as it lies inside the file
  bool heldByFile = true;     // disjoint, and together no more than the file
  bool moreThanFile = false;  // together more than the file: bytes read again and again
  std::string why;            // what is in the way, when they are not held by the file
};
StoredData ExamineStoredData(TIFF* tif, uint64_t fileSize);

// The current directory's size of the file libtiff reads it from.
uint64_t FileSizeOf(TIFF* tif);

// What keeps the page `info` describes from being decoded, or nothing: its strips or tiles
// add up to more than the file (so that it reads bytes again and again; strips that only
// overlap a little, as some writers' byte counts do, read no more than the file) and its
// pixels at 8 bits per sample would hold more than OutputBudget(FileSizeOf(tif)) ("48000x2700
// pixels from a file of 69722 bytes (its strips or tiles add up to more than the file)").
std::string PastOutputBound(TIFF* tif, const PageInfo& info);

// Throws ConvertError ("the page would be far larger than the file: " and why) when
// PastOutputBound says something, before anything of the page is decoded.
void CheckOutputBound(TIFF* tif, const PageInfo& info);

}  // namespace pelloran::tiffread
