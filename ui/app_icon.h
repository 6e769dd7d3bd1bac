#pragma once

#include <QIcon>
#include <QImage>

#include <vector>

class QPainter;

namespace pelloran {

// The application icon: a written page whose lower corner turns into a photograph. Four
// images: 32 x 32 at 24 bits per pixel, and 48, 128 and 256 pixels square at 32 bits.
std::vector<QImage> ApplicationIconImages();
QIcon ApplicationIcon();

// One image of the icon, drawn at the given size with an alpha channel.
QImage DrawApplicationIcon(int size);

// Paints the icon into the square (0, 0, size, size) of any paint device: an image, or
// an SVG generator for the icon theme's scalable icon. Shapes and gradients only, no
// clipping.
void PaintApplicationIcon(QPainter& painter, double size);

}  // namespace pelloran
