// The icon theme's files are the window icon's drawing: every PNG at its size, and the
// scalable SVG showing the same picture.
#include "ui/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelloran::testing {
namespace {

const QString kIcons = QStringLiteral(ICONS_DIR);
const QString kName = QStringLiteral("example.quillmere.Pelloran");

// The mean difference per channel of two images of one size, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
    }
  }
  return sum / (4.0 * x.width() * x.height());
}

TEST(ThemeIcons, EveryPngIsTheDrawingAtItsSize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QImage png(QStringLiteral("%1/%2x%2/apps/%3.png").arg(kIcons).arg(size).arg(kName));
    ASSERT_FALSE(png.isNull()) << size;
    EXPECT_EQ(png.size(), QSize(size, size));
    EXPECT_TRUE(png.hasAlphaChannel()) << size;
    EXPECT_LT(MeanDifference(png, DrawApplicationIcon(size)), 0.5) << size;
  }
}

TEST(ThemeIcons, TheScalableIconShowsTheSamePicture) {
  QSvgRenderer svg(QStringLiteral("%1/scalable/apps/%2.svg").arg(kIcons, kName));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 256, 256));
  QImage rendered(128, 128, QImage::Format_ARGB32_Premultiplied);
  rendered.fill(Qt::transparent);
  QPainter painter(&rendered);
  svg.render(&painter);
  painter.end();
  const QImage drawn = DrawApplicationIcon(128);
  // Antialiasing may differ along edges; a missing shape, colour or gradient would not.
  EXPECT_LT(MeanDifference(rendered, drawn), 4.0);
  // And it is a picture at all: an empty or black image is far off.
  QImage empty(128, 128, QImage::Format_ARGB32);
  empty.fill(Qt::transparent);
  EXPECT_GT(MeanDifference(empty, drawn), 40.0);
}

}  // namespace
}  // namespace pelloran::testing
