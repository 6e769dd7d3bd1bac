#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace pelloran::testing {

// Writes a TIFF of the given number of pages; page p (from 0) is a width x height
// RGB picture whose colour depends on p, so pages can be told apart after
// conversion. Returns false when the file could not be written.
bool WriteTestTiff(const QString& path, int pages, int width = 64, int height = 48);

// The same with a size of its own for every page.
struct PageSize {
  int width, height;
};
bool WriteTestTiffPages(const QString& path, const std::vector<PageSize>& sizes);

// The average colour of a JPEG file (r, g, b), and its size; false when unreadable.
bool ReadJpegSummary(const QString& path, int& width, int& height, double rgb[3]);

// The colour page p of WriteTestTiff is painted in.
void PageColour(int page, int rgb[3]);

// The bytes of a PNG picture of the given size in one colour.
QByteArray PngPicture(int width, int height);

}  // namespace pelloran::testing
