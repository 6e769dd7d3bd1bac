#pragma once

#include <QPoint>
#include <QRect>

#include <cmath>

namespace pelloran {

// Every position and size of the windows is kept in twips: 1440 to the inch, so 15 to a
// device-independent pixel at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;

// Twips to pixels, rounded to the nearest pixel (7000 twips give 467).
inline int TwipsToPixels(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

inline int PixelsToTwips(int pixels) {
  return pixels * kTwipsPerPixel;
}

// A rectangle given in twips, as a pixel rectangle. Each of left, top, width and height is
// rounded on its own, so equal twip sizes always give equal pixel sizes.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
               TwipsToPixels(height));
}

}  // namespace pelloran
