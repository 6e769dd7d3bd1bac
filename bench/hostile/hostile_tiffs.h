// TIFF files made to cost a reader far more than their size: strips that all point at the
// same bytes, many pages sharing one large tag value, long chains of empty directories, a
// page cut short. Laid out byte by byte (classic TIFF, little-endian), so that nothing a
// TIFF writer would refuse stands in the way. The tests of the bounds and the hostile-file
// benchmark (run_hostile.sh) both make their files here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelloran::hostile {

// One 8-bit gray page of width x height, uncompressed, one row per strip, whose strips all
// lie in one block of noise: strip i starts `step` bytes after strip i-1 (0: every strip
// is the same bytes; below `width`: neighbours overlap). Every row is `width` bytes long,
// so the page holds width x height bytes while the file holds about width + height x (8 +
// step) bytes. Rows of more than 32 KiB of noise do not compress. At least two rows.
std::vector<uint8_t> SharedStrips(uint32_t width, uint32_t height, uint32_t step);

// `pages` directories of a 16 x 16 gray page each (its own strip of 256 bytes), all
// pointing at one value of `tagBytes` bytes of noise under `tag` (an ICC profile unless
// told otherwise; with `space`, its four bytes at 16 name the profile's colour space, as
// "GRAY"): the file holds the value once, copies of every page would hold it each.
std::vector<uint8_t> SharedTagValue(uint32_t pages, uint32_t tagBytes, uint16_t tag = 34675,
                                    const char* space = nullptr);

// A header and `count` empty directories (no entries), each linking to the next: a page
// count of `count` that no reader can read a page of. 6 bytes a directory.
std::vector<uint8_t> EmptyChain(uint64_t count);

// One 8-bit gray page of width x height, uncompressed, `rowsPerStrip` rows a strip, whose
// file ends after `keptPercent` per cent of its pixel bytes: the rows after that cannot be
// read. The rows show a diagonal gradient. At least two strips.
std::vector<uint8_t> CutShort(uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                              unsigned keptPercent);

// Writes the bytes to `path`; false when that fails.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pelloran::hostile
