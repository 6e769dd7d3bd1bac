// The converter's file-system code on Windows. Paths arrive as UTF-8 (see main_win.cpp)
// and reach the system through the wide-character APIs, so that every name works.
#include "page2jpeg/tool_files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "tiffread/page_reader.h"
#include "tiffread/read_ahead.h"
#include "tiffread/win/win_text.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of
namespace {

std::wstring widen(const std::string& utf8) {
  return win_text::Widen(utf8);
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

std::string LastSystemError() {
  return win_text::LastErrorText();
}

namespace {

// A handle on the input when it is a file on disk; null and the reason otherwise. A pipe,
// a device or the console under the input's name is refused before anything is read.
HANDLE OpenInputHandle(const std::string& path, std::string& refusal) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    refusal = "a folder, not a file";
    return nullptr;
  }
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    refusal = LastSystemError();
    return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    refusal = "not a regular file";
    return nullptr;
  }
  return h;
}

// The input as libtiff reads it through the read-ahead window: a handle, closed with it.
class InputSource : public ByteSource {
 public:
  InputSource(HANDLE h, uint64_t size) : h_(h), size_(size) {}
  ~InputSource() override { CloseHandle(h_); }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    return win_text::TransferWholeAt(ReadFile, h_, static_cast<unsigned char*>(data), len, offset);
  }

 private:
  HANDLE h_;
  uint64_t size_;
};

}  // namespace

std::FILE* OpenInput(const std::string& path, std::string& refusal) {
  HANDLE h = OpenInputHandle(path, refusal);
  if (!h) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDONLY);
  if (fd < 0) {
    CloseHandle(h);
    refusal = "cannot read";
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "rb");
  if (!f) {
    _close(fd);
    refusal = "cannot read";
  }
  return f;
}

TIFF* OpenTiffFile(const std::string& path, const char* mode, TIFFOpenOptions* options,
                   std::string& refusal) {
  HANDLE h = OpenInputHandle(path, refusal);
  if (!h) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    refusal = LastSystemError();
    CloseHandle(h);
    return nullptr;
  }
  return OpenWithReadAhead(std::make_unique<InputSource>(h, static_cast<uint64_t>(size.QuadPart)),
                           path, mode, options);
}

ScratchFile::ScratchFile(const std::string& folder) {
  // Removed by the system when the last handle closes, also when the program ends abruptly.
  const std::string name = joinPath(folder, ".page2jpeg-spill-" + uniqueSuffix());
  HANDLE h = CreateFileW(
      widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw ConvertError("cannot create a spill file in " + folder + ": " + LastSystemError());
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(h);
    throw ConvertError("cannot create a spill file in " + folder);
  }
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) _close(fd_);
}

bool ScratchFile::WriteAt(const uint8_t* data, size_t len, uint64_t offset) {
  return win_text::TransferWholeAt(WriteFile, handleOf(fd_), data, len, offset);
}

bool ScratchFile::ReadAt(uint8_t* data, size_t len, uint64_t offset) const {
  return win_text::TransferWholeAt(ReadFile, handleOf(fd_), data, len, offset);
}

LargeBuffer::LargeBuffer(size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
  data_ =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!data_) throw std::bad_alloc();
}

LargeBuffer::~LargeBuffer() {
  VirtualFree(data_, 0, MEM_RELEASE);
}

PendingOutput::PendingOutput(const std::string& folder, const std::string& outputName) {
  if (!file_replace_.Open(joinPath(folder, outputName), durable::NewFileMode())) {
    SetLastError(static_cast<DWORD>(file_replace_.error()));
    throw ConvertError("cannot create a file in " + folder + ": " + LastSystemError());
  }
  // The stream has a handle of its own: closing it leaves the file open for the flush
  // to the disk before the move.
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(file_replace_.Native()), process, &own, 0,
                       FALSE, DUPLICATE_SAME_ACCESS))
    throw ConvertError("cannot write the output: " + LastSystemError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_BINARY | _O_WRONLY);
  file_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file_) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(own);
    throw ConvertError("cannot write the output");
  }
  GiveBuffer();
}

void PendingOutput::SetSystemError(int error) {
  SetLastError(static_cast<DWORD>(error));
}

}  // namespace pelloran::page2jpeg
