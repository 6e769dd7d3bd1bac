#include "tiffread/directory_open.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelloran::tiffread {
namespace {

// The file as libtiff reads it: the source's bytes, except the header's link to the first
// directory, which names the directory wanted.
struct PatchedFile {
  const ByteSource* source = nullptr;
  uint64_t position = 0;
  unsigned char header[16] = {};
  uint64_t headerSize = 0;
};

PatchedFile* Of(thandle_t handle) {
  return static_cast<PatchedFile*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  PatchedFile& file = *Of(handle);
  const uint64_t total = file.source->Size();
  if (size <= 0 || file.position >= total) return 0;
  const uint64_t len = std::min<uint64_t>(static_cast<uint64_t>(size), total - file.position);
  // A failed read gives 0 bytes, never -1 (see read_ahead.cpp).
  if (!file.source->ReadAt(data, static_cast<size_t>(len), file.position)) return 0;
  if (file.position < file.headerSize) {
    const uint64_t n = std::min(len, file.headerSize - file.position);
    std::memcpy(data, file.header + file.position, static_cast<size_t>(n));
  }
  file.position += len;
  return static_cast<tmsize_t>(len);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  PatchedFile& file = *Of(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = file.position;
  if (whence == SEEK_END) base = file.source->Size();
  file.position = base + offset;
  return file.position;
}

int CloseProc(thandle_t handle) {
  delete Of(handle);
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return Of(handle)->source->Size();
}

int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* OpenDirectoryAt(const ByteSource& source, const DirectoryChain& chain, uint64_t offset,
                      const std::string& name, TIFFOpenOptions* options) {
  if (!chain.IsTiff()) return nullptr;
  auto file = std::make_unique<PatchedFile>();
  file->source = &source;
  file->headerSize = chain.IsBigTiff() ? 16 : 8;
  if (!source.ReadAt(file->header, static_cast<size_t>(file->headerSize), 0)) return nullptr;
  const int linkAt = chain.IsBigTiff() ? 8 : 4;
  const int linkBytes = chain.IsBigTiff() ? 8 : 4;
  for (int i = 0; i < linkBytes; ++i) {
    const int shift = 8 * (chain.IsBigEndian() ? linkBytes - 1 - i : i);
    file->header[linkAt + i] = static_cast<unsigned char>(offset >> shift);
  }
  PatchedFile* handle = file.release();
  // "h": the header only, so that a directory libtiff cannot read still leaves a handle to
  // close (TIFFClose calls CloseProc, which frees the patched file; a failed open does not).
  TIFF* tif = TIFFClientOpenExt(name.c_str(), "rmh", handle, ReadProc, WriteProc, SeekProc,
                                CloseProc, SizeProc, MapProc, UnmapProc, options);
  if (!tif) {
    delete handle;
    return nullptr;
  }
  if (!TIFFReadDirectory(tif)) {
    TIFFClose(tif);
    return nullptr;
  }
  return tif;
}

}  // namespace pelloran::tiffread
