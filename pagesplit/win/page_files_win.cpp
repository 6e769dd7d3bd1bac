// The splitter's file-system code on Windows. Paths arrive as UTF-8 (main_win.cpp) and reach
// the system through the wide-character APIs. libtiff's Windows build takes a file handle
// where the POSIX build takes a descriptor, so the handles are what is kept here.
#include "pagesplit/page_files.h"

#include "tiffread/win/win_text.h"

#include <cstdint>

namespace pelloran::pagesplit {
namespace {

using win_text::Widen;

HANDLE AsHandle(int fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int AsFd(HANDLE h) {
  return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

}  // namespace

std::string LastSystemError() {
  return win_text::LastErrorText();
}

SourceFile::~SourceFile() {
  if (fd_ != -1) CloseHandle(AsHandle(fd_));
}

bool SourceFile::Open(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // Only a file on disk: no device, pipe or console under the source's name.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  fd_ = AsFd(h);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool SourceFile::ReadAt(void* data, size_t len, uint64_t offset) const {
  return win_text::TransferWholeAt(ReadFile, AsHandle(fd_), static_cast<unsigned char*>(data), len,
                                   offset);
}

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  // CREATE_NEW: an existing name, a link included, is a failure; nothing is written through.
  HANDLE h = CreateFileW(Widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = "cannot create " + path_ + ": " + LastSystemError();
    return;
  }
  fd_ = AsFd(h);
  created_ = true;
}

NewFile::~NewFile() {
  if (fd_ != -1) CloseHandle(AsHandle(fd_));
  if (created_ && !kept_) DeleteFileW(Widen(path_).c_str());
}

bool NewFile::Write(const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    DWORD chunk = static_cast<DWORD>(len > (1u << 30) ? (1u << 30) : len);
    DWORD n = 0;
    if (!WriteFile(AsHandle(fd_), p, chunk, &n, nullptr) || n == 0) {
      error_ = "cannot write " + path_ + ": " + LastSystemError();
      return false;
    }
    p += n;
    len -= n;
  }
  return true;
}

bool NewFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd == -1 || !CloseHandle(AsHandle(fd))) {
    error_ = "cannot write " + path_ + ": " + LastSystemError();
    return false;
  }
  return true;
}

TIFF* NewFile::OpenTiff(const char* mode, TIFFOpenOptions* options) {
  if (fd_ == -1) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd_, path_.c_str(), mode, options);
  if (tif) fd_ = -1;  // libtiff closes it now
  return tif;
}

}  // namespace pelloran::pagesplit
