// The converter's file-system code on Windows. Paths arrive as UTF-8 (see main_win.cpp)
// and reach the system through the wide-character APIs, so that every name works.
#include "tool_files.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "page_reader.hpp"

namespace p2j {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

// A name no other file in the folder has yet: the process id and a counter.
std::string uniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

const char* const kPathSeparators = "\\/";

TIFF* OpenTiffFile(const std::string& path, const char* mode, TIFFOpenOptions* options) {
  return TIFFOpenWExt(widen(path).c_str(), mode, options);
}

std::string lastSystemError() {
  const DWORD err = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n ? std::string(text, n) : "system error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

ScratchFile::ScratchFile(const std::string& folder) {
  // Removed by the system when the last handle closes, also when the program ends abruptly.
  const std::string name = joinPath(folder, ".page2jpeg-spill-" + uniqueSuffix());
  HANDLE h = CreateFileW(
      widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw ConvertError("cannot create a spill file in " + folder + ": " + lastSystemError());
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(h);
    throw ConvertError("cannot create a spill file in " + folder);
  }
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) _close(fd_);
}

bool ScratchFile::writeAt(const uint8_t* data, size_t len, uint64_t offset) {
  while (len > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handleOf(fd_), data, chunk, &n, &at) || n == 0) return false;
    data += n;
    len -= n;
    offset += n;
  }
  return true;
}

bool ScratchFile::readAt(uint8_t* data, size_t len, uint64_t offset) const {
  while (len > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(handleOf(fd_), data, chunk, &n, &at) || n == 0) return false;
    data += n;
    len -= n;
    offset += n;
  }
  return true;
}

PendingOutput::PendingOutput(const std::string& folder, const std::string& outputName) {
  tempPath_ = joinPath(folder, "." + outputName + "." + uniqueSuffix());
  HANDLE h = CreateFileW(widen(tempPath_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const std::string why = lastSystemError();
    tempPath_.clear();
    throw ConvertError("cannot create a file in " + folder + ": " + why);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
  file_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file_) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    DeleteFileW(widen(tempPath_).c_str());
    tempPath_.clear();
    throw ConvertError("cannot write the output");
  }
}

PendingOutput::~PendingOutput() {
  if (file_) std::fclose(file_);
  if (!tempPath_.empty()) DeleteFileW(widen(tempPath_).c_str());
}

bool PendingOutput::close() {
  if (!file_) return false;
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  return flushed && closed == 0;
}

bool PendingOutput::commit(const std::string& output) {
  if (file_ || tempPath_.empty()) return false;
  const std::wstring from = widen(tempPath_), to = widen(output);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  // The finished file is an ordinary one.
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  tempPath_.clear();
  return true;
}

}  // namespace p2j
