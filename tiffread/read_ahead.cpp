#include "tiffread/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelloran::tiffread {
namespace {

// The file as libtiff reads it: a position, and the bytes of the window read last.
struct WindowedFile {
  std::unique_ptr<ByteSource> source;
  size_t capacity = 0;
  uint64_t position = 0;
  // The bytes at windowAt, windowSize of them (as many as were read), in a buffer of
  // `capacity` made when first needed and not cleared: each read fills what it uses.
  std::unique_ptr<unsigned char[]> window;
  size_t windowSize = 0;
  uint64_t windowAt = 0;
};

WindowedFile& Of(thandle_t handle) {
  return *static_cast<WindowedFile*>(handle);
}

// A read that fails gives 0 bytes, never -1: libtiff takes any count other than the one it
// asked for as a failed read, but some of its paths add the count to what they have read
// before clearing the rest of their buffer, and -1 there clears one byte past its end.
tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  WindowedFile& file = Of(handle);
  const uint64_t total = file.source->Size();
  if (size <= 0 || file.position >= total) return 0;
  // As a read(2) would: what there is up to the end of the file.
  const auto len =
      static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), total - file.position));
  const bool inside =
      file.position >= file.windowAt && file.position + len <= file.windowAt + file.windowSize;
  if (!inside) {
    if (len >= file.capacity) {
      if (!file.source->ReadAt(data, len, file.position)) return 0;
      file.position += len;
      return static_cast<tmsize_t>(len);
    }
    const auto fill = static_cast<size_t>(std::min<uint64_t>(file.capacity, total - file.position));
    if (!file.window) file.window = std::make_unique_for_overwrite<unsigned char[]>(file.capacity);
    file.windowSize = 0;
    if (!file.source->ReadAt(file.window.get(), fill, file.position)) return 0;
    file.windowSize = fill;
    file.windowAt = file.position;
  }
  std::memcpy(data, file.window.get() + (file.position - file.windowAt), len);
  file.position += len;
  return static_cast<tmsize_t>(len);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  WindowedFile& file = Of(handle);
  const uint64_t base = whence == SEEK_CUR   ? file.position
                        : whence == SEEK_END ? file.source->Size()
                                             : 0;
  file.position = base + offset;
  return file.position;
}

int CloseProc(thandle_t handle) {
  delete &Of(handle);
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return Of(handle).source->Size();
}

int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* OpenWithReadAhead(std::unique_ptr<ByteSource> source, const std::string& name,
                        const char* mode, TIFFOpenOptions* options, size_t window) {
  auto file = std::make_unique<WindowedFile>();
  file->source = std::move(source);
  file->capacity = std::max<size_t>(window, 1);
  TIFF* tif = TIFFClientOpenExt(name.c_str(), mode, file.get(), ReadProc, WriteProc, SeekProc,
                                CloseProc, SizeProc, MapProc, UnmapProc, options);
  // libtiff calls CloseProc only for a TIFF it opened.
  if (tif) file.release();
  return tif;
}

}  // namespace pelloran::tiffread
