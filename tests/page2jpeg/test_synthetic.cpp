// Small TIFFs written here with libtiff, converted, and decoded back with libjpeg.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <utility>

#include "helpers.h"
#include "page2jpeg/converter.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

namespace {

// Pairs the converter's Result with the decoded output. jpeg stays empty whenever the conversion
// reports failure, so tests that dereference it assert result.ok first.
struct Converted {
  Result result;
  std::optional<DecodedJpeg> jpeg;
};

// Writes the page as page.tif in dir, converts it to page.jpg with the given options, and decodes
// the output only on success. A failed WriteTiff is recorded as a non-fatal failure and the
// conversion is still attempted.
Converted Convert(const TempDir& dir, const TiffShape& shape, const std::vector<uint8_t>& data,
                  Options options = {}) {
  Converted c;
  const std::string in = dir.file("page.tif");
  EXPECT_TRUE(WriteTiff(in, shape, data));
  c.result = ConvertToJpeg(in, dir.file("page.jpg"), options);
  if (c.result.ok) c.jpeg = DecodeJpeg(dir.file("page.jpg"));
  return c;
}

// Pixels are packed row-major with components bytes per pixel, so pixel (x, y) starts at (y *
// width + x) * components. On a 24-pixel-wide gray page, (4, 12) is byte 292. y is widened to
// size_t first so the product cannot overflow int.
const uint8_t* PixelAt(const DecodedJpeg& j, int x, int y) {
  return &j.pixels[(size_t(y) * j.width + x) * j.components];
}

// Mean absolute difference between a decoded page and the expected 8-bit pixels.
double MeanDiff(const DecodedJpeg& j, const std::vector<uint8_t>& expected) {
  EXPECT_EQ(j.pixels.size(), expected.size());
  // A size mismatch or an empty page returns a huge value. The caller's EXPECT_LT then fails
  // instead of dividing by zero on an empty expected vector.
  if (j.pixels.size() != expected.size() || expected.empty()) return 1e9;
  double sum = 0;
  // Samples are compared byte by byte in storage order. For colour pages each channel counts on
  // its own, and the mean is over w * h * components values.
  for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(int(j.pixels[i]) - int(expected[i]));
  return sum / expected.size();
}

// Checks the three channels of one pixel, each within tol. A failing ASSERT here returns from this
// helper only, not from the calling test.
void ExpectColour(const DecodedJpeg& j, int x, int y, int r, int g, int b, int tol = 10) {
  ASSERT_EQ(j.components, 3);
  const uint8_t* p = PixelAt(j, x, y);
  EXPECT_NEAR(p[0], r, tol) << "at " << x << "," << y;
  EXPECT_NEAR(p[1], g, tol) << "at " << x << "," << y;
  EXPECT_NEAR(p[2], b, tol) << "at " << x << "," << y;
}

// Builds a profile that only has to look plausible, following the ICC header layout: the size as a
// big-endian 32-bit value in bytes 0 to 3, the device class at 12, the given data colour space at
// 16, the connection space at 20 and the profile signature at 36. Bytes past the 128-byte header
// get a repeating pattern, so a round trip can be compared exactly. size must be at least 40 for
// the header writes to stay in range.
std::vector<uint8_t> FakeIcc(const char space[4], size_t size = 300) {
  std::vector<uint8_t> icc(size, 0);
  icc[0] = static_cast<uint8_t>(size >> 24);
  icc[1] = static_cast<uint8_t>(size >> 16);
  icc[2] = static_cast<uint8_t>(size >> 8);
  icc[3] = static_cast<uint8_t>(size);
  std::memcpy(&icc[12], "mntr", 4);
  std::memcpy(&icc[16], space, 4);
  std::memcpy(&icc[20], "XYZ ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  for (size_t i = 128; i < size; ++i) icc[i] = static_cast<uint8_t>(i * 31);
  return icc;
}

// Only the dimensions are set. Every other field keeps the TiffShape default until a case or
// helper overrides it.
TiffShape GraySpec(uint32_t w, uint32_t h) {
  TiffShape s;
  s.width = w;
  s.height = h;
  return s;
}

}  // namespace

// ---- sample depths and colour models --------------------------------------------------

// One page per pixel format: the shape and samples written, then either the whole page as
// expected (within a mean difference) or probes of single pixels (within a tolerance).
struct Probe {
  // Position in the decoded JPEG as displayed, after any turn.
  int x, y;
  int r, g, b;  // gray pages: r
  // Largest allowed absolute difference per channel.
  int tolerance;
};

// expected defaults to empty, so probe-only cases need not pass it. maxMeanDiff and probes are
// filled in after construction.
struct FormatCase {
  FormatCase(const char* n, TiffShape s, std::vector<uint8_t> d, int comps,
             std::vector<uint8_t> e = {})
      : name(n),
        shape(std::move(s)),
        data(std::move(d)),
        components(comps),
        expected(std::move(e)) {}
  const char* name;
  TiffShape shape;
  std::vector<uint8_t> data;
  // Components the decoded JPEG must have: 1 for gray, bilevel and gray with alpha; 3 for every
  // colour model, including palette and CMYK.
  int components;
  std::vector<uint8_t> expected;  // the whole page; empty: the probes only
  // Exclusive upper bound for MeanDiff against expected. It is used only when expected is not
  // empty.
  double maxMeanDiff = 0;
  std::vector<Probe> probes;
};

TiffShape ColourSpec(uint32_t w, uint32_t h, uint16_t photometric, uint16_t spp) {
  TiffShape s = GraySpec(w, h);
  s.photometric = photometric;
  s.samplesPerPixel = spp;
  return s;
}

// Red 200 in three bands of 16 columns: opaque, transparent, half (alpha per band).
std::vector<uint8_t> RedBands(uint32_t w, uint32_t h) {
  // Four bytes per pixel, R G B A, with green and blue left at zero. band is the column divided by
  // 16, so with w = 48, columns 0 to 15 get alpha 255, 16 to 31 get alpha 0, and 32 to 47 get
  // alpha 128. Any column past 47 would also take the half-alpha branch.
  std::vector<uint8_t> data(w * h * 4, 0);
  for (uint32_t i = 0; i < w * h; ++i) {
    const uint32_t band = (i % w) / 16;
    data[i * 4 + 0] = 200;
    data[i * 4 + 3] = band == 0 ? 255 : band == 1 ? 0 : 128;
  }
  return data;
}

// Builds every case fresh on each call, pushing them in order. The double-range case reads
// cases.back() for its probes, so it must stay directly after the unranged float case.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  {
    // Data is appended row by row, 37 x 23 bytes, and the expected page is the input itself. The
    // largest value, 36 * 6 + 22 * 2 = 260, wraps to 4 in a uint8_t.
    FormatCase c{"gray 8 bits", GraySpec(37, 23), {}, 1};
    for (uint32_t y = 0; y < 23; ++y)
      for (uint32_t x = 0; x < 37; ++x) c.data.push_back(static_cast<uint8_t>(x * 6 + y * 2));
    c.expected = c.data;
    c.maxMeanDiff = 2.0;
    cases.push_back(c);
  }
  {
    // Samples are copied in host byte order with memcpy. Column x holds x * 2000 + 37, at most
    // 62037. The expected 8-bit value is the sample scaled by 255/65535 and rounded: 2037 gives
    // 7.93, so 8.
    FormatCase c{"gray 16 bits LZW", GraySpec(32, 16), std::vector<uint8_t>(32 * 16 * 2), 1};
    c.shape.bitsPerSample = 16;
    c.shape.compression = COMPRESSION_LZW;
    for (uint32_t i = 0; i < 32 * 16; ++i) {
      const uint16_t v = static_cast<uint16_t>((i % 32) * 2000 + 37);
      std::memcpy(&c.data[i * 2], &v, 2);
      c.expected.push_back(static_cast<uint8_t>(std::lround(v * 255.0 / 65535)));
    }
    c.maxMeanDiff = 2.0;
    cases.push_back(c);
  }
  {
    // Two pixels share a byte, the even column in the high nibble, so a 32-pixel row is 16 bytes.
    // Column x holds x / 2. The expected value is nibble * 17, which maps 0..15 exactly onto
    // 0..255 (15 * 17 = 255).
    FormatCase c{"gray 4 bits", GraySpec(32, 8), std::vector<uint8_t>(16 * 8), 1};
    c.shape.bitsPerSample = 4;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        const uint8_t v = static_cast<uint8_t>(x / 2);  // 0..15, two columns each
        c.data[y * 16 + x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? v << 4 : v);
        c.expected.push_back(static_cast<uint8_t>(v * 17));
      }
    }
    c.maxMeanDiff = 3.0;
    cases.push_back(c);
  }
  {
    // With min-is-white a set bit is ink. The first four bytes of each 8-byte row set columns 0 to
    // 31, so probe (8, 16) must be black and (56, 16) white. Only the probe's r is compared on
    // one-component pages.
    FormatCase c{"bilevel min-is-white G4", GraySpec(64, 32), std::vector<uint8_t>(8 * 32, 0), 1};
    c.shape.bitsPerSample = 1;
    c.shape.photometric = PHOTOMETRIC_MINISWHITE;
    c.shape.compression = COMPRESSION_CCITTFAX4;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t b = 0; b < 4; ++b) c.data[y * 8 + b] = 0xff;  // left half ink
    c.probes = {{8, 16, 0, 0, 0, 14}, {56, 16, 255, 0, 0, 14}};   // ink black, paper white
    cases.push_back(c);
  }
  {
    // The colour map holds three planes of 256 16-bit entries: red at 0, green at 256, blue at
    // 512. Each 8-bit level times 257 gives the full 16-bit level (255 * 257 = 65535). Only
    // indexes 0 to 3 are used. Index (y / 16) * 2 + x / 16 makes the quadrants red, green, blue
    // and yellow from top left to bottom right, and the probes check their centres.
    FormatCase c{"palette", ColourSpec(32, 32, PHOTOMETRIC_PALETTE, 1), {}, 3};
    c.shape.colorMap.assign(3 * 256, 0);
    const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k)
        c.shape.colorMap[k * 256 + i] = static_cast<uint16_t>(colours[i][k] * 257);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x)
        c.data.push_back(static_cast<uint8_t>((y / 16) * 2 + x / 16));
    c.probes = {{7, 7, 255, 0, 0, 10},
                {24, 7, 0, 255, 0, 10},
                {7, 24, 0, 0, 255, 10},
                {24, 24, 255, 255, 0, 10}};
    cases.push_back(c);
  }
  // Alpha over white: opaque red, transparent (white, not black), half (200 * 0.5 + 127).
  const std::vector<Probe> redBands = {
      {8, 8, 200, 0, 0, 10}, {24, 8, 255, 255, 255, 10}, {40, 8, 228, 127, 127, 10}};
  {
    // The half band works out as 200 * 128/255 + 255 * 127/255 ≈ 100.4 + 127 = 227.4 for red, and
    // 127 for green and blue. Both are within tolerance of the probe's 228.
    FormatCase c{"RGB unassociated alpha", ColourSpec(48, 16, PHOTOMETRIC_RGB, 4), RedBands(48, 16),
                 3};
    c.shape.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    c.probes = redBands;
    cases.push_back(c);
  }
  {
    // A fourth sample that no ExtraSamples tag explains is alpha, unassociated.
    FormatCase c{"RGB fourth sample untagged", ColourSpec(48, 16, PHOTOMETRIC_RGB, 4),
                 RedBands(48, 16), 3};
    // Shares the probes of the tagged case, so the untagged fourth sample must be composited over
    // white in exactly the same way.
    c.probes = redBands;
    cases.push_back(c);
  }
  {
    // Colour here is already multiplied by alpha, so only the white background is added: 100 + 255
    // * (1 - 128/255) = 227 for red, and 127 for green and blue.
    FormatCase c{"RGB associated alpha", ColourSpec(16, 16, PHOTOMETRIC_RGB, 4),
                 std::vector<uint8_t>(16 * 16 * 4, 0), 3};
    c.shape.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    for (uint32_t i = 0; i < 256; ++i) {
      c.data[i * 4 + 0] = 100;  // premultiplied 200 at half coverage
      c.data[i * 4 + 3] = 128;
    }
    c.probes = {{8, 8, 227, 127, 127, 10}};
    cases.push_back(c);
  }
  {
    // An extra sample the file calls unspecified stays no alpha.
    FormatCase c{"RGB unspecified extra sample", ColourSpec(16, 16, PHOTOMETRIC_RGB, 4),
                 std::vector<uint8_t>(16 * 16 * 4, 0), 3};
    // The fourth bytes stay 0. Taken as alpha they would make the pixel white, so a probe of pure
    // red 200 shows the sample was not used as alpha.
    c.shape.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    for (size_t i = 0; i < 256; ++i) c.data[i * 4] = 200;
    c.probes = {{8, 8, 200, 0, 0, 10}};
    cases.push_back(c);
  }
  // Gray with transparent black, the alpha tagged or not: white, and still gray.
  for (const bool tagged : {false, true}) {
    // Every pixel is black with alpha 0, so compositing over white gives 255. components stays 1,
    // so the extra sample must not turn the page into colour.
    FormatCase c{tagged ? "gray alpha" : "gray second sample untagged",
                 ColourSpec(16, 16, PHOTOMETRIC_MINISBLACK, 2),
                 std::vector<uint8_t>(16 * 16 * 2, 0), 1};
    if (tagged) c.shape.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    c.probes = {{8, 8, 255, 0, 0, 4}};
    cases.push_back(c);
  }
  {
    // Each 16-column band gets one ink set, in C M Y K order: full cyan, full black, no ink, and
    // magenta plus yellow. The probes expect the RGB of cyan, black, white and red, so ink
    // subtracts from white.
    FormatCase c{"CMYK", ColourSpec(64, 16, PHOTOMETRIC_SEPARATED, 4),
                 std::vector<uint8_t>(64 * 16 * 4), 3};
    const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 255, 255, 0}};
    for (uint32_t i = 0; i < 64 * 16; ++i) std::memcpy(&c.data[i * 4], inks[(i % 64) / 16], 4);
    c.probes = {{8, 8, 0, 255, 255, 10},
                {24, 8, 0, 0, 0, 10},
                {40, 8, 255, 255, 255, 10},
                {56, 8, 255, 0, 0, 10}};
    cases.push_back(c);
  }
  {
    // Column x holds -1 + 2x/31, so the columns span the whole range sMin..sMax of -1..1. expected
    // rescales (v + 1) / 2 * 255: column 0 gives 0 and column 31 gives 255.
    FormatCase c{"float with sample range", GraySpec(32, 8), std::vector<uint8_t>(32 * 8 * 4), 1};
    c.shape.bitsPerSample = 32;
    c.shape.sampleFormat = SAMPLEFORMAT_IEEEFP;
    c.shape.sMin = -1.0;
    c.shape.sMax = 1.0;
    for (uint32_t i = 0; i < 32 * 8; ++i) {
      const float v = -1.0f + 2.0f * static_cast<float>(i % 32) / 31;
      std::memcpy(&c.data[i * 4], &v, 4);
      c.expected.push_back(static_cast<uint8_t>(std::lround((v + 1) / 2 * 255)));
    }
    c.maxMeanDiff = 2.0;
    cases.push_back(c);
  }
  {
    // Bands of 16 columns hold -3, 0.5 and 7. With 0..1 as the range, -3 clips to 0 and 7 clips to
    // 255. 0.5 gives 127.5, which a tolerance of 6 around 128 accepts whichever way it rounds.
    FormatCase c{"float without range: 0..1 clipped", GraySpec(48, 8),
                 std::vector<uint8_t>(48 * 8 * 4), 1};
    c.shape.bitsPerSample = 32;
    c.shape.sampleFormat = SAMPLEFORMAT_IEEEFP;
    for (uint32_t i = 0; i < 48 * 8; ++i) {
      const uint32_t band = (i % 48) / 16;
      const float v = band == 0 ? -3.0f : band == 1 ? 0.5f : 7.0f;
      std::memcpy(&c.data[i * 4], &v, 4);
    }
    c.probes = {{4, 4, 0, 0, 0, 5}, {24, 4, 128, 0, 0, 6}, {44, 4, 255, 0, 0, 5}};
    cases.push_back(c);
  }
  {
    // A range whose width overflows a double is no range: 0..1 as without one (it used to
    // make the whole page black). 64-bit samples, so that the tags are doubles too.
    FormatCase c{"double with a range wider than a double holds", GraySpec(48, 8),
                 std::vector<uint8_t>(48 * 8 * 8), 1};
    // sMax - sMin is 3.4e308, past the largest double, so the width of the range is infinite.
    c.shape.bitsPerSample = 64;
    c.shape.sampleFormat = SAMPLEFORMAT_IEEEFP;
    c.shape.sMin = -1.7e308;
    c.shape.sMax = 1.7e308;
    for (uint32_t i = 0; i < 48 * 8; ++i) {
      const uint32_t band = (i % 48) / 16;
      const double v = band == 0 ? -3.0 : band == 1 ? 0.5 : 7.0;
      std::memcpy(&c.data[i * 8], &v, 8);
    }
    // Copies the probes of the case pushed just before, the 0..1 float case. The same bands must
    // give the same levels, 0, 128 and 255.
    c.probes = cases.back().probes;
    cases.push_back(c);
  }
  {
    // 16 x 16 tiles over 40 x 30 make a 3 x 2 grid. The right tile column holds only 8 pixels and
    // the bottom row 14, so clipping of partial tiles is checked across the whole page. x * 6
    // reaches 234 and y * 8 reaches 232, so both stay within a byte.
    FormatCase c{"tiled RGB, partial tiles", ColourSpec(40, 30, PHOTOMETRIC_RGB, 3), {}, 3};
    c.shape.tileSize = 16;
    c.shape.compression = COMPRESSION_ADOBE_DEFLATE;
    for (uint32_t y = 0; y < 30; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        c.data.insert(c.data.end(), {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 90});
      }
    }
    c.expected = c.data;
    c.maxMeanDiff = 3.0;
    cases.push_back(c);
  }
  {
    // Data is three whole planes one after another, 2 bytes per sample. With 7 rows per strip,
    // each 20-row plane takes 3 strips, the last holding 6 rows. Each plane is one constant level,
    // and level / 257 gives the expected 8-bit sample: 255, 128 and 0 (32896 / 257 = 128).
    FormatCase c{"separate planes 16 bits LZW", ColourSpec(24, 20, PHOTOMETRIC_RGB, 3),
                 std::vector<uint8_t>(24 * 20 * 2 * 3), 3, std::vector<uint8_t>(24 * 20 * 3)};
    c.shape.bitsPerSample = 16;
    c.shape.planar = PLANARCONFIG_SEPARATE;
    c.shape.compression = COMPRESSION_LZW;
    c.shape.rowsPerStrip = 7;
    const uint16_t level[3] = {65535, 32896, 0};  // 255, 128, 0
    for (uint32_t p = 0; p < 3; ++p) {
      for (uint32_t i = 0; i < 24 * 20; ++i) {
        std::memcpy(&c.data[(p * 24 * 20 + i) * 2], &level[p], 2);
        c.expected[i * 3 + p] = static_cast<uint8_t>(level[p] / 257);
      }
    }
    c.maxMeanDiff = 3.0;
    cases.push_back(c);
  }
  {
    // Three 8-bit planes of 400 bytes, red then green then blue, with 16 x 16 tiles on a 20 x 20
    // page. Probe (18, 18) lies in the partial corner tile and (2, 2) in the first full tile.
    FormatCase c{"tiled separate planes", ColourSpec(20, 20, PHOTOMETRIC_RGB, 3),
                 std::vector<uint8_t>(20 * 20 * 3), 3};
    c.shape.planar = PLANARCONFIG_SEPARATE;
    c.shape.tileSize = 16;
    for (uint32_t i = 0; i < 400; ++i) {
      c.data[i] = 10;         // red plane
      c.data[400 + i] = 120;  // green plane
      c.data[800 + i] = 240;  // blue plane
    }
    c.probes = {{18, 18, 10, 120, 240, 6}, {2, 2, 10, 120, 240, 6}};
    cases.push_back(c);
  }
  return cases;
}

// Each case runs in its own TempDir, and SCOPED_TRACE names the case in any failure. An ASSERT
// ends the whole test, so the cases after a failing one are not run.
TEST(Synthetic, EveryPixelFormatAsExpected) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto converted = Convert(dir, c.shape, c.data);
    ASSERT_TRUE(converted.result.ok) << converted.result.message;
    ASSERT_TRUE(converted.jpeg);
    const DecodedJpeg& j = *converted.jpeg;
    EXPECT_EQ(j.components, c.components);
    EXPECT_EQ(j.width, static_cast<int>(c.shape.width));
    EXPECT_EQ(j.height, static_cast<int>(c.shape.height));
    // Whole-page comparison is skipped for probe-only cases, whose expected is empty.
    if (!c.expected.empty()) {
      EXPECT_LT(MeanDiff(j, c.expected), c.maxMeanDiff);
    }
    for (const Probe& p : c.probes) {
      // One-component pages compare only the pixel's single byte with the probe's r; g and b are
      // ignored there.
      if (c.components == 3) {
        ExpectColour(j, p.x, p.y, p.r, p.g, p.b, p.tolerance);
      } else {
        EXPECT_NEAR(PixelAt(j, p.x, p.y)[0], p.r, p.tolerance) << "at " << p.x << "," << p.y;
      }
    }
  }
}

// ---- orientation ----------------------------------------------------------------------

namespace {

// A 3x2 grid of 8x8 blocks with distinct levels: 24 x 16 pixels, no symmetry.
constexpr int kBlocksX = 3, kBlocksY = 2;
// Gives levels 20, 60, 100, 140, 180 and 220 in row-major block order. The gap of 40 between any
// two is far beyond the test's tolerance of 4, so a block in the wrong place cannot pass.
uint8_t BlockLevel(int bx, int by) {
  return static_cast<uint8_t>(20 + 40 * (by * kBlocksX + bx));
}

using Grid = std::vector<std::vector<uint8_t>>;  // [row][column]
Grid SourceGrid() {
  Grid g(kBlocksY, std::vector<uint8_t>(kBlocksX));
  for (int y = 0; y < kBlocksY; ++y)
    for (int x = 0; x < kBlocksX; ++x) g[y][x] = BlockLevel(x, y);
  return g;
}
Grid MirrorH(const Grid& g) {
  Grid r = g;
  for (auto& row : r) std::reverse(row.begin(), row.end());
  return r;
}
Grid MirrorV(const Grid& g) {
  return Grid(g.rbegin(), g.rend());
}
Grid Transpose(const Grid& g) {
  Grid r(g[0].size(), std::vector<uint8_t>(g.size()));
  for (size_t y = 0; y < g.size(); ++y)
    for (size_t x = 0; x < g[0].size(); ++x) r[x][y] = g[y][x];
  return r;
}
// Transposing and then reversing each row turns the grid a quarter clockwise. Row 0 of the result
// is the original first column read bottom to top.
Grid RotateClockwise(const Grid& g) {
  return MirrorH(Transpose(g));
}
// Transposing and then reversing the row order turns the grid a quarter counter-clockwise: the
// last original column becomes the top row.
Grid RotateCounterClockwise(const Grid& g) {
  return MirrorV(Transpose(g));
}

// How a viewer shows a stored image with the given Orientation value.
Grid Displayed(int orientation) {
  // Cases 5 to 8 swap the axes, so their grids are 3 rows of 2. Case 7 is the transpose across the
  // other diagonal, built as a clockwise turn and then a vertical flip. Values outside 2 to 8,
  // including 1, fall to default and show the grid unchanged.
  const Grid g = SourceGrid();
  switch (orientation) {
    case 2:
      return MirrorH(g);
    case 3:
      return MirrorV(MirrorH(g));
    case 4:
      return MirrorV(g);
    case 5:
      return Transpose(g);
    case 6:
      return RotateClockwise(g);
    case 7:
      return MirrorV(RotateClockwise(g));
    case 8:
      return RotateCounterClockwise(g);
    default:
      return g;
  }
}

// Expands the grid to 24 x 16 gray pixels, one byte each, so pixel (x, y) takes the level of block
// (x / 8, y / 8). The blocks line up with JPEG's 8 x 8 blocks.
std::vector<uint8_t> BlockImage() {
  std::vector<uint8_t> px(kBlocksX * 8 * kBlocksY * 8);
  for (int y = 0; y < kBlocksY * 8; ++y)
    for (int x = 0; x < kBlocksX * 8; ++x) px[y * kBlocksX * 8 + x] = BlockLevel(x / 8, y / 8);
  return px;
}

}  // namespace

class Orientation : public ::testing::TestWithParam<int> {};

TEST_P(Orientation, AppliedInMemoryAndWhenSpilled) {
  // Runs the same page at the default budget and at a budget of 64 bytes, the spilled path. Both
  // must give the same decoded pixels.
  const int o = GetParam();
  TiffShape s = GraySpec(kBlocksX * 8, kBlocksY * 8);
  s.orientation = static_cast<uint16_t>(o);
  const Grid want = Displayed(o);
  std::optional<DecodedJpeg> first;
  for (uint64_t budget : {kDefaultMemoryBudget, uint64_t{64}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TempDir dir;
    const auto c = Convert(dir, s, BlockImage(), Options{budget});
    ASSERT_TRUE(c.result.ok) << c.result.message;
    const DecodedJpeg& j = *c.jpeg;
    // The output size follows the displayed grid, so for orientations 5 to 8 the 24 x 16 page
    // comes out 16 x 24.
    ASSERT_EQ(j.width, int(want[0].size()) * 8);
    ASSERT_EQ(j.height, int(want.size()) * 8);
    for (size_t by = 0; by < want.size(); ++by) {
      for (size_t bx = 0; bx < want[0].size(); ++bx) {
        // Samples the centre of each block, 4 pixels in from every edge, so compression ringing at
        // block borders does not affect the check.
        EXPECT_NEAR(PixelAt(j, int(bx * 8 + 4), int(by * 8 + 4))[0], want[by][bx], 4)
            << "block " << bx << "," << by;
      }
    }
    // The comparison starts with the second budget, when first holds the page made at the default
    // budget.
    if (first) {
      EXPECT_EQ(first->pixels, j.pixels);  // the spill file gives the same page
    }
    first = j;
    // Only the input and the output may remain; no spill or other temporary file may be left
    // behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
  }
}

// Range(1, 9) gives orientations 1 to 8; its end is exclusive.
INSTANTIATE_TEST_SUITE_P(Synthetic, Orientation, ::testing::Range(1, 9));

// ---- the same page, different paths: byte-identical JPEGs -----------------------------

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The JPEG file the converter writes for one page; empty when the conversion fails.
std::vector<uint8_t> JpegBytes(const TiffShape& shape, const std::vector<uint8_t>& data,
                               uint64_t budget = kDefaultMemoryBudget) {
  // Uses a fresh TempDir for each call, so two calls never see each other's files. Failures here
  // are non-fatal, so callers check the result for empty themselves.
  TempDir dir;
  const std::string in = dir.file("page.tif");
  EXPECT_TRUE(WriteTiff(in, shape, data));
  const Result r = ConvertToJpeg(in, dir.file("page.jpg"), Options{budget});
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
  return r.ok ? ReadAll(dir.file("page.jpg")) : std::vector<uint8_t>{};
}

// Takes linear congruential steps from seed and keeps the top byte of each state. The same seed
// always gives the same pixels, so two conversions of one page see identical input.
std::vector<uint8_t> NoisePixels(size_t count, uint32_t seed) {
  std::vector<uint8_t> px(count);
  for (auto& v : px) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return px;
}

// Where displayed pixel (x, y) of a page shown with `orientation` is stored (w x h stored).
std::pair<uint32_t, uint32_t> StoredPixel(int orientation, uint32_t x, uint32_t y, uint32_t w,
                                          uint32_t h) {
  // Inverse of the display mapping: returns the stored column and row shown at displayed (x, y).
  // For orientations 5 to 8 the displayed page is h wide and w high. For example, with orientation
  // 6 on a 301 x 203 page, displayed (0, 0) comes from stored (0, 202), the bottom-left pixel.
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - 1 - x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

}  // namespace

// A turned or mirrored page larger than one tile of the turning store, with partial tiles
// and partial 8 x 8 blocks at both edges, gives exactly the JPEG of the same pixels stored
// upright: in memory, through the spill file with the smallest tiles, and with a budget that
// gives odd-sized tiles (in memory for gray, spilled for RGB). Pages are gray (1), RGB (3)
// or bilevel (0, kept as bits while turning; compared with the upright page as 8-bit gray).
class TurnedPage : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(TurnedPage, SameBytesAsTheUprightPage) {
  // kind is the component count, with 0 standing for bilevel, which decodes to one component.
  const auto [orientation, kind] = GetParam();
  const int comps = kind == 3 ? 3 : 1;
  // 301 and 203 are odd and not multiples of 8 or 16, so every edge has partial tiles and partial
  // 8 x 8 blocks.
  const uint32_t w = 301, h = 203;
  TiffShape s = GraySpec(w, h);
  if (comps == 3) {
    s.photometric = PHOTOMETRIC_RGB;
    s.samplesPerPixel = 3;
  }
  s.compression = COMPRESSION_LZW;
  s.rowsPerStrip = 16;
  // pixels is the page at 8 bits per sample. stored is what goes into the TIFF, and it differs
  // from pixels only for bilevel.
  std::vector<uint8_t> pixels = NoisePixels(size_t{w} * h * comps, 7);
  std::vector<uint8_t> stored = pixels;
  // Bit 0x20 of each noise byte reduces the pixel to 0 or 255. A set bit, most significant first,
  // marks the 255 pixels in rows of (w + 7) / 8 bytes. For w = 301 that is 38 bytes, the last
  // holding 5 pixels.
  if (kind == 0) {
    const uint32_t rowBytes = (w + 7) / 8;
    stored.assign(size_t{rowBytes} * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t& p = pixels[size_t{y} * w + x];
        p = p & 0x20 ? 255 : 0;
        if (p) stored[size_t{y} * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    s.bitsPerSample = 1;
    s.compression = COMPRESSION_CCITTFAX4;
  }
  // Orientations 5 to 8 swap the width and height of the displayed page.
  const bool turned = orientation >= 5;
  const uint32_t dw = turned ? h : w, dh = turned ? w : h;
  // shown is the upright page, gathered pixel by pixel from pixels through StoredPixel. It is the
  // reference the turned output must equal.
  std::vector<uint8_t> shown(pixels.size());
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      const auto [sx, sy] = StoredPixel(orientation, x, y, w, h);
      std::memcpy(&shown[(size_t{y} * dw + x) * comps], &pixels[(size_t{sy} * w + sx) * comps],
                  comps);
    }
  }
  // The upright page copies only photometric and samples per pixel, so for bilevel it is written
  // as plain 8-bit gray 0/255.
  TiffShape upright = GraySpec(dw, dh);
  upright.photometric = s.photometric;
  upright.samplesPerPixel = s.samplesPerPixel;
  // Orientation is set on the turned page only after upright has copied its fields.
  s.orientation = static_cast<uint16_t>(orientation);
  // The budget also decides whether the Huffman tables are optimised, the same way for both.
  for (uint64_t budget : {kDefaultMemoryBudget, uint64_t{4096}, uint64_t{150000}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    // Both JPEGs are made with the same budget, so any choice that depends on the budget applies
    // alike to both.
    const std::vector<uint8_t> want = JpegBytes(upright, shown, budget);
    ASSERT_FALSE(want.empty());
    // Byte equality, not a pixel tolerance: the turned page must reach the encoder as exactly the
    // same samples.
    EXPECT_TRUE(JpegBytes(s, stored, budget) == want);
  }
}

// Orientation 1 is left out because it is the upright page itself. Each of 2 to 8 runs for
// bilevel, gray and RGB, 21 instances in all.
INSTANTIATE_TEST_SUITE_P(Synthetic, TurnedPage,
                         ::testing::Combine(::testing::Range(2, 9), ::testing::Values(0, 1, 3)));

// Bilevel rows (whole bytes and a partial last byte), both photometric senses, give the
// JPEG of the same page written as 8-bit gray 0/255.
TEST(Synthetic, BilevelSameBytesAsEightBitGray) {
  // 77 columns make rows of 10 bytes, with 5 pixels in the last byte.
  const uint32_t w = 77, h = 40;
  const std::vector<uint8_t> noise = NoisePixels(size_t{w} * h, 3);
  for (uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
    SCOPED_TRACE(photometric);
    TiffShape bilevel = GraySpec(w, h);
    bilevel.bitsPerSample = 1;
    bilevel.photometric = photometric;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    const uint32_t rowBytes = (w + 7) / 8;
    std::vector<uint8_t> bits(size_t{rowBytes} * h, 0);
    std::vector<uint8_t> gray(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // Bit 0x40 of the noise decides the bit. With min-is-white a set bit is black; with
        // min-is-black it is white. gray gets 0 or 255 to match.
        const bool set = noise[size_t{y} * w + x] & 0x40;
        if (set) bits[size_t{y} * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        const bool black = photometric == PHOTOMETRIC_MINISWHITE ? set : !set;
        gray[size_t{y} * w + x] = black ? 0 : 255;
      }
    }
    // The reference is the same page written as 8-bit gray and converted with the same default
    // budget.
    const std::vector<uint8_t> want = JpegBytes(GraySpec(w, h), gray);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(JpegBytes(bilevel, bits) == want);
  }
}

// Gray pages go to the encoder in padded 8-row blocks; whatever the size, the result
// decodes to exactly the pixels of libjpeg's plain row-by-row encoding.
TEST(Synthetic, GrayBlocksDecodeLikeRowByRowEncoding) {
  // Sizes range from one pixel up, most not multiples of 8, so the padding of the last block row
  // and column is exercised. 8 x 8 is exactly one block.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {7, 9},   {8, 8},
                                                 {37, 23}, {64, 17}, {301, 203}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TempDir dir;
    // The seed varies with the size, so each page gets different noise.
    const std::vector<uint8_t> px = NoisePixels(size_t{w} * h, w * 31 + h);
    const auto c = Convert(dir, GraySpec(w, h), px);
    ASSERT_TRUE(c.result.ok) << c.result.message;
    ASSERT_EQ(c.jpeg->components, 1);
    // Requires exact equality of the decoded pixels with JpegRoundTrip's result for the same
    // input.
    EXPECT_TRUE(c.jpeg->pixels == JpegRoundTrip(px, int(w), int(h), 1));
  }
}

// 16-bit samples v * 257 are exactly the 8-bit samples v; contiguous RGB rows and separate
// planes (decoded along different paths) give the same JPEG.
TEST(Synthetic, SixteenBitAndSeparatePlanesSameBytes) {
  // 45 x 21 is not a multiple of 8 in either direction.
  const uint32_t w = 45, h = 21;
  const std::vector<uint8_t> rgb = NoisePixels(size_t{w} * h * 3, 11);
  TiffShape s = GraySpec(w, h);
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  const std::vector<uint8_t> want = JpegBytes(s, rgb);
  ASSERT_FALSE(want.empty());

  TiffShape wide = s;
  wide.bitsPerSample = 16;
  std::vector<uint8_t> data16(rgb.size() * 2);
  for (size_t i = 0; i < rgb.size(); ++i) {
    // v * 257 puts the byte in both halves of the 16-bit sample. v = 200 gives 51400, and scaling
    // back by 255/65535 returns exactly 200, since 65535 = 255 * 257.
    const uint16_t v = static_cast<uint16_t>(rgb[i] * 257);
    std::memcpy(&data16[i * 2], &v, 2);
  }
  EXPECT_TRUE(JpegBytes(wide, data16) == want);

  TiffShape planes = s;
  planes.planar = PLANARCONFIG_SEPARATE;
  std::vector<uint8_t> planar(rgb.size());
  // Splits interleaved RGB into three planes of w * h bytes, red first, so plane p holds channel p
  // of every pixel.
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    for (int p = 0; p < 3; ++p) planar[p * size_t{w} * h + i] = rgb[i * 3 + p];
  }
  EXPECT_TRUE(JpegBytes(planes, planar) == want);
}

// ---- metadata -------------------------------------------------------------------------

TEST(Synthetic, JpegIsBaselineQuality90) {
  TempDir dir;
  TiffShape s = GraySpec(16, 16);
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  const auto c = Convert(dir, s, std::vector<uint8_t>(16 * 16 * 3, 77));
  ASSERT_TRUE(c.result.ok) << c.result.message;
  // The output must be a single-scan JPEG, not a progressive one.
  EXPECT_FALSE(c.jpeg->progressive);
  // With the usual quality scaling, quality 90 gives 200 - 2 * 90 = 20 %, and (16 * 20 + 50) / 100
  // rounds down to 3.
  EXPECT_EQ(c.jpeg->lumaQuant0, 3);  // 16 scaled to 20 % for quality 90
}

// ---- colour at full resolution (4:4:4) -------------------------------------------------

TEST(FullResolutionColour, EveryComponentSampledOneByOne) {
  // A flat 16 x 16 RGB page. Each of the three components must have horizontal and vertical
  // sampling factors of 1, that is, no chroma subsampling.
  TempDir dir;
  TiffShape s = GraySpec(16, 16);
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  const auto c = Convert(dir, s, std::vector<uint8_t>(16 * 16 * 3, 77));
  ASSERT_TRUE(c.result.ok) << c.result.message;
  ASSERT_EQ(c.jpeg->components, 3);
  ASSERT_EQ(c.jpeg->sampling.size(), 3u);
  for (const auto& [h, v] : c.jpeg->sampling) {
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
  }
}

// One component, so exactly one sampling entry.
TEST(FullResolutionColour, GrayStaysOneComponent) {
  TempDir dir;
  const auto c = Convert(dir, GraySpec(16, 16), std::vector<uint8_t>(256, 90));
  ASSERT_TRUE(c.result.ok) << c.result.message;
  EXPECT_EQ(c.jpeg->components, 1);
  EXPECT_EQ(c.jpeg->sampling.size(), 1u);
}

// One-pixel red lines on white: with chroma at half resolution the red bleeds into the
// white beside it and fades on the line; at full resolution both stay close.
TEST(FullResolutionColour, ThinColouredLinesKeepTheirColour) {
  // Every fourth column from column 1 (1, 5, 9, ...) is pure red on white, with G and B set to 0.
  // Column 21 is therefore a line, and 23 is white between lines.
  TempDir dir;
  const uint32_t w = 64, h = 64;
  TiffShape s = GraySpec(w, h);
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  std::vector<uint8_t> data(w * h * 3, 255);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 1; x < w; x += 4) {
      data[(y * w + x) * 3 + 1] = 0;
      data[(y * w + x) * 3 + 2] = 0;
    }
  const auto c = Convert(dir, s, data);
  ASSERT_TRUE(c.result.ok) << c.result.message;
  // The mean difference over all channels of the whole page stays under 6.
  EXPECT_LT(MeanDiff(*c.jpeg, data), 6.0);
  const uint8_t* line = PixelAt(*c.jpeg, 21, 30);
  EXPECT_GT(line[0], 200);
  EXPECT_LT(line[1], 60);
  const uint8_t* beside = PixelAt(*c.jpeg, 23, 30);
  EXPECT_GT(beside[1], 200);
}

TEST(Synthetic, DensityPerInchPerCmAndNone) {
  {
    TempDir dir;
    TiffShape s = GraySpec(8, 8);
    // 299.6 and 150.2 round to the nearest whole number, 300 and 150. JFIF unit 1 is dots per
    // inch.
    s.xResolution = 299.6f;
    s.yResolution = 150.2f;
    const auto c = Convert(dir, s, std::vector<uint8_t>(64, 1));
    ASSERT_TRUE(c.result.ok);
    EXPECT_TRUE(c.jpeg->sawJfif);
    EXPECT_EQ(c.jpeg->densityUnit, 1);
    EXPECT_EQ(c.jpeg->xDensity, 300);
    EXPECT_EQ(c.jpeg->yDensity, 150);
  }
  {
    TempDir dir;
    TiffShape s = GraySpec(8, 8);
    // Only x is given, in centimetres. The JPEG is expected to use unit 2 with 118 on both axes.
    s.xResolution = 118.11f;
    s.resolutionUnit = RESUNIT_CENTIMETER;
    const auto c = Convert(dir, s, std::vector<uint8_t>(64, 1));
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.jpeg->densityUnit, 2);
    EXPECT_EQ(c.jpeg->xDensity, 118);
    EXPECT_EQ(c.jpeg->yDensity, 118);
  }
  {
    TempDir dir;
    // Without resolution tags the JFIF density unit is 0, aspect ratio only, with density 1.
    const auto c = Convert(dir, GraySpec(8, 8), std::vector<uint8_t>(64, 1));
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.jpeg->densityUnit, 0);
    EXPECT_EQ(c.jpeg->xDensity, 1);
  }
}

// RIGHTTOP turns the 8 x 16 page to 16 wide. The horizontal density of the result is the stored
// vertical one: 100 across, 200 down.
TEST(Synthetic, DensitySwapsWhenTurned) {
  TempDir dir;
  TiffShape s = GraySpec(8, 16);
  s.orientation = ORIENTATION_RIGHTTOP;
  s.xResolution = 200.f;
  s.yResolution = 100.f;
  const auto c = Convert(dir, s, std::vector<uint8_t>(128, 1));
  ASSERT_TRUE(c.result.ok);
  EXPECT_EQ(c.jpeg->width, 16);
  EXPECT_EQ(c.jpeg->xDensity, 100);
  EXPECT_EQ(c.jpeg->yDensity, 200);
}

TEST(Synthetic, IccProfileKeptWhenItFitsTheOutput) {
  // kept says whether the profile must appear unchanged in the JPEG. It is kept only when its
  // colour space matches the output: RGB for three components, GRAY for one. The CMYK page comes
  // out as RGB, so its CMYK profile is dropped.
  struct Case {
    uint16_t photometric, spp;
    const char* space;
    bool kept;
  };
  const Case cases[] = {{PHOTOMETRIC_RGB, 3, "RGB ", true},
                        {PHOTOMETRIC_MINISBLACK, 1, "GRAY", true},
                        {PHOTOMETRIC_MINISBLACK, 1, "RGB ", false},
                        {PHOTOMETRIC_RGB, 3, "GRAY", false},
                        {PHOTOMETRIC_SEPARATED, 4, "CMYK", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.space);
    TempDir dir;
    TiffShape s = GraySpec(8, 8);
    s.photometric = k.photometric;
    s.samplesPerPixel = k.spp;
    s.iccProfile = FakeIcc(k.space, 70000);  // needs two APP2 markers
    const auto c = Convert(dir, s, std::vector<uint8_t>(64 * k.spp, 9));
    ASSERT_TRUE(c.result.ok) << c.result.message;
    if (k.kept) {
      // The profile must come back byte for byte after being split across markers.
      EXPECT_EQ(c.jpeg->icc, s.iccProfile);
    } else {
      EXPECT_TRUE(c.jpeg->icc.empty());
    }
  }
}

// ---- failures -------------------------------------------------------------------------

// ---- a JPEG under a TIFF name ---------------------------------------------------------------

TEST(JpegInput, WrittenOutUnchanged) {
  // First makes a real JPEG by converting an RGB page, then feeds its bytes back under a .tif
  // name.
  TempDir dir;
  TiffShape s = GraySpec(24, 16);
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  std::vector<uint8_t> data(24 * 16 * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  const auto c = Convert(dir, s, data);
  ASSERT_TRUE(c.result.ok);
  // The JPEG saved under a TIFF name, converted like any page.
  std::ifstream f(dir.file("page.jpg"), std::ios::binary);
  const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(f)), {});
  ASSERT_TRUE(WriteBytes(dir.file("scan.tif"), jpeg));
  // Runs the converter program. It writes scan.jpg beside the input, and that file must equal the
  // copied JPEG byte for byte.
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("scan.tif")}, 20);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  std::ifstream g(dir.file("scan.jpg"), std::ios::binary);
  const std::vector<uint8_t> out((std::istreambuf_iterator<char>(g)), {});
  EXPECT_TRUE(out == jpeg);
  // Only the first page exists in a JPEG.
  Options second;
  // directory counts from 0, so 1 asks for a second page, which a JPEG does not have. The failed
  // call must leave no output file.
  second.directory = 1;
  EXPECT_FALSE(ConvertToJpeg(dir.file("scan.tif"), dir.file("two.jpg"), second).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("two.jpg")));
}

TEST(JpegInput, OtherFilesAreStillRefused) {
  // The bytes start with the JPEG start-of-image marker but are no JPEG beyond it. They must be
  // refused, leaving only the input.
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir.file("a.tif"), {0xFF, 0xD8, 0x00, 1, 2, 3}));
  EXPECT_FALSE(ConvertToJpeg(dir.file("a.tif"), dir.file("a.jpg")).ok);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tif"});
}

// ---- another directory than the first ------------------------------------------------------

TEST(Directory, ConvertsTheDirectoryAsked) {
  TempDir dir;
  const std::string path = dir.file("two.tif");
  // Writes two 8 x 8 gray directories directly with libtiff, filled with 40 and then 200, one
  // strip each.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  for (uint8_t value : {40, 200}) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> px(64, value);
    TIFFWriteEncodedStrip(tif, 0, px.data(), 64);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  Options options;
  // directory counts from 0, so 1 is the page of 200. Index 2 is past the last directory and must
  // fail.
  options.directory = 1;
  ASSERT_TRUE(ConvertToJpeg(path, dir.file("b.jpg"), options).ok);
  EXPECT_NEAR(DecodeJpeg(dir.file("b.jpg"))->pixels[10], 200, 2);
  options.directory = 2;
  EXPECT_FALSE(ConvertToJpeg(path, dir.file("c.jpg"), options).ok);
}

TEST(Synthetic, ExistingOutputIsReplaced) {
  TempDir dir;
  // Three bytes of old content stand where the output goes. The decoded 8-pixel width shows the
  // new page replaced them.
  ASSERT_TRUE(WriteBytes(dir.file("page.jpg"), {'o', 'l', 'd'}));
  const auto c = Convert(dir, GraySpec(8, 8), std::vector<uint8_t>(64, 200));
  ASSERT_TRUE(c.result.ok) << c.result.message;
  ASSERT_TRUE(c.jpeg);
  EXPECT_EQ(c.jpeg->width, 8);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
}

// A page that stops decoding part-way is written with the rows read and the rest white, and
// says from which stored row; one that gives no row at all is refused and leaves nothing.
TEST(DamagedPages, TheRowsReadAreDeliveredAndTheRestIsWhite) {
  // 8 rows per strip give 8 strips. Row y holds 2 y, so row 20 is 40 and every row is dark next to
  // the white expected for lost rows.
  const uint32_t w = 64, h = 64;
  TiffShape s = GraySpec(w, h);
  s.compression = COMPRESSION_ADOBE_DEFLATE;
  s.rowsPerStrip = 8;
  std::vector<uint8_t> px(w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i / w * 2);  // dark rows
  // Runs orientations 1, 3 and 6 at both budgets. The damage is reported as a stored row, 56,
  // whatever the turn.
  for (int orientation : {1, 3, 6}) {
    for (uint64_t budget : {kDefaultMemoryBudget, uint64_t{64}}) {
      SCOPED_TRACE(std::to_string(orientation) + " " + std::to_string(budget));
      TempDir dir;
      s.orientation = static_cast<uint16_t>(orientation);
      const std::string in = dir.file("page.tif");
      ASSERT_TRUE(WriteTiff(in, s, px));
      // Spoil the last strip: the first seven decode, then zlib fails.
      ASSERT_TRUE(SpoilLastStrip(in));
      const Result r = ConvertToJpeg(in, dir.file("page.jpg"), Options{budget});
      ASSERT_TRUE(r.ok) << r.message;
      ASSERT_TRUE(r.damagedFromRow.has_value());
      // Rows 0 to 55 come from the seven good strips, so the damage starts at the first row of the
      // eighth.
      EXPECT_EQ(*r.damagedFromRow, 56u);
      EXPECT_FALSE(r.message.empty());
      // The message must fit on one line.
      EXPECT_EQ(r.message.find('\n'), std::string::npos);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
      // Pixels are checked only upright, where stored rows 20 and 60 are also displayed rows 20
      // and 60.
      if (orientation != 1) continue;
      const std::optional<DecodedJpeg> jpeg = DecodeJpeg(dir.file("page.jpg"));
      ASSERT_TRUE(jpeg);
      EXPECT_NEAR(jpeg->pixels[size_t{20} * w + 5], 40, 4) << "a row read";
      EXPECT_NEAR(jpeg->pixels[size_t{60} * w + 5], 255, 4) << "a row lost is white";
    }
  }
}

// Uncompressed strips are read whole only when each is all there: a strip whose byte count
// is half its rows still gives the rows it holds, as scanlines do, and the page says where
// the damage starts; the same page with every strip whole has no damage and the same rows.
TEST(DamagedPages, AnUncompressedStripCutShortGivesTheRowsItHolds) {
  // Two strips of 128 rows, 512 bytes per row. Row y holds y, which fits a byte since h is 256.
  const uint32_t w = 512, h = 256, stripRows = 128;
  std::vector<uint8_t> px(size_t{w} * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i / w);
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "second strip cut to half" : "whole strips");
    TempDir dir;
    const std::string in = dir.file("page.tif");
    {
      TIFF* t = TIFFOpen(in.c_str(), "w");
      ASSERT_NE(t, nullptr);
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, stripRows);
      // The second strip first, so that the file goes on past its bytes.
      const tmsize_t strip = tmsize_t{w} * stripRows;
      // A cut second strip gets half its bytes, 64 rows, so it holds rows 128 to 191.
      const tmsize_t second = cut ? strip / 2 : strip;
      EXPECT_EQ(TIFFWriteRawStrip(t, 1, px.data() + strip, second), second);
      EXPECT_EQ(TIFFWriteRawStrip(t, 0, px.data(), strip), strip);
      TIFFClose(t);
    }
    const Result r = ConvertToJpeg(in, dir.file("page.jpg"));
    ASSERT_TRUE(r.ok) << r.message;
    if (cut) {
      ASSERT_TRUE(r.damagedFromRow.has_value()) << "rows past the strip's bytes were read";
      // 128 + 64 = 192, the first row past the bytes of the cut strip.
      EXPECT_EQ(*r.damagedFromRow, stripRows + stripRows / 2);
    } else {
      EXPECT_FALSE(r.damagedFromRow.has_value()) << r.message;
    }
    const std::optional<DecodedJpeg> jpeg = DecodeJpeg(dir.file("page.jpg"));
    ASSERT_TRUE(jpeg);
    // Rows 10, 100, 150 and 180 all come before row 192, so they are present in both runs.
    for (uint32_t y : {10u, 100u, 150u, 180u}) {
      EXPECT_NEAR(jpeg->pixels[size_t{y} * w + 7], y, 3) << "row " << y;
    }
    // Row 240 lies in the missing half: white when cut, its own level otherwise.
    EXPECT_NEAR(jpeg->pixels[size_t{240} * w + 7], cut ? 255 : 240, 3) << "row 240";
  }
}

TEST(DamagedPages, APageThatGivesNoRowIsRefusedWithItsReason) {
  // Every pixel is 100. Spoiling the only strip loses row 0, so no row can be delivered. The call
  // must fail with a reason but no damaged row, leaving only the input.
  const uint32_t w = 32, h = 16;
  TiffShape s = GraySpec(w, h);
  s.compression = COMPRESSION_ADOBE_DEFLATE;  // one strip: spoiling it spoils row 0
  std::vector<uint8_t> px(w * h, 100);
  TempDir dir;
  ASSERT_TRUE(WriteTiff(dir.file("page.tif"), s, px));
  ASSERT_TRUE(SpoilLastStrip(dir.file("page.tif")));
  const Result r = ConvertToJpeg(dir.file("page.tif"), dir.file("page.jpg"));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.damagedFromRow.has_value());
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"page.tif"});
}

TEST(DamagedPages, ErrorsLibtiffRecoversFromCountAsDamage) {
  // A G4 fax page whose code words are spoiled half-way: libtiff decodes on and says so.
  const uint32_t w = 256, h = 128;
  TiffShape s = GraySpec(w, h);
  s.bitsPerSample = 1;
  s.photometric = PHOTOMETRIC_MINISWHITE;
  s.compression = COMPRESSION_CCITTFAX4;
  std::vector<uint8_t> px(w / 8 * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w / 8; ++x) px[y * (w / 8) + x] = (x + y) % 3 ? 0x0F : 0xF0;
  TempDir dir;
  const std::string in = dir.file("fax.tif");
  ASSERT_TRUE(WriteTiff(in, s, px));
  std::string bytes = ReadText(in);
  TIFF* t = TIFFOpen(in.c_str(), "r");
  ASSERT_NE(t, nullptr);
  // Reads the offset and byte count of strip 0 back through libtiff, so the overwritten bytes fall
  // inside the coded data.
  const uint64_t at = TIFFGetStrileOffset(t, 0), count = TIFFGetStrileByteCount(t, 0);
  TIFFClose(t);
  // Overwrites eight bytes from the middle of the strip with 0xFF.
  for (uint64_t i = at + count / 2; i < at + count / 2 + 8; ++i) bytes[i] = '\xFF';
  ASSERT_TRUE(WriteBytes(in, std::vector<uint8_t>(bytes.begin(), bytes.end())));
  const Result r = ConvertToJpeg(in, dir.file("fax.jpg"));
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(r.damagedFromRow.has_value()) << "libtiff's complaint was ignored";
  // The damage must be reported strictly inside the page: after row 0 and before row 128.
  EXPECT_GT(*r.damagedFromRow, 0u);
  EXPECT_LT(*r.damagedFromRow, h);
  EXPECT_FALSE(r.message.empty());
}

// 70000 columns of bilevel data, 8750 bytes per row over 8 rows, make a page too wide for the
// converter to accept for JPEG.
TEST(Synthetic, TooWideForJpegIsRefused) {
  TempDir dir;
  TiffShape s = GraySpec(70000, 8);
  s.bitsPerSample = 1;
  s.compression = COMPRESSION_CCITTFAX4;
  std::vector<uint8_t> data(70000 / 8 * 8, 0);
  ASSERT_TRUE(WriteTiff(dir.file("wide.tif"), s, data));
  // Runs as a separate process, so a crash shows as a signal instead of ending the test binary.
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("wide.tif")}, 20);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.stderrText.find("70000"), std::string::npos) << r.stderrText;
  // No JPEG is left; the run writes wide.status beside the input instead.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"wide.status", "wide.tif"}));
  // The run shows the converter's reason.
  EXPECT_NE(ReadText(dir.file("wide.status")).find("failed "), std::string::npos);
  // The status must name the limit 65500, while stderr names the page's width of 70000.
  EXPECT_NE(ReadText(dir.file("wide.status")).find("65500"), std::string::npos);
}

}  // namespace pelloran::page2jpeg
