#include "filelist/drop.h"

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
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace pelloran
