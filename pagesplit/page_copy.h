// Writing one page: its tags, and its strips or tiles as stored, or its pixels decoded.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "pagesplit/page_files.h"

namespace pelloran::pagesplit {

// Any reason a page cannot be written one way or the other.
class PageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the current directory's strips or tiles can be copied as they are and give a
// page that reads like the source: a compression whose every tag is carried, and strip or
// tile data that lies inside the file and is as long as the page needs. Otherwise `why`
// says what is in the way. `storedBytes` gets the bytes of strips or tiles the copy takes.
bool CanCopyAsStored(TIFF* in, const SourceFile& source, std::string& why, uint64_t& storedBytes);

// The current directory of `in` into `out` (a new file, written through `page`): every tag
// that describes the image, then the strips or tiles as stored, copied from file to file by
// the system where it can (NewFile::LendNextWrite), at most `chunk` bytes a write. Throws
// PageError.
void CopyAsStored(TIFF* in, const SourceFile& source, TIFF* out, size_t chunk, NewFile& page);

// The current directory decoded to 8-bit gray or RGB (with its alpha, when it has one),
// written losslessly with its ICC profile, resolution and orientation; decoding buffers
// stay within `budget`, and the file written stays within `outputLimit` bytes. Throws
// PageError.
void WriteDecoded(TIFF* in, TIFF* out, uint64_t budget, uint64_t outputLimit);

// The bytes written to `out` so far.
uint64_t WrittenSize(TIFF* out);

}  // namespace pelloran::pagesplit
