// Run folders on Windows: a fresh folder in the per-user temporary folder, removed
// with everything in it when the run ends, when the console program is stopped
// (Ctrl+C, closing the console, logging off) and at once when the program ends.
#include "os/run_folder.h"

#include "os/errors.h"
#include "os/paths.h"
#include "os/win/win32.h"

#include <QList>

#include <atomic>
#include <cwchar>

namespace pelloran {
namespace {

// Removes a folder's content, then the folder. Links (symbolic links, junctions) are
// removed themselves, never followed.
bool RemoveTree(const std::wstring& folder, int depth) {
  bool ok = true;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
        continue;
      std::wstring path = folder + L"\\" + data.cFileName;
      DWORD attrs = data.dwFileAttributes;
      if (attrs & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
      if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        ok &= (attrs & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) != 0
                                                 : ::DeleteFileW(path.c_str()) != 0;
      } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        ok &= depth < 32 && RemoveTree(path, depth + 1);
      } else {
        ok &= ::DeleteFileW(path.c_str()) != 0;
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  if (!::RemoveDirectoryW(folder.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND &&
      ::GetLastError() != ERROR_PATH_NOT_FOUND)
    ok = false;
  return ok;
}

// The run folders in use, read by the console handler's thread. A slot is claimed
// before its path is written and marked ready only after.
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };
struct ActiveSlot {
  std::atomic<int> state{kFree};
  // The lock file's handle, closed before the folder can go.
  std::atomic<std::intptr_t> lock{-1};
  wchar_t path[32768];
};
ActiveSlot g_active[8];

int Register(const std::wstring& path, std::intptr_t lock) {
  if (path.size() >= 32768) return -1;
  for (int i = 0; i < 8; ++i) {
    int expected = kFree;
    if (!g_active[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    std::wmemcpy(g_active[i].path, path.c_str(), path.size() + 1);
    g_active[i].lock.store(lock);
    g_active[i].state.store(kReady);
    return i;
  }
  return -1;
}

// The file a running run holds open without letting it be deleted: while it cannot be
// deleted, the run goes on. The system closes the handle however the process ends.
constexpr wchar_t kRunLockName[] = L"vexamoor_run.lock";

BOOL WINAPI OnConsoleEnd(DWORD) {
  RemoveActiveRunFolders();
  return FALSE;  // the program ends as it would have
}

bool IsRealFolder(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

RunFolder::RunFolder(const QString& base) {
  if (!base.isEmpty()) {
    QString stem = WithTrailingSeparator(base) + kRunFolderPrefix +
                   QString::number(::GetCurrentProcessId()) + u'-';
    for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
      LARGE_INTEGER now;
      ::QueryPerformanceCounter(&now);
      QString candidate =
          stem +
          QString::number(static_cast<quint64>(now.QuadPart) * 2654435761u + attempt, 36).right(6);
      if (::CreateDirectoryW(win::Wide(candidate).c_str(), nullptr))
        path_ = candidate;
      else if (::GetLastError() != ERROR_ALREADY_EXISTS)
        break;
    }
  }
  if (path_.isEmpty()) {
    throw Failure(QStringLiteral("No folder for the conversion can be made in the temporary "
                                 "folder: ") +
                  (base.isEmpty() ? QStringLiteral("(none)") : base));
  }
  HANDLE lock = ::CreateFileW((win::Wide(path_) + L"\\" + kRunLockName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock != INVALID_HANDLE_VALUE) lock_ = reinterpret_cast<std::intptr_t>(lock);
  slot_ = Register(win::Wide(path_), lock_);
}

RunFolder::~RunFolder() {
  std::intptr_t lock = slot_ >= 0 ? g_active[slot_].lock.exchange(-1) : lock_;
  if (lock != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock));
  RemoveTree(win::Wide(path_), 0);
  if (slot_ >= 0) g_active[slot_].state.store(kFree);
}

// Windows ends a tool with its console's events itself.
void TrackToolProcess(std::intptr_t) {}
void ForgetToolProcess(std::intptr_t) {}

void RemoveActiveRunFolders() {
  for (ActiveSlot& slot : g_active) {
    if (slot.state.load() != kReady) continue;
    std::intptr_t lock = slot.lock.exchange(-1);
    if (lock != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock));
    RemoveTree(slot.path, 0);
  }
}

void RemoveRunFoldersOnSignals() {
  ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}

int RemoveAbandonedRunFolders(const QString& base) {
  if (base.isEmpty()) return 0;
  QList<QString> abandoned;
  WIN32_FIND_DATAW data;
  std::wstring pattern = win::Wide(WithTrailingSeparator(base) + kRunFolderPrefix) + L"*";
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    QString name = win::FromWide(data.cFileName);
    if (!IsRealFolder(data.dwFileAttributes)) continue;
    QString rest = name.mid(kRunFolderPrefix.size());
    bool isNumber = false;
    DWORD pid = rest.section(u'-', 0, 0).toULong(&isNumber);
    if (!isNumber || pid == 0 || pid == ::GetCurrentProcessId()) continue;
    std::wstring lock = win::Wide(WithTrailingSeparator(base) + name) + L"\\" + kRunLockName;
    if (::GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The lock file tells, whatever process has the number now: held open, it cannot
      // be deleted.
      if (::DeleteFileW(lock.c_str())) abandoned << WithTrailingSeparator(base) + name;
      continue;
    }
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
      bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      ::CloseHandle(process);
      if (running) continue;
    } else if (::GetLastError() == ERROR_ACCESS_DENIED) {
      continue;  // someone else's process
    }
    abandoned << WithTrailingSeparator(base) + name;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  int removed = 0;
  for (const QString& folder : abandoned)
    if (RemoveTree(win::Wide(folder), 0)) ++removed;
  return removed;
}

QString RunFolderBase() {
  return TempFolder();
}

bool FolderAllowsPrograms(const QString&) {
  return true;
}

}  // namespace pelloran
