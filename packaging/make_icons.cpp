// Writes the application icon as PNG files for the desktop's icon theme, drawn by the
// same code as the window icon:
//   make_icons <folder> <name>   writes <folder>/<n>x<n>/apps/<name>.png for each size
#include "ui/app_icon.h"

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icons <folder> <name>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (const QImage& image : pelloran::ApplicationIconImages()) {
    const int size = image.width();
    // The theme's icons all have an alpha channel; the window icon's smallest image is
    // drawn over a white tile, so draw that size again on a clear one.
    const QImage icon = image.hasAlphaChannel() ? image : pelloran::DrawApplicationIcon(size);
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    if (!QDir().mkpath(dir) || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
