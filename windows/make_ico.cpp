// Writes the application icon as a Windows icon file for the programs' resources,
// drawn by the same code as the window icon:
//   make_ico <file.ico>
// Every image is stored as PNG, which icon files hold since Windows Vista.
#include "ui/app_icon.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QtEndian>

#include <cstdio>

namespace {

void Append16(QByteArray& out, quint16 value) {
  value = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&value), 2);
}

void Append32(QByteArray& out, quint32 value) {
  value = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_ico <file.ico>\n");
    return 2;
  }
  // The sizes Explorer, the taskbar and the Start menu ask for.
  const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
  QList<QByteArray> images;
  for (int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!pelloran::DrawApplicationIcon(size).save(&buffer, "PNG")) {
      std::fprintf(stderr, "make_ico: the %d-pixel image cannot be made\n", size);
      return 1;
    }
    images << png;
  }
  // The icon directory, one entry per image, then the images.
  QByteArray ico;
  Append16(ico, 0);  // reserved
  Append16(ico, 1);  // an icon
  Append16(ico, static_cast<quint16>(images.size()));
  quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
  for (qsizetype i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    ico.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 means 256
    ico.append(static_cast<char>(size >= 256 ? 0 : size));
    ico.append('\0');   // no palette
    ico.append('\0');   // reserved
    Append16(ico, 1);   // planes
    Append16(ico, 32);  // bits per pixel
    Append32(ico, static_cast<quint32>(images[i].size()));
    Append32(ico, offset);
    offset += static_cast<quint32>(images[i].size());
  }
  for (const QByteArray& png : images) ico += png;
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ico) != ico.size() ||
      !file.flush()) {
    std::fprintf(stderr, "make_ico: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
