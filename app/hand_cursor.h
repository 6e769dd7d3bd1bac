#pragma once

#include <QByteArray>
#include <QCursor>
#include <QPoint>
#include <QString>

namespace pelloran {

// The hand pointer beside the program.
inline const QString kHandCursorFile = QStringLiteral("HAND-M.CUR");

// The hotspot that a Windows cursor file's first entry names (an icon file has none:
// its top-left corner). Raises a Failure for data that is no cursor or icon file.
QPoint CursorFileHotspot(const QByteArray& bytes);

// Loads a Windows cursor (.cur) file: the picture through Qt's reader, the hotspot from
// the file's header. Raises a Failure when the file cannot be read as a cursor.
QCursor LoadCursorFile(const QString& path);

}  // namespace pelloran
