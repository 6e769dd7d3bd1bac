#include "app/hand_cursor.h"

#include "os/errors.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace pelloran {
namespace {

int Word(const QByteArray& bytes, int at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;

}  // namespace

QPoint CursorFileHotspot(const QByteArray& bytes) {
  // ICONDIR: reserved 0, type (1 icon, 2 cursor), count; then the first ICONDIRENTRY,
  // whose planes and bit-count words hold the hotspot in a cursor file.
  if (bytes.size() < kDirectorySize + kEntrySize || Word(bytes, 0) != 0 || Word(bytes, 4) == 0)
    throw Failure(QStringLiteral("Invalid picture"));
  int type = Word(bytes, 2);
  if (type == 1) return QPoint(0, 0);
  if (type != 2) throw Failure(QStringLiteral("Invalid picture"));
  return QPoint(Word(bytes, kDirectorySize + 4), Word(bytes, kDirectorySize + 6));
}

QCursor LoadCursorFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("File not found: ") + path);
  QByteArray bytes = file.readAll();
  QPoint hotspot = CursorFileHotspot(bytes);
  int entryWidth = static_cast<unsigned char>(bytes[kDirectorySize]);
  if (entryWidth == 0) entryWidth = 256;

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QImage image = reader.read();
  if (image.isNull()) throw Failure(QStringLiteral("Invalid picture"));
  // Should the reader hand back another size than the entry names, the hotspot follows.
  if (image.width() != entryWidth && entryWidth > 0) {
    hotspot =
        QPoint(hotspot.x() * image.width() / entryWidth, hotspot.y() * image.height() / entryWidth);
  }
  hotspot.setX(std::min(hotspot.x(), image.width() - 1));
  hotspot.setY(std::min(hotspot.y(), image.height() - 1));
  return QCursor(QPixmap::fromImage(image), hotspot.x(), hotspot.y());
}

}  // namespace pelloran
