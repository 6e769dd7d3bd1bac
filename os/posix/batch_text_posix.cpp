// Tool batches on POSIX systems are read by the program's own batch runner, which
// takes their lines as the locale's text: the run folder is named as it is.
#include "os/batch_text.h"

#include "os/fs.h"

namespace pelloran {

QString BatchFormOfFolder(const QString& runFolder, const QString&) {
  return runFolder;
}

void WriteBatchFile(const QString& text, const QString& path) {
  RewriteTextFile(text, path);  // the same few batches are written for every page
}

}  // namespace pelloran
