// Writes the application icon for the desktop's icon theme, drawn by the same code as
// the window icon:
//   make_icons <folder> <name> <size>...
// writes <folder>/<n>x<n>/apps/<name>.png for each size and the scalable
// <folder>/scalable/apps/<name>.svg.
#include "ui/app_icon.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool WriteSvg(const QString& file, const QString& name) {
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(QSize(256, 256));
  svg.setViewBox(QRect(0, 0, 256, 256));
  svg.setTitle(name);
  QPainter painter;
  if (!painter.begin(&svg)) return false;
  pelloran::PaintApplicationIcon(painter, 256);
  return painter.end();
}

}  // namespace

// Output goes to the `<n>x<n>/apps` and `scalable/apps` folders under the folder given. Usage
// errors end with status 2 before anything is written, and a failed write ends with 1. At least
// one size is required, so fewer than four arguments count as a usage error.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icons <folder> <name> <size>...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    bool number = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&number);
    // Each size must be a whole number from 1 to 1024. For example, "48" passes and becomes 48x48,
    // while "0", "2000" or "48px" stop the program.
    if (!number || size < 1 || size > 1024) {
      std::fprintf(stderr, "make_icons: not an icon size: %s\n", argv[i]);
      return 2;
    }
    // Both %2 take the size, so folder "icons" and size 48 give "icons/48x48/apps".
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    // The first size that cannot be written ends the run. PNGs of earlier sizes stay where they
    // were written.
    if (!QDir().mkpath(dir) || !pelloran::DrawApplicationIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  // The SVG comes only after every PNG was written. Its 256-unit view box matches the size handed
  // to PaintApplicationIcon in WriteSvg.
  const QString dir = folder + QStringLiteral("/scalable/apps");
  const QString file = QStringLiteral("%1/%2.svg").arg(dir, name);
  if (!QDir().mkpath(dir) || !WriteSvg(file, name)) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
    return 1;
  }
  return 0;
}
