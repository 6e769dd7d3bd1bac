#pragma once

#include <QStringList>

class QMimeData;

namespace pelloran {

// True when dragged data offers a file list: URLs of local files.
bool OffersFileList(const QMimeData& data);

// The local paths of a dragged file list, in the drag source's order.
QStringList DroppedLocalFiles(const QMimeData& data);

}  // namespace pelloran
