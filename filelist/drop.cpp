#include "filelist/drop.h"
#include "os/paths.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

namespace pelloran {

bool OffersFileList(const QMimeData& data) {
  if (!data.hasUrls()) return false;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) return true;
  return false;
}

QStringList DroppedLocalFiles(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls())
    // The platform's own form of the path (backslashes on Windows), as every
    // other path of the program.
    if (url.isLocalFile()) paths << ToPlatformPath(url.toLocalFile());
  return paths;
}

}  // namespace pelloran
