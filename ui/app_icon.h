#pragma once

#include <QIcon>
#include <QImage>

#include <vector>

namespace pelloran {

// The application icon: a written page whose lower corner turns into a photograph. Four
// images: 32 x 32 at 24 bits per pixel, and 48, 128 and 256 pixels square at 32 bits.
std::vector<QImage> ApplicationIconImages();
QIcon ApplicationIcon();

// One image of the icon, drawn at the given size with an alpha channel.
QImage DrawApplicationIcon(int size);

}  // namespace pelloran
