// make_corpus OUTDIR [--small]
// Writes the multi-page TIFF corpus of the conversion benchmark into OUTDIR:
//   docs/doc_N.tif     5 files x 4 pages, 2480x3508 bilevel, CCITT G4, 300 dpi, lines of
//                      glyph-like black strokes on white
//   photos/photo_N.tif 4 files x 3 pages, 3000x2000 RGB; files 1-2 JPEG-in-TIFF (YCbCr),
//                      files 3-4 LZW with horizontal predictor; gradients, blobs and noise
//   small/small_N.tif  2 files x 100 pages, 256x256 RGB LZW
// Every byte follows from a fixed seed, so two runs give the same files.
// --small shrinks every class (fewer files, fewer pages) for a quick check of the script.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  // The whole corpus comes from this one generator, and main hands the same instance to every
  // writer in turn, so adding, removing or reordering any draw changes every file written after
  // it.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd step and then scrambles that state with three
  // xor-shift and multiply rounds, so the output depends only on the seed and the number of
  // earlier calls.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int range(int lo, int hi) {
    // Maps a draw onto hi - lo + 1 values by remainder: range(2, 4) takes next() % 3, which gives
    // 0 to 2, and adds 2 to give 2 to 4.
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // Keeps the top 53 bits of a draw and scales them by 1 / 2^53, so the result lies in [0, 1) and
  // never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

// Exits with status 1 at once on the first failure of the run.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_corpus: %s\n", what.c_str());
  std::exit(1);
}

// Sets the tags every page shares. The page number is counted from 0 and goes with the file's page
// count. It must run before the page's first TIFFWriteScanline.
void pageTags(TIFF* tif, uint32_t width, uint32_t height, int page, int pages) {
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages));
}

// ---- documents ---------------------------------------------------------------------------

// A 1-bit page, 1 = black (MinIsWhite), packed MSB first.
class Bitmap {
 public:
  // Each row takes (w + 7) / 8 bytes, so a 2480-pixel row needs 310. Every pixel starts at 0,
  // which is white.
  Bitmap(uint32_t w, uint32_t h) : w_(w), h_(h), stride_((w + 7) / 8), bits_(stride_ * h, 0) {}
  // Corners may lie off the page, because glyphs and rings near an edge reach past it. Clipping
  // keeps every write inside bits_.
  void fill(int x0, int y0, int x1, int y1) {  // inclusive, clipped
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(w_) - 1);
    y1 = std::min(y1, static_cast<int>(h_) - 1);
    for (int y = y0; y <= y1; ++y) {
      uint8_t* row = &bits_[static_cast<size_t>(y) * stride_];
      // Sets the bit for column x, most significant bit first: x = 10 is bit 0x20 of byte 1.
      for (int x = x0; x <= x1; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  uint8_t* row(uint32_t y) { return &bits_[static_cast<size_t>(y) * stride_]; }

 private:
  uint32_t w_, h_;
  size_t stride_;
  std::vector<uint8_t> bits_;
};

// One glyph-like shape in a box: a few vertical, horizontal and slanted strokes.
void drawGlyph(Bitmap& page, Random& rnd, int x, int baseline, int gw, int gh, int pen) {
  const int top = baseline - gh;
  // Each glyph has 2 to 4 strokes, and each stroke picks one of four shapes.
  const int strokes = rnd.range(2, 4);
  for (int s = 0; s < strokes; ++s) {
    switch (rnd.range(0, 3)) {
      case 0: {  // stem
        int sx = x + rnd.range(0, gw - pen);
        // A stem starts somewhere in the top third of the box and always runs down to the
        // baseline.
        int y0 = top + rnd.range(0, gh / 3);
        page.fill(sx, y0, sx + pen - 1, baseline);
        break;
      }
      case 1: {  // bar
        int sy = top + rnd.range(gh / 4, gh - pen);
        page.fill(x, sy, x + gw - 1, sy + pen - 1);
        break;
      }
      case 2: {  // slant
        int dir = rnd.range(0, 1) ? 1 : -1;
        for (int k = 0; k < gh; ++k) {
          // The slant steps one row at a time, and x moves k * gw / gh across the box, left to
          // right or right to left.
          int sx = x + (dir > 0 ? k * gw / gh : gw - 1 - k * gw / gh);
          page.fill(sx, top + k, sx + pen - 1, top + k);
        }
        break;
      }
      default: {  // bowl: a small ring
        int r = gw / 2, cx = x + r, cy = baseline - gh / 3;
        for (int dy = -r; dy <= r; ++dy) {
          for (int dx = -r; dx <= r; ++dx) {
            // Keeps the points whose squared distance lies between (r - pen)^2 and r^2. With gw =
            // 20 and pen = 4, r is 10, so 36 <= d2 <= 100 gives a ring 4 pixels thick.
            int d2 = dx * dx + dy * dy;
            if (d2 <= r * r && d2 >= (r - pen) * (r - pen))
              page.fill(cx + dx, cy + dy, cx + dx, cy + dy);
          }
        }
        break;
      }
    }
  }
}

void writeDocument(const fs::path& file, int pages, Random& rnd) {
  const uint32_t w = 2480, h = 3508;  // A4 at 300 dpi
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  if (!tif) fail("cannot create " + file.string());
  for (int p = 0; p < pages; ++p) {
    Bitmap page(w, h);
    const int margin = 240, lineHeight = 62, glyphH = 34, pen = 4;
    // A heading, then paragraphs of text lines with ragged right edges.
    int y = margin + 40;
    // The heading is 25 larger glyphs, 44 pixels apart, drawn with a 6-pixel pen.
    for (int x = margin; x < margin + 1100; x += 44) drawGlyph(page, rnd, x, y, 34, 48, 6);
    y += 110;
    while (y < static_cast<int>(h) - margin) {
      // A line ends up to 400 pixels short of the right margin. One line in ten is cut much
      // shorter, as a paragraph's last line.
      int lineEnd = static_cast<int>(w) - margin - rnd.range(0, 400);
      if (rnd.range(0, 9) == 0) lineEnd = margin + rnd.range(300, 1200);  // paragraph end
      // One line in eight starts with a 90-pixel indent.
      int x = margin + (rnd.range(0, 7) == 0 ? 90 : 0);
      while (x < lineEnd - 40) {
        int letters = rnd.range(1, 9);
        // A word has 1 to 9 letters. A word may stop early so that no glyph starts past lineEnd -
        // 24.
        for (int l = 0; l < letters && x < lineEnd - 24; ++l) {
          int gw = rnd.range(16, 26);
          int gh = rnd.range(0, 3) == 0 ? glyphH + 12 : glyphH;
          drawGlyph(page, rnd, x, y, gw, gh, pen);
          x += gw + 5;
        }
        x += 22;  // word gap
      }
      // One line in twelve is followed by an extra blank line.
      y += lineHeight + (rnd.range(0, 11) == 0 ? lineHeight : 0);
    }
    pageTags(tif, w, h, p, pages);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // The whole page is one strip, so the G4 coder sees all 3508 rows as one image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (uint32_t r = 0; r < h; ++r) {
      if (TIFFWriteScanline(tif, page.row(r), r, 0) < 0) fail("cannot write " + file.string());
    }
    // Closes this page's directory; the next loop pass writes the following page into the same
    // file.
    if (!TIFFWriteDirectory(tif)) fail("cannot write " + file.string());
  }
  TIFFClose(tif);
}

// ---- photos and small pages -------------------------------------------------------------

struct Blob {
  double cx, cy, radius, r, g, b;
};

// A photo-like RGB page: a diagonal sky-to-ground gradient, soft coloured blobs, a little
// texture and sensor-like noise.
std::vector<uint8_t> photoPixels(uint32_t w, uint32_t h, Random& rnd) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // Each page draws its own sky and ground colours, so pages in one file differ.
  const double top[3] = {rnd.unit() * 80 + 60, rnd.unit() * 80 + 100, rnd.unit() * 60 + 180};
  const double bottom[3] = {rnd.unit() * 80 + 90, rnd.unit() * 60 + 70, rnd.unit() * 40 + 30};
  std::vector<Blob> blobs(static_cast<size_t>(rnd.range(6, 12)));
  for (Blob& b : blobs) {
    b.cx = rnd.unit() * w;
    b.cy = rnd.unit() * h;
    // A blob's radius is 5% to 30% of the page's shorter side.
    b.radius = (0.05 + rnd.unit() * 0.25) * std::min(w, h);
    b.r = rnd.unit() * 255;
    b.g = rnd.unit() * 255;
    b.b = rnd.unit() * 255;
  }
  const double fx = 0.002 + rnd.unit() * 0.01, fy = 0.002 + rnd.unit() * 0.01;
  for (uint32_t y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / h;
    for (uint32_t x = 0; x < w; ++x) {
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = top[k] * (1 - t) + bottom[k] * t;
      for (const Blob& b : blobs) {
        double dx = (x - b.cx) / b.radius, dy = (y - b.cy) / b.radius;
        double d2 = dx * dx + dy * dy;
        if (d2 < 1.0) {
          // The blend weight falls from 0.8 at the blob's centre to 0 at its edge, so a centre
          // pixel moves 80% of the way to the blob's colour. Later blobs blend over earlier ones.
          double a = (1.0 - d2) * (1.0 - d2) * 0.8;
          c[0] += (b.r - c[0]) * a;
          c[1] += (b.g - c[1]) * a;
          c[2] += (b.b - c[2]) * a;
        }
      }
      const double texture = 10.0 * std::sin(x * fx + 3.0 * std::sin(y * fy));
      // Takes one draw per pixel, and the low four bits of its three lowest bytes give the noise
      // for R, G and B. That makes a 3000x2000 page cost 6,000,000 draws.
      const uint64_t n = rnd.next();
      uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int k = 0; k < 3; ++k) {
        // Four bits give 0 to 15, so subtracting 8 gives -8 to 7.
        const int noise = static_cast<int>((n >> (k * 8)) & 0x0F) - 8;  // -8..7
        // The gradient, the blobs, a texture of ±10 and the noise can leave 0 to 255, so the sum
        // is clamped before narrowing to a byte.
        px[k] = static_cast<uint8_t>(std::clamp(c[k] + texture + noise, 0.0, 255.0));
      }
    }
  }
  return rgb;
}

enum class RgbCodec { Jpeg, Lzw };

void writeRgb(const fs::path& file, uint32_t w, uint32_t h, int pages, RgbCodec codec,
              Random& rnd) {
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  if (!tif) fail("cannot create " + file.string());
  for (int p = 0; p < pages; ++p) {
    std::vector<uint8_t> rgb = photoPixels(w, h, rnd);
    pageTags(tif, w, h, p, pages);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (codec == RgbCodec::Jpeg) {
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      // Chroma is stored at half resolution in both directions. JPEGCOLORMODE_RGB lets the
      // scanlines below be passed as RGB, and libtiff converts them to YCbCr.
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 92);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      // With 2x2 subsampling the JPEG coder works on 16-row blocks, and a strip height of 16
      // matches that.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    } else {
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      // The 0 lets libtiff pick the strip height from the row size.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    }
    for (uint32_t r = 0; r < h; ++r) {
      if (TIFFWriteScanline(tif, &rgb[static_cast<size_t>(r) * w * 3], r, 0) < 0)
        fail("cannot write " + file.string());
    }
    if (!TIFFWriteDirectory(tif)) fail("cannot write " + file.string());
  }
  TIFFClose(tif);
}

}  // namespace

int main(int argc, char** argv) {
  // The only accepted forms are OUTDIR alone or OUTDIR followed by exactly --small.
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--small") != 0)) {
    std::fprintf(stderr, "usage: make_corpus OUTDIR [--small]\n");
    return 2;
  }
  const bool small = argc == 3;
  const fs::path out = argv[1];
  std::error_code ec;
  for (const char* sub : {"docs", "photos", "small"}) {
    // Uses the error-code overload, so a failure ends up in ec and is reported instead of
    // throwing.
    fs::create_directories(out / sub, ec);
    if (ec) fail("cannot create " + (out / sub).string() + ": " + ec.message());
  }
  // Turns off libtiff's warning output; errors still reach the failure checks.
  TIFFSetWarningHandler(nullptr);

  Random rnd(0x50454C4C4F52414EULL);  // fixed seed: the corpus is the same on every run
  const int docFiles = small ? 1 : 5, docPages = small ? 2 : 4;
  for (int i = 1; i <= docFiles; ++i)
    writeDocument(out / "docs" / ("doc_" + std::to_string(i) + ".tif"), docPages, rnd);
  const int photoFiles = small ? 2 : 4, photoPages = small ? 2 : 3;
  for (int i = 1; i <= photoFiles; ++i) {
    // Splits the photos into halves by number. With 4 files, 1 and 2 are JPEG and 3 and 4 are LZW.
    // With --small, file 1 is JPEG and file 2 is LZW.
    RgbCodec codec = i <= photoFiles / 2 ? RgbCodec::Jpeg : RgbCodec::Lzw;
    writeRgb(out / "photos" / ("photo_" + std::to_string(i) + ".tif"), 3000, 2000, photoPages,
             codec, rnd);
  }
  // There are always two small files; only their page count shrinks, from 100 to 10.
  const int smallFiles = 2, smallPages = small ? 10 : 100;
  for (int i = 1; i <= smallFiles; ++i)
    writeRgb(out / "small" / ("small_" + std::to_string(i) + ".tif"), 256, 256, smallPages,
             RgbCodec::Lzw, rnd);
  // The full run reports 20 document, 12 photo and 200 small pages. With --small it reports 2, 4
  // and 20.
  std::printf("%d document, %d photo and %d small pages written to %s\n", docFiles * docPages,
              photoFiles * photoPages, smallFiles * smallPages, out.c_str());
  return 0;
}
