// Durable replacement on Windows. Paths are UTF-8 and reach the system through the
// wide-character calls. A partial file is held open without FILE_SHARE_DELETE while
// it is written, so one that can be deleted is no longer written by anyone.
#include "common/durable_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pelloran::durable {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first measures, the second fills. A failed
// measurement (n not above 0) gives an empty string, not an error.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Splits at the last slash of either kind; a bare name gives ".". For "C:\a.txt" the slash is at
// 2, so "C:\" is kept, the drive root and not the drive-relative "C:".
std::wstring FolderOf(const std::wstring& path) {
  std::wstring::size_type at = path.find_last_of(L"\\/");
  if (at == std::wstring::npos) return L".";
  if (at == 2 && path.size() > 1 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, at);
}

// Adds a separator only when the folder lacks one, so "C:\" and "x" give "C:\x".
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
  return folder + L"\\" + name;
}

// file_ keeps the handle as an integer, with -1 meaning none is open.
HANDLE AsHandle(std::intptr_t file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

// True only when the variable is set to exactly "1".
bool WritingScratchFiles() {
  const char* value = std::getenv(kScratchVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

unsigned NewFileMode() {
  return 0666u;
}

// Always returns -1 with errno set to ENOSYS, whatever the arguments.
int OpenRegularForReading(const char*, bool) {
  errno = ENOSYS;
  return -1;
}

DurableFile::~DurableFile() {
  Discard();
}

// Both fields are reset, so repeated calls are harmless. Commit clears temp_ after a successful
// move, so the delivered file is not deleted here.
void DurableFile::Discard() {
  if (file_ != -1) ::CloseHandle(AsHandle(file_));
  file_ = -1;
  if (!temp_.empty()) ::DeleteFileW(Wide(temp_).c_str());
  temp_.clear();
}

bool DurableFile::Open(const std::string& target, unsigned mode) {
  Discard();
  target_ = target;
  mode_ = mode;
  // Shared by every DurableFile in the process; being atomic, two opens in the same tick still get
  // different names.
  static std::atomic<unsigned> counter{0};
  std::wstring folder = FolderOf(Wide(target));
  // Only a name collision (ERROR_FILE_EXISTS) leads to another try; any other error ends the loop
  // at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = std::wstring(kPartialPrefix, kPartialPrefix + sizeof kPartialPrefix - 1) +
                        std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) +
                        L".part";
    std::wstring path = Join(folder, name);
    // CREATE_NEW never opens an existing file. Sharing read access only blocks writes and deletes
    // by others while the handle is held. The file stays hidden until Commit.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(h);
      // With -1 as the length, the count includes the terminator, so n - 1 characters are kept.
      int n = ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
      temp_.assign(static_cast<size_t>(n > 1 ? n - 1 : 0), '\0');
      if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, temp_.data(), n, nullptr, nullptr);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // After 100 collisions this is ERROR_FILE_EXISTS.
  error_ = static_cast<int>(::GetLastError());
  return false;
}

bool DurableFile::Write(const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    // Each call writes at most 2^30 bytes, so the length fits a DWORD. A 3 GiB buffer takes at
    // least three calls.
    DWORD chunk = static_cast<DWORD>(len > (1u << 30) ? (1u << 30) : len);
    DWORD n = 0;
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (!::WriteFile(AsHandle(file_), p, chunk, &n, nullptr) || n == 0) {
      error_ = static_cast<int>(::GetLastError());
      return false;
    }
    p += n;
    len -= n;
  }
  return true;
}

bool DurableFile::Commit(bool replace) {
  if (file_ == -1 || temp_.empty()) {
    error_ = ERROR_INVALID_HANDLE;
    return false;
  }
  DWORD err = 0;
  // Only the first error is kept. Later steps are skipped or leave err unchanged.
  if (flush_ && !::FlushFileBuffers(AsHandle(file_))) err = ::GetLastError();
  if (!::CloseHandle(AsHandle(file_)) && !err) err = ::GetLastError();
  file_ = -1;
  std::wstring from = Wide(temp_), to = Wide(target_);
  // Clears the hidden attribute before the rename, so the delivered file is visible. A failure
  // here is ignored.
  if (!err) ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
  // MoveFileEx replaces the entry of that name itself, a link included.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail.
  if (!err && !::MoveFileExW(from.c_str(), to.c_str(), flags)) err = ::GetLastError();
  // On any failure temp_ is left set, so the Discard below deletes the partial.
  if (!err) temp_.clear();
  error_ = static_cast<int>(err);
  Discard();
  return err == 0;
}

// Returns how many partials were deleted, 0 when none match or the folder cannot be listed.
int RemoveStalePartials(const std::string& folder) {
  std::wstring base = Wide(folder);
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(Join(base, L".pelloran-*.part").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    // Skips folders and reparse points, so only plain files are deleted.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    // One that a running process writes cannot be deleted (a sharing violation).
    if (::DeleteFileW(Join(base, data.cFileName).c_str())) ++removed;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return removed;
}

void RemovePartialsInProgress() {
  // The handle is held without FILE_SHARE_DELETE until the program ends: the next
  // delivery into the folder removes what is left (RemoveStalePartials).
}

}  // namespace pelloran::durable
