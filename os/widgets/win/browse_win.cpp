// The folder dialog on Windows: the shell's browse-for-folder. It starts at the top of
// the shell's namespace and lets only file-system folders be chosen; a drive root
// comes back with its separator (C:\), any other folder without one.
#include "os/widgets/window_helpers.h"

#include "os/win/win32.h"

#include <QWidget>

#include <shlobj.h>

namespace pelloran {

QString QtDialogs::BrowseForFolder(quintptr owner, const QString& prompt) {
  std::wstring title = win::Wide(prompt);
  BROWSEINFOW request = {};
  request.hwndOwner = owner     ? reinterpret_cast<HWND>(owner)
                      : parent_ ? reinterpret_cast<HWND>(parent_->window()->winId())
                                : nullptr;
  request.lpszTitle = title.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST item = ::SHBrowseForFolderW(&request);
  if (!item) return QString();
  wchar_t buffer[MAX_PATH + 1] = {};
  QString folder;
  if (::SHGetPathFromIDListW(item, buffer)) folder = win::FromWide(buffer);
  ::CoTaskMemFree(item);
  return folder;
}

}  // namespace pelloran
