// Tool batches on POSIX systems are read by the program's own batch runner, which
// takes their lines as the locale's text: the run folder is named as it is.
#include "os/batch_text.h"

#include "os/fs.h"

namespace pelloran {

QString RunFolderBaseForm(const QString& temporaryFolder, int, int) {
  return temporaryFolder;
}

QString BatchFormOfFolder(const QString& runFolder, const QString&, int) {
  return runFolder;
}

void WriteBatchFile(const QString& text, const QString& path) {
  RewriteTextFile(text, path);  // the same few batches are written for every page
}

}  // namespace pelloran
