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

std::string SystemErrorText(int error) {
  SetLastError(static_cast<DWORD>(error));
  return win_text::LastErrorText();
}

std::string LastSystemError() {
  return win_text::LastErrorText();
}

SourceFile::~SourceFile() {
  if (fd_ != -1) CloseHandle(AsHandle(fd_));
}

bool SourceFile::Open(const std::string& path, std::string& why) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = "a folder, not a file";
    return false;
  }
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = LastSystemError();
    return false;
  }
  LARGE_INTEGER size;
  // Only a file on disk: no device, pipe or console under the source's name.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    why = "not a regular file";
    return false;
  }
  if (!GetFileSizeEx(h, &size)) {
    why = LastSystemError();
    CloseHandle(h);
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

int NewFile::WriteAt(const void* data, size_t len, uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const HANDLE h = reinterpret_cast<HANDLE>(file_.Native());
  if (win_text::TransferWholeAt(WriteFile, h, bytes, len, offset)) return 0;
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_WRITE_FAULT;
}

// Windows has no file-to-file copy by range: the shared code copies through a buffer.
int NewFile::CopyBySystem(const SourceFile&, uint64_t, size_t, uint64_t, bool&) {
  return -1;
}

int NewFile::ReadAt(void* data, size_t len, uint64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(file_.Native());
  if (win_text::TransferWholeAt(ReadFile, h, static_cast<unsigned char*>(data), len, offset))
    return 0;
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_READ_FAULT;
}

}  // namespace pelloran::pagesplit
