/*
 * Reads the one-line status file the converter leaves beside a JPEG into a PageStatus, then
 * deletes it, so that each status is taken only once.
 */
#include "convert/page_status.h"

#include "os/fs.h"

#include <QFile>

namespace pelloran {

PageStatus TakePageStatus(const QString& jpegPath) {
  QString path = jpegPath;
  if (path.endsWith(QStringLiteral(".jpg"))) path.chop(4);
  path += QStringLiteral(".status");
  QFile file;
  PageStatus status;
  if (!OpenFile(file, path, QIODevice::ReadOnly)) return status;
  // One line; a reason longer than this says nothing more to a user.
  const QString line = QString::fromUtf8(file.read(4096)).section(u'\n', 0, 0).trimmed();
  file.close();
  DeleteFileQuietly(path);
  if (line.startsWith(QStringLiteral("failed "))) {
    status.kind = PageStatus::Kind::kFailed;
    status.reason = line.mid(7);
  } else if (line.startsWith(QStringLiteral("damaged "))) {
    bool ok = false;
    const int row = line.section(u' ', 1, 1).toInt(&ok);
    // A "damaged" line whose second word is not a positive number, such as "damaged 0 ...", leaves
    // the status kNone.
    if (ok && row > 0) {
      status.kind = PageStatus::Kind::kDamaged;
      status.fromRow = row;
      status.reason = line.section(u' ', 2);
    }
  }
  return status;
}

}  // namespace pelloran
