// Writes the sample TIFF files that ship in the "Samples" folder beside the program,
// files like the ones users bring:
//   Document, 3 pages.tif  a three-page A4 letter at 200 dpi, bilevel, CCITT G4 (a fax
//                          or an office scanner's document)
//   Colour photo.tif       a colour picture at 150 dpi with an embedded ICC profile
//   Gray scan.tif          an A4 page scanned in gray at 150 dpi, unevenly lit
//   Turned page.tif        a page stored on its side, turned upright by its Orientation
// Everything in them is drawn here, with a fixed pseudo-random sequence, so the same
// build always writes the same bytes.
//
//   make_samples <output folder>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- pages and files

struct Page {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samplesPerPixel = 1, bitsPerSample = 8, photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  float dpi = 72.0f;
  std::vector<std::uint8_t> icc;   // an ICC profile to embed, or none
  std::vector<std::uint8_t> rows;  // packed rows, top to bottom as stored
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
  TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  if (page.compression == COMPRESSION_ADOBE_DEFLATE || page.compression == COMPRESSION_LZW)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Strips of about 64 KB, as scanners write them.
  const std::uint32_t rowsPerStrip =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(65536 / page.rowBytes()));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min(rowsPerStrip, page.height));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.dpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.dpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "Pelloran samples");
  if (!page.icc.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(page.icc.size()),
                 page.icc.data());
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

// A fixed pseudo-random sequence (a 32-bit LCG): the same on every machine.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int Between(int low, int high) {  // low to high, both included
    return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint32_t state_;
};

// ---------------------------------------------------------------- drawing

// A gray canvas, one byte a pixel, 0 black to 255 white.
struct Canvas {
  int width, height;
  std::vector<std::uint8_t> px;
  Canvas(int w, int h, std::uint8_t paper)
      : width(w), height(h), px(static_cast<std::size_t>(w) * h, paper) {}
  void Fill(int x0, int y0, int w, int h, std::uint8_t ink) {
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
        px[static_cast<std::size_t>(y) * width + x] = ink;
  }
  // An elliptic ring between the outer radii (rx, ry) and rx - t, ry - t.
  void Ring(double cx, double cy, double rx, double ry, double t, std::uint8_t ink,
            bool openRight = false) {
    for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y)
      for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        double outer = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
        double inner = (dx * dx) / ((rx - t) * (rx - t)) + (dy * dy) / ((ry - t) * (ry - t));
        if (outer <= 1.0 && inner >= 1.0 && !(openRight && dx > 0 && dy > -t * 0.3 && dy < t))
          Fill(x, y, 1, 1, ink);
      }
  }
};

// Letter-like shapes of body text at size s (the x-height in pixels): stems, bowls,
// arches, ascenders and descenders in a plausible mix. Returns the letter's advance.
int DrawLetter(Canvas& c, int x, int baseline, int s, int kind, std::uint8_t ink) {
  const int stem = std::max(2, s / 6);
  const int w = s * 3 / 4;
  const int top = baseline - s;
  switch (kind) {
    case 0:  // o
      c.Ring(x + w / 2.0, baseline - s / 2.0, w / 2.0, s / 2.0, stem, ink);
      return w + stem;
    case 1:  // l
      c.Fill(x, baseline - s * 3 / 2, stem, s * 3 / 2, ink);
      return stem * 3;
    case 2:  // n: a stem and an arch
      c.Ring(x + w / 2.0, top + s / 2.0, w / 2.0, s / 2.0, stem, ink);
      c.Fill(x, top + s / 2, w, s / 2 + 1, 255);
      c.Fill(x, top, stem, s, ink);
      c.Fill(x + w - stem, top + s / 2, stem, s - s / 2, ink);
      return w + stem;
    case 3:  // i
      c.Fill(x, top, stem, s, ink);
      c.Fill(x, top - stem * 2, stem, stem, ink);
      return stem * 3;
    case 4:  // e, c
      c.Ring(x + w / 2.0, baseline - s / 2.0, w / 2.0, s / 2.0, stem, ink, true);
      c.Fill(x + stem, baseline - s / 2 - stem / 2, w - stem, stem, ink);
      return w + stem;
    case 5:  // d
      c.Ring(x + w / 2.0, baseline - s / 2.0, w / 2.0, s / 2.0, stem, ink);
      c.Fill(x + w - stem, baseline - s * 3 / 2, stem, s * 3 / 2, ink);
      return w + stem;
    case 6:  // p
      c.Ring(x + w / 2.0, baseline - s / 2.0, w / 2.0, s / 2.0, stem, ink);
      c.Fill(x, top, stem, s * 3 / 2, ink);
      return w + stem;
    case 7:  // t
      c.Fill(x + stem, baseline - s * 5 / 4, stem, s * 5 / 4, ink);
      c.Fill(x, top, stem * 3, stem, ink);
      return stem * 4;
    default:  // r
      c.Fill(x, top, stem, s, ink);
      c.Fill(x, top, w * 2 / 3, stem, ink);
      return w;
  }
}

// A word of n letters; returns its width.
int DrawWord(Canvas& c, Dice& dice, int x, int baseline, int s, int letters, std::uint8_t ink) {
  static const int kMix[] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 2, 0, 4, 3, 8};
  int start = x;
  for (int i = 0; i < letters; ++i) {
    int kind = kMix[dice.Next() % (sizeof kMix / sizeof kMix[0])];
    x += DrawLetter(c, x, baseline, s, kind, ink) + std::max(1, s / 6);
  }
  return x - start;
}

// A paragraph of ragged lines between left and right, from baseline y down; returns
// the baseline after it.
int DrawParagraph(Canvas& c, Dice& dice, int left, int right, int y, int s, int lines,
                  std::uint8_t ink) {
  const int lineHeight = s * 3;
  for (int line = 0; line < lines; ++line) {
    int end = line == lines - 1 ? left + (right - left) * dice.Between(30, 80) / 100 : right;
    int x = left + (line == 0 ? s * 2 : 0);
    for (;;) {
      int letters = dice.Between(2, 9);
      int estimate = letters * s;
      if (x + estimate > end) break;
      x += DrawWord(c, dice, x, y, s, letters, ink) + s;
    }
    y += lineHeight;
  }
  return y + s;
}

// Packs a canvas into bilevel rows, 1 = black (MinIsWhite), threshold at half.
std::vector<std::uint8_t> PackBilevel(const Canvas& c) {
  const std::size_t rowBytes = (static_cast<std::size_t>(c.width) + 7) / 8;
  std::vector<std::uint8_t> rows(rowBytes * c.height, 0);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.px[static_cast<std::size_t>(y) * c.width + x] < 128)
        rows[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return rows;
}

// ---------------------------------------------------------------- the samples

// Page `number` of a business letter on A4 at 200 dpi (1654 x 2339 pixels).
Page DocumentPage(int number, int pages) {
  const int w = 1654, h = 2339, margin = 200, s = 18;  // about 10 pt text at 200 dpi
  Canvas c(w, h, 255);
  Dice dice(0x5eed0000u + static_cast<std::uint32_t>(number));
  int y = margin;
  if (number == 1) {
    // Letterhead: a bold block, a rule, the sender's lines, the date on the right.
    DrawWord(c, dice, margin, y + 40, 40, 8, 0);
    c.Fill(margin, y + 70, w - 2 * margin, 5, 0);
    y += 140;
    for (int i = 0; i < 3; ++i) y = DrawParagraph(c, dice, margin, margin + 500, y, s, 1, 0) - s;
    DrawParagraph(c, dice, w - margin - 300, w - margin, margin + 140, s, 1, 0);
    y += s * 4;
  } else {
    y += s * 3;
  }
  while (y < h - margin - s * 3 * 8)
    y = DrawParagraph(c, dice, margin, w - margin, y, s, dice.Between(4, 9), 0);
  if (number == 1) {
    // A small table: ruled cells with numbers in them.
    const int top = y, rowH = s * 3, cols[] = {margin, 700, 1000, 1250, w - margin};
    for (int r = 0; r <= 4 && top + r * rowH < h - margin - s * 6; ++r)
      c.Fill(margin, top + r * rowH, w - 2 * margin, 3, 0);
    for (int x : cols) c.Fill(x, top, 3, rowH * 4, 0);
  }
  // The page number, centred at the foot: one stem per page.
  for (int i = 0; i < number; ++i) c.Fill(w / 2 - number * 6 + i * 12, h - margin / 2, 4, s, 0);
  (void)pages;

  Page page;
  page.width = static_cast<std::uint32_t>(w);
  page.height = static_cast<std::uint32_t>(h);
  page.bitsPerSample = 1;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.compression = COMPRESSION_CCITTFAX4;
  page.dpi = 200.0f;
  page.rows = PackBilevel(c);
  return page;
}

// A small ICC profile (version 2, display class, RGB to XYZ) with sRGB's primaries,
// D50-adapted, and a 2.2 tone curve: what a camera or a photo program embeds.
std::vector<std::uint8_t> RgbProfile() {
  std::vector<std::uint8_t> p;
  auto u32 = [&p](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto tag4 = [&p](const char* t) { p.insert(p.end(), t, t + 4); };
  auto s15 = [&u32](double v) { u32(static_cast<std::uint32_t>(std::lround(v * 65536.0))); };
  auto pad = [&p] {
    while (p.size() % 4) p.push_back(0);
  };

  struct Tag {
    const char* sig;
    std::vector<std::uint8_t> data;
  };
  std::vector<Tag> tags;
  auto add = [&](const char* sig, const std::function<void()>& body) {
    p.clear();
    body();
    pad();
    tags.push_back({sig, p});
  };
  const char* description = "Pelloran sample RGB";
  add("desc", [&] {
    tag4("desc");
    u32(0);
    u32(static_cast<std::uint32_t>(std::string(description).size() + 1));
    p.insert(p.end(), description, description + std::string(description).size() + 1);
    u32(0);  // no Unicode description
    u32(0);
    p.insert(p.end(), 2 + 1 + 67, 0);  // ScriptCode: code, count and 67 bytes
  });
  add("cprt", [&] {
    tag4("text");
    u32(0);
    const char* text = "No copyright, use freely";
    p.insert(p.end(), text, text + std::string(text).size() + 1);
  });
  auto xyz = [&](double x, double y, double z) {
    return [&, x, y, z] {
      tag4("XYZ ");
      u32(0);
      s15(x);
      s15(y);
      s15(z);
    };
  };
  add("wtpt", xyz(0.9642, 1.0, 0.8249));
  add("rXYZ", xyz(0.4361, 0.2225, 0.0139));
  add("gXYZ", xyz(0.3851, 0.7169, 0.0971));
  add("bXYZ", xyz(0.1431, 0.0606, 0.7141));
  auto curve = [&] {
    tag4("curv");
    u32(0);
    u32(1);
    p.push_back(2);  // gamma 2.2 as u8Fixed8: 2 + 51/256
    p.push_back(51);
  };
  add("rTRC", curve);
  add("gTRC", curve);
  add("bTRC", curve);

  // Header, tag table, tag data.
  std::uint32_t offset = 128 + 4 + 12 * static_cast<std::uint32_t>(tags.size());
  std::vector<std::uint8_t> data;
  p.clear();
  u32(static_cast<std::uint32_t>(tags.size()));
  for (const Tag& t : tags) {
    tag4(t.sig);
    u32(offset + static_cast<std::uint32_t>(data.size()));
    u32(static_cast<std::uint32_t>(t.data.size()));
    data.insert(data.end(), t.data.begin(), t.data.end());
  }
  const std::vector<std::uint8_t> table = p;
  const std::uint32_t total = 128 + static_cast<std::uint32_t>(table.size() + data.size());
  p.clear();
  u32(total);
  u32(0);           // preferred CMM: none
  u32(0x02100000);  // version 2.1
  tag4("mntr");
  tag4("RGB ");
  tag4("XYZ ");
  for (std::uint16_t v : {2013, 11, 7, 0, 0, 0}) {  // date and time
    p.push_back(static_cast<std::uint8_t>(v >> 8));
    p.push_back(static_cast<std::uint8_t>(v));
  }
  tag4("acsp");
  u32(0);  // platform
  u32(0);  // flags
  u32(0);  // manufacturer
  u32(0);  // model
  u32(0);  // attributes
  u32(0);
  u32(0);       // rendering intent: perceptual
  s15(0.9642);  // the PCS illuminant, D50
  s15(1.0);
  s15(0.8249);
  u32(0);  // creator
  p.resize(128, 0);
  p.insert(p.end(), table.begin(), table.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// A landscape at dusk: sky, sun, two rows of hills, a lake; 1200 x 800 at 150 dpi.
Page ColourPhoto() {
  Page page;
  page.width = 1200;
  page.height = 800;
  page.samplesPerPixel = 3;
  page.photometric = PHOTOMETRIC_RGB;
  page.compression = COMPRESSION_ADOBE_DEFLATE;
  page.dpi = 150.0f;
  page.icc = RgbProfile();
  page.rows.resize(page.rowBytes() * page.height);
  const double w = page.width, h = page.height;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    for (std::uint32_t x = 0; x < page.width; ++x) {
      double fx = x / w, fy = y / h;
      double r, g, b;
      // Sky: warm at the horizon, deep blue above.
      double t = fy / 0.6;
      r = 40 + 215 * t;
      g = 70 + 110 * t;
      b = 160 - 40 * t;
      double sun = std::hypot(fx - 0.68, (fy - 0.42) * h / w);
      if (sun < 0.05) {
        r = 255, g = 235, b = 170;
      } else if (sun < 0.15) {
        double glow = 1.0 - (sun - 0.05) / 0.10;
        r += (255 - r) * glow * 0.6, g += (220 - g) * glow * 0.6, b += (150 - b) * glow * 0.3;
      }
      double far = 0.50 + 0.05 * std::sin(fx * 7.0) + 0.03 * std::sin(fx * 17.0 + 1.0);
      double near = 0.62 + 0.06 * std::sin(fx * 4.0 + 2.0) + 0.02 * std::sin(fx * 23.0);
      if (fy > far) r = 90 - 30 * fy, g = 80 + 10 * fy, b = 110 - 20 * fy;
      if (fy > near) r = 40 + 20 * fx, g = 90 + 40 * (fy - near), b = 40;
      if (fy > 0.8) {  // the lake mirrors the sky, darker
        double m = (fy - 0.8) / 0.2;
        r = 60 + 120 * (1 - m), g = 60 + 70 * (1 - m), b = 120 + 20 * m;
        if (std::fabs(fx - 0.68) < 0.03 * (1 - m) + 0.01) r = 230, g = 200, b = 150;
      }
      std::uint8_t* px = &page.rows[y * page.rowBytes() + x * 3];
      px[0] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
      px[1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
      px[2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
    }
  }
  return page;
}

// An A4 page scanned in gray at 150 dpi (1240 x 1754): off-white paper, darker towards
// the spine, gray text with a photograph in it.
Page GrayScan() {
  const int w = 1240, h = 1754, margin = 150, s = 13;
  Canvas text(w, h, 255);
  Dice dice(0x6a7e5ca0u);
  int y = margin + 60;
  DrawWord(text, dice, margin, y, 30, 6, 0);
  y += 80;
  y = DrawParagraph(text, dice, margin, w - margin, y, s, 6, 0);
  const int photoTop = y, photoHeight = 420;
  y += photoHeight + 3 * s;
  while (y < h - margin - s * 3 * 6)
    y = DrawParagraph(text, dice, margin, w - margin, y, s, dice.Between(4, 8), 0);

  Page page;
  page.width = w;
  page.height = h;
  page.compression = COMPRESSION_ADOBE_DEFLATE;
  page.dpi = 150.0f;
  page.rows.resize(page.rowBytes() * page.height);
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      double paper = 236 - 40 * std::exp(-px / 60.0) - 8.0 * py / h;  // shade at the spine
      double v = paper;
      if (text.px[static_cast<std::size_t>(py) * w + px] < 128) v = 55;
      if (py >= photoTop && py < photoTop + photoHeight && px >= margin && px < w - margin) {
        double fx = (px - margin) / double(w - 2 * margin), fy = (py - photoTop) / 420.0;
        v = 200 - 120 * fy + 30 * std::sin(fx * 9.0) * std::cos(fy * 5.0);
        if (std::hypot(fx - 0.3, fy - 0.45) < 0.18) v = 90 + 60 * fy;  // a round shape
      }
      page.rows[static_cast<std::size_t>(py) * w + px] =
          static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return page;
}

// A portrait page (A5 at 100 dpi, 583 x 827) that the scanner stored on its side: the
// stored rows run up the page, and Orientation 6 (0th row = right side, 0th column =
// top) tells a reader to turn it upright.
Page TurnedPage() {
  const int w = 583, h = 827, margin = 60, s = 9;
  Canvas upright(w, h, 255);
  Dice dice(0x70e7ed00u);
  // A heading, an arrow pointing up, and text: wrong at a glance when shown on its side.
  DrawWord(upright, dice, margin, margin + 30, 22, 6, 0);
  for (int i = 0; i < 60; ++i) upright.Fill(w - margin - 40 - i / 2, margin + i, i + 1, 1, 0);
  upright.Fill(w - margin - 48, margin + 60, 16, 80, 0);
  int y = margin + 180;
  while (y < h - margin - s * 3 * 5)
    y = DrawParagraph(upright, dice, margin, w - margin, y, s, dice.Between(3, 6), 0);

  Page page;
  page.width = static_cast<std::uint32_t>(h);  // stored: h wide, w high
  page.height = static_cast<std::uint32_t>(w);
  page.orientation = ORIENTATION_RIGHTTOP;
  page.compression = COMPRESSION_ADOBE_DEFLATE;
  page.dpi = 100.0f;
  page.rows.resize(page.rowBytes() * page.height);
  for (int r = 0; r < w; ++r)      // stored row r is the upright column w-1-r
    for (int c = 0; c < h; ++c) {  // stored column c is the upright row c
      page.rows[static_cast<std::size_t>(r) * h + c] =
          upright.px[static_cast<std::size_t>(c) * w + (w - 1 - r)];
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
  bool ok = WriteFile(folder + "/Document, 3 pages.tif",
                      {DocumentPage(1, 3), DocumentPage(2, 3), DocumentPage(3, 3)});
  ok = WriteFile(folder + "/Colour photo.tif", {ColourPhoto()}) && ok;
  ok = WriteFile(folder + "/Gray scan.tif", {GrayScan()}) && ok;
  ok = WriteFile(folder + "/Turned page.tif", {TurnedPage()}) && ok;
  if (!ok) {
    std::fprintf(stderr, "make_samples: could not write the sample files into %s\n",
                 folder.c_str());
    return 1;
  }
  return 0;
}
