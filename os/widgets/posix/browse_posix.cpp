// The folder dialog on POSIX desktops: Qt's, which hands over to the desktop's own
// where there is one.
#include "os/widgets/window_helpers.h"

#include <QFileDialog>

namespace pelloran {

QString QtDialogs::BrowseForFolder(quintptr, const QString& prompt) {
  return QFileDialog::getExistingDirectory(parent_, prompt);
}

}  // namespace pelloran
