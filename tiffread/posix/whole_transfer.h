// Reading and writing whole buffers on POSIX file descriptors, for the tools' per-OS files.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace pelloran::tiffread {

// Exactly `len` bytes at `offset` through `transfer(fd, data, len, offset)` (pread, pwrite,
// or a read or write that ignores the offset), going on after interruptions and short
// transfers. False on an error or at the end of the file.
template <typename Byte, typename Transfer>
bool TransferWhole(Transfer transfer, int fd, Byte* data, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t n = transfer(fd, data, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace pelloran::tiffread
