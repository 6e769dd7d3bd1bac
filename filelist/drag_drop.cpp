// Dragging files and folders from the file manager onto the source list.
#include "filelist/file_list.h"
#include "filelist/list_guard.h"
#include "os/fs.h"
#include "os/paths.h"

namespace pelloran {

using filelist_detail::Quietly;

bool FileListHandlers::acceptsDrop(bool offersFileList) const {
  // Only a file list can be dropped; with it the drop effect stays as it came.
  return offersFileList;
}

void FileListHandlers::onFilesDropped(const QStringList& paths) {
  if (filelist_detail::ListLocked(c_.list)) return;
  // Our own copy: the scans below hand window events on, and whatever gave us the
  // list may change meanwhile.
  const QStringList dropped = paths;

  // The drag handlers report nothing: a step that fails is passed over and the drop
  // goes on with the next one.
  for (const QString& path : dropped) {
    // A visible folder is expanded; a file, a hidden folder or anything that cannot
    // be read is one row as given.
    bool isFolder = false;
    Quietly([&] {
      isFolder =
          !ListPathWithFolders(path).isEmpty() && (GetFileAttributes(path) & kAttrDirectory) != 0;
    });
    if (!isFolder) {
      Quietly([&] { c_.list.Add(path); });
      continue;
    }

    QStringList folders{WithTrailingSeparator(path)};
    Quietly([&] { CollectSubfolders(folders, true, c_.pump); });
    // As in the folder scan: events go on while the files are listed, and the rows
    // of one folder tree are appended together.
    QStringList rows;
    for (const QString& entry : folders) {
      Quietly([&] { c_.pump.ProcessEvents(); });
      const QString folder = entry.left(entry.size() - 1);
      FileList names;
      Quietly([&] { names = ListFolderFiles(folder, QStringLiteral("*.*")); });
      for (int i = 1; i <= names.UpperBound(); ++i) {
        if (!names[i].startsWith(u'~')) rows.append(folder + kSeparator + names[i]);
      }
    }
    for (const QString& row : rows) Quietly([&] { c_.list.Add(row); });
  }
}

}  // namespace pelloran
