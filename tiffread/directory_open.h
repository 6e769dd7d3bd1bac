// One directory of a TIFF file opened on its own: libtiff sees a file whose header points at
// that directory, so it keeps no list of the others and reading page k costs the same,
// in time and memory, for every k however long the chain.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "tiffread/directory_chain.h"

namespace pelloran::tiffread {

// The directory at `offset` of `source` (one that `chain` walked) as the current directory
// of a new read-only handle, without memory mapping; null when libtiff cannot read it (its
// messages then went to `options`). `source` must outlive the handle; `name` is what
// libtiff's messages call the file.
TIFF* OpenDirectoryAt(const ByteSource& source, const DirectoryChain& chain, uint64_t offset,
                      const std::string& name, TIFFOpenOptions* options);

}  // namespace pelloran::tiffread
