#pragma once

#include "filelist/pointer_value.h"
#include "filelist/source_list.h"
#include "os/dialogs.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/settings.h"
#include "os/shell.h"

#include <QString>
#include <QStringList>

namespace pelloran {

// Everything the list handlers work with.
struct FileListContext {
  SourceList& list;
  MessageBoxes& boxes;
  Dialogs& dialogs;
  SettingsStore& settings;
  ShellService& shell;
  EventPump& pump;
  PointerValue& pointer;
  QString programFolder;  // the folder of the program (Samples lies there)
  quintptr owner = 0;     // the main window, as owner of dialogs
};

// The handlers that fill and empty the source list. While a conversion run is in
// progress they change nothing.
class FileListHandlers {
 public:
  explicit FileListHandlers(FileListContext context);

  void onAddFiles();     // "Add TIFF File(s)"
  void onAddFolder();    // "Add All TIFF File(s) In Folder"
  void onClearList();    // "Clear List"
  void onLoadSamples();  // "Load Sample/Example Files"
  void onListKeyDown(int keyCode, int shift);
  void onListDoubleClick();
  // Drag over the list: true when the dragged data offers a file list (local
  // files), so the drop is allowed.
  bool acceptsDrop(bool offersFileList) const;
  // Drop on the list: the dragged file list, in its order.
  void onFilesDropped(const QStringList& paths);

 private:
  FileListContext c_;
  // Folder scans of this window that are running; a scan started while another one
  // yields leaves the busy pointer to the outer one.
  int scansRunning_ = 0;
};

// Appends to folders (each entry ends with the separator) every subfolder below
// them, breadth-first by level; hidden folders are not entered. Hands window events
// on while it works.
void CollectSubfolders(QStringList& folders, bool recurse, EventPump& pump);

}  // namespace pelloran
