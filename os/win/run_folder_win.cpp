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
// removed themselves, never followed. An entry named `keep` (in this folder, not below)
// stays, and so does the folder then.
bool RemoveTree(const std::wstring& folder, int depth, const wchar_t* keep = nullptr) {
  bool ok = true;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0)
        continue;
      if (keep && _wcsicmp(data.cFileName, keep) == 0) continue;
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
  if (keep) return ok;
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

// Removes a run folder whose lock file is held through `lock` (or -1): everything else in
// it first, its second lane's folder too, while the lock still marks the folder as in use;
// then the lock, the lock file and the folder. When something in it cannot go yet (a tool
// still working there), the lock file stays, no longer held: the next start of the
// program or the driver sees the folder as left behind, whatever process has the
// number in its name by then.
void RemoveLockedTree(const wchar_t* folder, std::intptr_t lock) {
  std::wstring path(folder);
  const bool rest = RemoveTree(path, 0, kRunLockName);
  if (lock != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock));
  if (rest) RemoveTree(path, 0);
}

BOOL WINAPI OnConsoleEnd(DWORD) {
  RemoveActiveRunFolders();
  return FALSE;  // the program ends as it would have
}

bool MadeMoreThanAMinuteAgo(const FILETIME& made) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) {
    return (static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return ticks(made) != 0 && ticks(now) > ticks(made) &&
         ticks(now) - ticks(made) > 60ull * 10'000'000ull;  // 100 ns ticks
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
  if (lock == INVALID_HANDLE_VALUE) {
    // A run folder is never in use without its lock: another start would take it for
    // one left behind.
    ::RemoveDirectoryW(win::Wide(path_).c_str());
    throw Failure(QStringLiteral("No folder for the conversion can be made in the temporary "
                                 "folder: ") +
                  base);
  }
  lock_ = reinterpret_cast<std::intptr_t>(lock);
  slot_ = Register(win::Wide(path_), lock_);
}

RunFolder::~RunFolder() {
  std::intptr_t lock = slot_ >= 0 ? g_active[slot_].lock.exchange(-1) : lock_;
  RemoveLockedTree(win::Wide(path_).c_str(), lock);
  if (slot_ >= 0) g_active[slot_].state.store(kFree);
}

// Windows ends a tool with its console's events itself.
void TrackToolProcess(std::intptr_t) {}
void ForgetToolProcess(std::intptr_t) {}

void RemoveActiveRunFolders() {
  for (ActiveSlot& slot : g_active) {
    if (slot.state.load() != kReady) continue;
    RemoveLockedTree(slot.path, slot.lock.exchange(-1));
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
    if (!isNumber || pid == 0) continue;
    std::wstring lock = win::Wide(WithTrailingSeparator(base) + name) + L"\\" + kRunLockName;
    if (::GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The lock file tells, whatever process has the number now (this one included):
      // held open, it cannot be deleted.
      if (::DeleteFileW(lock.c_str())) abandoned << WithTrailingSeparator(base) + name;
      continue;
    }
    // No lock file: a run that has only just made its folder, or one whose removal ended
    // after its lock file went. The first has its lock file within moments.
    if (MadeMoreThanAMinuteAgo(data.ftCreationTime)) {
      abandoned << WithTrailingSeparator(base) + name;
      continue;
    }
    if (pid == ::GetCurrentProcessId()) continue;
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
