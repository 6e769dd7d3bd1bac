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

struct ActiveSlot {
  std::atomic<bool> used{false};
  wchar_t path[32768];
};
ActiveSlot g_active[8];

int Register(const std::wstring& path) {
  if (path.size() >= 32768) return -1;
  for (int i = 0; i < 8; ++i) {
    if (g_active[i].used.load()) continue;
    std::wmemcpy(g_active[i].path, path.c_str(), path.size() + 1);
    bool expected = false;
    if (g_active[i].used.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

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
  slot_ = Register(win::Wide(path_));
}

RunFolder::~RunFolder() {
  RemoveTree(win::Wide(path_), 0);
  if (slot_ >= 0) g_active[slot_].used.store(false);
}

void RemoveActiveRunFolders() {
  for (ActiveSlot& slot : g_active)
    if (slot.used.load()) RemoveTree(slot.path, 0);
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

}  // namespace pelloran
