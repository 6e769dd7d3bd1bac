#include "ui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelloran {

void PaintApplicationIcon(QPainter& p, double size) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);  // drawn on a 256 grid

  // The page, with its top-right corner folded over.
  const QRectF page(40, 16, 176, 224);
  const double fold = 48;
  QPainterPath sheet;
  sheet.moveTo(page.left(), page.top());
  sheet.lineTo(page.right() - fold, page.top());
  sheet.lineTo(page.right(), page.top() + fold);
  sheet.lineTo(page.right(), page.bottom());
  sheet.lineTo(page.left(), page.bottom());
  sheet.closeSubpath();

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 50));
  p.drawPath(sheet.translated(6, 8));  // shadow
  p.setBrush(QColor(250, 250, 247));
  p.drawPath(sheet);

  // Lines of text on the upper part of the page.
  p.setBrush(QColor(150, 160, 175));
  for (int row = 0; row < 4; ++row) {
    double width = row == 3 ? 70 : (row == 0 ? 96 : 120);
    p.drawRoundedRect(QRectF(64, 48 + row * 22, width, 10), 5, 5);
  }

  // Below a diagonal, the page has become a photograph: sky, sun and hills.
  QPainterPath photoArea;
  photoArea.moveTo(page.left(), page.bottom() - 40);
  photoArea.lineTo(page.right(), page.top() + 92);
  photoArea.lineTo(page.right(), page.bottom());
  photoArea.lineTo(page.left(), page.bottom());
  photoArea.closeSubpath();
  // Every shape of the photograph is cut to it as a path (no clipping), so the same
  // drawing also comes out as plain SVG shapes.
  QPainterPath photo = photoArea.intersected(sheet);
  QLinearGradient sky(0, page.top() + 90, 0, page.bottom());
  sky.setColorAt(0, QColor(64, 156, 230));
  sky.setColorAt(1, QColor(170, 215, 245));
  p.setBrush(sky);
  p.drawPath(photo);
  QPainterPath sun;
  sun.addEllipse(QPointF(172, 144), 18, 18);
  p.setBrush(QColor(255, 205, 60));
  p.drawPath(sun.intersected(photo));
  QPainterPath far;
  far.moveTo(40, 230);
  far.cubicTo(90, 150, 130, 170, 170, 200);
  far.cubicTo(190, 185, 205, 175, 220, 180);
  far.lineTo(220, 240);
  far.lineTo(40, 240);
  far.closeSubpath();
  p.setBrush(QColor(46, 139, 87));
  p.drawPath(far.intersected(photo));
  QPainterPath near;
  near.moveTo(40, 240);
  near.cubicTo(100, 200, 150, 215, 220, 205);
  near.lineTo(220, 240);
  near.closeSubpath();
  p.setBrush(QColor(30, 105, 60));
  p.drawPath(near.intersected(photo));

  // The folded corner and the page's outline.
  QPainterPath corner;
  corner.moveTo(page.right() - fold, page.top());
  corner.lineTo(page.right() - fold, page.top() + fold);
  corner.lineTo(page.right(), page.top() + fold);
  corner.closeSubpath();
  p.setBrush(QColor(214, 220, 228));
  p.drawPath(corner);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(70, 80, 95), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(sheet);
  p.drawLine(QPointF(page.right() - fold, page.top()),
             QPointF(page.right() - fold, page.top() + fold));
  p.drawLine(QPointF(page.right() - fold, page.top() + fold),
             QPointF(page.right(), page.top() + fold));

  // A small arrow along the diagonal: the page turns into the picture.
  p.setPen(QPen(QColor(230, 90, 30), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(70, 170), QPointF(112, 128));
  p.drawLine(QPointF(112, 128), QPointF(84, 128));
  p.drawLine(QPointF(112, 128), QPointF(112, 156));
  p.restore();
}

QImage DrawApplicationIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintApplicationIcon(p, size);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QImage> ApplicationIconImages() {
  std::vector<QImage> images;
  // The smallest image has no alpha channel: it is drawn over a white tile.
  QImage small(32, 32, QImage::Format_RGB888);
  small.fill(Qt::white);
  {
    QPainter p(&small);
    p.drawImage(0, 0, DrawApplicationIcon(32));
  }
  images.push_back(small);
  for (int size : {48, 128, 256}) images.push_back(DrawApplicationIcon(size));
  return images;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const QImage& image : ApplicationIconImages()) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

}  // namespace pelloran
