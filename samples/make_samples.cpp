// Writes the sample TIFF files that ship in the "Samples" folder beside the program:
// a colour picture, a three-page grey document and a bilevel page. Everything in
// them is drawn here, so the same build always writes the same bytes.
//
//   make_samples <output folder>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Page {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samplesPerPixel = 1, bitsPerSample = 8, photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::vector<std::uint8_t> rows;  // packed rows, top to bottom
  std::size_t rowBytes() const {
    return (static_cast<std::size_t>(width) * samplesPerPixel * bitsPerSample + 7) / 8;
  }
};

bool WritePage(TIFF* tif, const Page& page, int pageNumber, int pageCount) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "Pelloran samples");
  if (pageCount > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(pageNumber),
                 static_cast<std::uint16_t>(pageCount));
  }
  std::vector<std::uint8_t> row(page.rowBytes());
  for (std::uint32_t y = 0; y < page.height; ++y) {
    std::copy_n(page.rows.begin() + static_cast<std::ptrdiff_t>(y * page.rowBytes()),
                page.rowBytes(), row.begin());
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

bool WriteFile(const std::string& path, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  bool ok = true;
  for (std::size_t i = 0; i < pages.size() && ok; ++i)
    ok = WritePage(tif, pages[i], static_cast<int>(i), static_cast<int>(pages.size()));
  TIFFClose(tif);
  if (!ok) std::remove(path.c_str());
  return ok;
}

// A colour picture: hue across, brightness down.
Page ColourPicture() {
  Page page;
  page.width = 160;
  page.height = 120;
  page.samplesPerPixel = 3;
  page.photometric = PHOTOMETRIC_RGB;
  page.compression = COMPRESSION_LZW;
  page.rows.resize(page.rowBytes() * page.height);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    double light = 1.0 - 0.8 * y / page.height;
    for (std::uint32_t x = 0; x < page.width; ++x) {
      double hue = 6.0 * x / page.width;
      double r = std::fabs(hue - 3.0) - 1.0, g = 2.0 - std::fabs(hue - 2.0),
             b = 2.0 - std::fabs(hue - 4.0);
      double rgb[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) {
        double v = std::fmin(1.0, std::fmax(0.0, rgb[c])) * light;
        page.rows[y * page.rowBytes() + x * 3 + c] = static_cast<std::uint8_t>(v * 255.0 + 0.5);
      }
    }
  }
  return page;
}

// A grey page with its number drawn as that many bars, so the pages differ.
Page GreyPage(int number) {
  Page page;
  page.width = 120;
  page.height = 90;
  page.compression = COMPRESSION_ADOBE_DEFLATE;
  page.rows.assign(page.rowBytes() * page.height, 235);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    for (std::uint32_t x = 0; x < page.width; ++x) {
      std::uint8_t& px = page.rows[y * page.rowBytes() + x];
      if (y < 8 || y >= page.height - 8) px = static_cast<std::uint8_t>(40 + x);  // bands
      for (int bar = 0; bar < number; ++bar) {
        std::uint32_t left = 20 + static_cast<std::uint32_t>(bar) * 18;
        if (x >= left && x < left + 10 && y >= 25 && y < 65) px = 30;
      }
    }
  }
  return page;
}

// A bilevel page: a checkerboard with a frame, as a fax machine would send it.
Page BilevelPage() {
  Page page;
  page.width = 200;
  page.height = 150;
  page.bitsPerSample = 1;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.compression = COMPRESSION_CCITTFAX4;
  page.rows.assign(page.rowBytes() * page.height, 0);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    for (std::uint32_t x = 0; x < page.width; ++x) {
      bool frame = x < 4 || y < 4 || x >= page.width - 4 || y >= page.height - 4;
      bool square = ((x / 25) + (y / 25)) % 2 == 0;
      if (frame || square) page.rows[y * page.rowBytes() + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = WriteFile(folder + "/Colour picture.tif", {ColourPicture()});
  ok = WriteFile(folder + "/Three pages.tif", {GreyPage(1), GreyPage(2), GreyPage(3)}) && ok;
  ok = WriteFile(folder + "/Bilevel fax.tif", {BilevelPage()}) && ok;
  if (!ok) {
    std::fprintf(stderr, "make_samples: could not write the sample files into %s\n",
                 folder.c_str());
    return 1;
  }
  return 0;
}
