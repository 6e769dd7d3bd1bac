// Where things are on Windows: the temporary folder, the program folder and the desktop
// folder, from the environment and the shell.
#include "os/paths.h"

#include "os/errors.h"
#include "os/win/win32.h"

#include <shlobj.h>

#include <vector>

namespace pelloran {
namespace {

// A folder path as the program passes it on: without a final separator except at a
// drive root ("C:\").
QString WithoutTrailingSeparator(QString folder) {
  while (folder.size() > 3 && folder.endsWith(kSeparator)) folder.chop(1);
  if (folder.size() == 2 && folder[1] == u':') folder += kSeparator;
  return folder;
}

QString EnvironmentValue(const wchar_t* name) {
  DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return QString();
  std::vector<wchar_t> buffer(needed);
  DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), needed);
  return n && n < needed ? win::FromWide(buffer.data(), n) : QString();
}

}  // namespace

QString ToPlatformPath(const QString& typed) {
  if (typed.isEmpty()) return typed;
  QString path = typed;
  path.replace(u'/', u'\\');
  const bool driveAbsolute = path.size() >= 3 && path[1] == u':' && path[2] == u'\\';
  if (driveAbsolute || path.startsWith(QStringLiteral("\\\\"))) return path;
  // Relative to the working folder, to a drive's current folder or to the current
  // drive's root: the system knows those folders.
  std::wstring wide = win::Wide(path);
  DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::vector<wchar_t> buffer(needed);
  DWORD n = ::GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  return n && n < needed ? win::FromWide(buffer.data(), n) : path;
}

QString CurrentFolder() {
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return QString();
  std::vector<wchar_t> buffer(needed);
  DWORD n = ::GetCurrentDirectoryW(needed, buffer.data());
  return n && n < needed ? win::FromWide(buffer.data(), n) : QString();
}

QString PrivateTempFolderIn(const QString& base) {
  // The user's temporary folder is the user's own already; the program keeps its files
  // in a folder of its own inside it.
  QString folder = JoinPath(base, QStringLiteral("pelloran"));
  if (::CreateDirectoryW(win::Wide(folder).c_str(), nullptr) ||
      ::GetLastError() == ERROR_ALREADY_EXISTS) {
    DWORD attrs = ::GetFileAttributesW(win::Wide(folder).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      return folder;
  }
  throw Failure(QStringLiteral("No private temporary folder can be created in ") + base);
}

QString TempFolder() {
  QString temp = EnvironmentValue(L"TEMP");
  if (!temp.isEmpty()) return temp;
  // Without TEMP the tools would otherwise land in the current drive's root folder: use
  // the system's temporary path (TMP, USERPROFILE, the Windows folder) instead.
  static const QString fallback = [] {
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    QString base = n && n <= MAX_PATH ? WithoutTrailingSeparator(win::FromWide(buffer, n))
                                      : QStringLiteral("C:\\");
    return PrivateTempFolderIn(base);
  }();
  return fallback;
}

QString ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return QString();
    if (n < buffer.size()) {
      QString exe = win::FromWide(buffer.data(), n);
      return WithoutTrailingSeparator(exe.left(exe.lastIndexOf(kSeparator) + 1));
    }
    buffer.resize(buffer.size() * 2);
  }
}

QString DesktopFolder() {
  // The shell's special folder 0, the desktop, as a file-system path.
  QString desktop;
  LPITEMIDLIST item = nullptr;
  if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &item)) && item) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (::SHGetPathFromIDListW(item, buffer)) desktop = win::FromWide(buffer);
    ::CoTaskMemFree(item);
  }
  if (!desktop.isEmpty()) return WithoutTrailingSeparator(desktop);
  // No desktop folder: the user's profile folder stands in.
  QString profile = EnvironmentValue(L"USERPROFILE");
  return profile.isEmpty() ? QStringLiteral("C:\\") : WithoutTrailingSeparator(profile);
}

}  // namespace pelloran
