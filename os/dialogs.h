#pragma once

#include <QString>
#include <QtGlobal>

namespace pelloran {

// What the file-open dialog is asked to show.
struct FileOpenRequest {
  QString fileName;
  int flags = 0;
  QString title;
  QString filter;  // "Description|pattern|" pairs
};

// The platform's file and folder dialogs.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen folder: the root with its separator, any other folder without one;
  // "" when cancelled.
  virtual QString BrowseForFolder(quintptr owner, const QString& prompt) = 0;
  // "" when cancelled; the full path for one file; for several, the folder and the
  // bare names separated by NUL characters (the folder ends with a separator only at
  // the root).
  virtual QString ShowOpen(const FileOpenRequest& request) = 0;
};

}  // namespace pelloran
