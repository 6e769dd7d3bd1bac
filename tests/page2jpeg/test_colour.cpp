// Colour and metadata of converted pages: CMYK through the page's ICC profile against a
// colour-managed reference decode (ImageMagick with Little CMS), palette alpha, signed
// samples, separate planes that are not shown, optimised Huffman tables, the EXIF block.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#if PELLORAN_HAVE_LCMS2
#include <lcms2.h>
#endif

#include "helpers.h"
#include "page2jpeg/converter.h"
#include "page2jpeg/exif_block.h"
#include "page2jpeg/jpeg_writer.h"
#include "tiffread/colour_profile.h"

namespace pelloran::page2jpeg {
using namespace tiffread;

using namespace pelloran::page2jpeg::testing;

namespace {

// Fixed paths; HaveReference checks that both exist before any test that needs them runs.
const char* const kImageMagick = "/usr/bin/convert";  // Debian's, not a stand-in
// Used by ExifOf to list a JPEG's EXIF properties.
const char* const kIdentify = "/usr/bin/identify";

// The reference decoder is a Linux program (setup.sh installs it); the Windows tests under
// Wine go without the checks that need it.
bool HaveReference() {
#ifdef _WIN32
  // Always false here, so every test that calls HaveReference is skipped.
  return false;
#else
  return std::filesystem::exists(kImageMagick) && std::filesystem::exists(kIdentify);
#endif
}

// jpeg is filled only when the conversion reported ok; path is set either way.
struct Page {
  Result result;
  std::optional<DecodedJpeg> jpeg;
  std::string path;
};

Page ConvertPage(const TempDir& dir, const TiffShape& shape, const std::vector<uint8_t>& data,
                 const std::string& name = "page", Options options = {}) {
  Page page;
  const std::string in = dir.file(name + ".tif");
  EXPECT_TRUE(WriteTiff(in, shape, data));
  page.path = dir.file(name + ".jpg");
  page.result = ConvertToJpeg(in, page.path, options);
  if (page.result.ok) page.jpeg = DecodeJpeg(page.path);
  return page;
}

// Mean absolute difference per byte. A size mismatch or empty input returns 1e9, so any tolerance
// comparison after it fails too.
double MeanDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / a.size();
}

// What JPEG at the converter's settings costs on these pixels: the allowance for a decode.
double JpegLoss(const std::vector<uint8_t>& rgb, int w, int h) {
  // Round-trips the reference pixels through the converter's JPEG settings, giving the error that
  // compression alone causes. Tests allow 1.25 times this plus a small constant.
  return MeanDiff(JpegRoundTrip(rgb, w, h, 3), rgb);
}

// The whole file as bytes, empty when it cannot be opened.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every field not set here keeps TiffShape's default: 8 bits, contiguous, uncompressed, in strips.
TiffShape Shape(uint32_t w, uint32_t h, uint16_t photometric, uint16_t spp) {
  TiffShape s;
  s.width = w;
  s.height = h;
  s.photometric = photometric;
  s.samplesPerPixel = spp;
  return s;
}

#if PELLORAN_HAVE_LCMS2

// The colours a test press prints: the plain ink formula, then darker mid-tones and a
// greenish cast, so that a page read without its profile comes out visibly different.
void PressRgb(double c, double m, double y, double k, double rgb[3]) {
  // Each channel is ink coverage times the unblackened share, raised to a power above 1, which
  // darkens mid-tones. For example, c = 0.5 and k = 0 give red 0.5^1.6 ≈ 0.33 instead of 0.5.
  // Green takes 10% of the red term, capped at 1, which gives the cast.
  const double white = 1 - k;
  rgb[0] = std::pow((1 - c) * white, 1.6);
  rgb[1] = std::min(1.0, 0.9 * std::pow((1 - m) * white, 1.3) + 0.1 * (1 - c) * white);
  rgb[2] = std::pow((1 - y) * white, 1.8);
}

// Carries the sRGB-to-Lab transform into the sampler through the cargo pointer.
struct LabFromSrgb {
  cmsHTRANSFORM toLab;
};

// Little CMS calls this for each grid node with 16-bit CMYK. The inks are scaled to 0..1, passed
// through the press, and converted to Lab. Lab is stored in the version 2 encoding the profile
// declares. Returning TRUE lets sampling continue.
int SamplePress(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double rgb[3];
  PressRgb(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0, rgb);
  cmsCIELab lab;
  cmsDoTransform(static_cast<LabFromSrgb*>(cargo)->toLab, rgb, &lab, 1);
  cmsFloat2LabEncodedV2(out, &lab);
  return TRUE;
}

// A CMYK printer profile whose AToB0 table is the test press above (via sRGB to Lab).
std::vector<uint8_t> PressProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // The transform is created with no cache, so each sampled node is converted on its own.
  LabFromSrgb cargo{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE)};
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // a lut16 table, Lab in the version 2 encoding
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  // 9 grid points on each of 4 input channels with 3 outputs: SamplePress runs for 9^4 = 6561
  // nodes.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, SamplePress, &cargo, 0);
  cmsPipelineInsertStage(table, cmsAT_BEGIN, clut);
  // AToB0 is the device-to-PCS direction that a reader uses to turn the page's CMYK into colour.
  cmsWriteTag(p, cmsSigAToB0Tag, table);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "test press");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, description);
  cmsUInt32Number size = 0;
  // The first call, with no buffer, only reports the size; the second fills a buffer of exactly
  // that size.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  // Every handle is released after saving; the returned vector is independent of them.
  cmsMLUfree(description);
  cmsPipelineFree(table);
  cmsCloseProfile(p);
  cmsDeleteTransform(cargo.toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return bytes;
}

// Writes the built-in sRGB profile to a file, because ImageMagick's -profile option takes a path.
std::string SaveSrgbProfile(const TempDir& dir) {
  const std::string path = dir.file("srgb.icc");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsSaveProfileToFile(srgb, path.c_str());
  cmsCloseProfile(srgb);
  return path;
}

// A page of ink ramps: cyan across, magenta down, yellow and black in blocks.
std::vector<uint8_t> InkRamps(uint32_t w, uint32_t h, int spp) {
  // Samples are interleaved, spp per pixel. Cyan runs 0 to 255 across and magenta 0 to 255 down,
  // which needs w and h above 1. Yellow is an 8-pixel checkerboard of 200 or 0, and black is
  // 16-pixel stripes of 90 or 0.
  std::vector<uint8_t> px(size_t{w} * h * spp);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * spp];
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 200 : 0);
      p[3] = static_cast<uint8_t>((x / 16) % 2 ? 90 : 0);
      // Samples past the fourth are 255 on the left half and 0 on the right, so as alpha the left
      // is opaque and the right transparent.
      for (int k = 4; k < spp; ++k) p[k] = static_cast<uint8_t>(x < w / 2 ? 255 : 0);
    }
  }
  return px;
}

// Ignores any profile: each output channel is (255 - ink) × (255 - K) / 255, rounded. For example,
// C = 100 and K = 90 give 155 × 165 / 255 ≈ 100. Stepping by spp skips any extra samples.
std::vector<uint8_t> PlainFormula(const std::vector<uint8_t>& cmyk, int spp) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i + spp <= cmyk.size(); i += spp) {
    const double white = (255 - cmyk[i + 3]) / 255.0;
    for (int k = 0; k < 3; ++k)
      rgb.push_back(static_cast<uint8_t>(std::lround((255 - cmyk[i + k]) * white)));
  }
  return rgb;
}

TEST(CmykProfile, ConvertedToSrgbLikeAColourManagedDecode) {
  if (!HaveReference()) GTEST_SKIP() << "no reference decoder: " << kImageMagick;
  TempDir dir;
  const uint32_t w = 96, h = 64;
  TiffShape s = Shape(w, h, PHOTOMETRIC_SEPARATED, 4);
  s.iccProfile = PressProfile();
  // IccColourSpace reads the colour space from the profile header; the test must be sure the page
  // carries a CMYK profile.
  ASSERT_EQ(IccColourSpace(s.iccProfile), "CMYK");
  const std::vector<uint8_t> inks = InkRamps(w, h, 4);
  const Page page = ConvertPage(dir, s, inks);
  ASSERT_TRUE(page.result.ok) << page.result.message;
  ASSERT_TRUE(page.jpeg);
  EXPECT_EQ(page.jpeg->components, 3);
  EXPECT_TRUE(page.jpeg->icc.empty()) << "sRGB needs no profile; a CMYK one would be wrong";

  // The reference: ImageMagick from the embedded profile to sRGB.
  const std::string ppm = dir.file("reference.ppm");
  // ImageMagick converts from the profile embedded in the TIFF to the saved sRGB profile, then
  // writes 8-bit PPM.
  const ChildResult r = RunChild({kImageMagick, dir.file("page.tif"), "-profile",
                                  SaveSrgbProfile(dir), "-depth", "8", "ppm:" + ppm},
                                 60);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::optional<Ppm> ref = ReadPpm(ppm);
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->rgb.size(), page.jpeg->pixels.size());
  const double ours = MeanDiff(page.jpeg->pixels, ref->rgb);
  // The reference is itself an exact decode, so the converter may differ from it only by about
  // what JPEG costs.
  EXPECT_LE(ours, JpegLoss(ref->rgb, w, h) * 1.25 + 1.0);
  // And far from the plain formula, which is what the page looked like without its profile.
  EXPECT_GT(MeanDiff(page.jpeg->pixels, PlainFormula(inks, 4)), 10.0);
  // Paper white stays white, full black ink black.
  const uint8_t* white = &page.jpeg->pixels[0];
  // The first pixel, at x = 0 and y = 0, carries no ink in any channel, so its red and blue must
  // be near 255.
  EXPECT_GE(white[0], 250);
  EXPECT_GE(white[2], 250);
}

TEST(CmykProfile, SixteenBitsAndAlphaOverWhiteAfterTheProfile) {
  TempDir dir;
  const uint32_t w = 64, h = 32;
  TiffShape s = Shape(w, h, PHOTOMETRIC_SEPARATED, 5);
  s.bitsPerSample = 16;
  s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  s.iccProfile = PressProfile();
  const std::vector<uint8_t> inks8 = InkRamps(w, h, 5);  // left half opaque, right transparent
  std::vector<uint8_t> inks16(inks8.size() * 2);
  for (size_t i = 0; i < inks8.size(); ++i) {
    // Multiplying by 257 maps 0..255 onto 0..65535 exactly: 255 × 257 = 65535. The native byte
    // order matches the in-memory layout that WriteTiff expects.
    const uint16_t v = static_cast<uint16_t>(inks8[i] * 257);
    std::memcpy(&inks16[i * 2], &v, 2);
  }
  const Page page = ConvertPage(dir, s, inks16);
  ASSERT_TRUE(page.result.ok) << page.result.message;
  // The same inks, 8-bit and opaque, through the same profile.
  TiffShape opaque = Shape(w, h, PHOTOMETRIC_SEPARATED, 4);
  opaque.iccProfile = s.iccProfile;
  std::vector<uint8_t> inks4;
  // Keeps the first four samples of each pixel and drops the alpha.
  for (size_t i = 0; i < inks8.size(); i += 5) inks4.insert(inks4.end(), &inks8[i], &inks8[i + 4]);
  const Page reference = ConvertPage(dir, opaque, inks4, "opaque");
  ASSERT_TRUE(reference.result.ok) << reference.result.message;
  // Samples every fifth row and third column away from the borders, skipping two columns either
  // side of the alpha edge at w/2. There JPEG smears the step between opaque ink and white.
  for (uint32_t y = 2; y < h - 2; y += 5) {
    for (uint32_t x = 2; x < w - 2; x += 3) {
      const size_t at = (size_t{y} * w + x) * 3;
      for (int k = 0; k < 3; ++k) {
        if (x < w / 2 - 2) {
          EXPECT_NEAR(page.jpeg->pixels[at + k], reference.jpeg->pixels[at + k], 3)
              << x << "," << y;
        } else if (x > w / 2 + 1) {
          EXPECT_GE(page.jpeg->pixels[at + k], 250) << "transparent is white at " << x << "," << y;
        }
      }
    }
  }
}

TEST(CmykProfile, DamagedOrForeignProfileLeavesThePlainFormula) {
  TempDir dir;
  const uint32_t w = 48, h = 16;
  const std::vector<uint8_t> inks = InkRamps(w, h, 4);
  const std::vector<uint8_t> plain = PlainFormula(inks, 4);
  std::vector<uint8_t> damaged = PressProfile();
  // Overwrites everything from byte 132 onwards, past the 128-byte ICC header and the tag count.
  // The header still declares CMYK, but the tag table is garbage.
  for (size_t i = 132; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> rgbProfile(2000, 0);
  // 2000 zero bytes with "RGB " in the header's colour space field, at offset 16: a profile for
  // another colour space.
  std::memcpy(&rgbProfile[16], "RGB ", 4);
  for (const auto& profile : {damaged, rgbProfile}) {
    TiffShape s = Shape(w, h, PHOTOMETRIC_SEPARATED, 4);
    s.iccProfile = profile;
    const Page page = ConvertPage(dir, s, inks);
    ASSERT_TRUE(page.result.ok) << page.result.message;
    // Both profiles are rejected, so the output matches the plain formula within the JPEG
    // allowance and embeds no profile.
    EXPECT_LE(MeanDiff(page.jpeg->pixels, plain), JpegLoss(plain, w, h) * 1.25 + 0.5);
    EXPECT_TRUE(page.jpeg->icc.empty());
  }
  // FromProfile gives null for each unusable profile, including an empty one, and a transform for
  // the valid press profile.
  EXPECT_EQ(CmykToSrgb::FromProfile(damaged), nullptr);
  EXPECT_EQ(CmykToSrgb::FromProfile(rgbProfile), nullptr);
  EXPECT_EQ(CmykToSrgb::FromProfile({}), nullptr);
  EXPECT_NE(CmykToSrgb::FromProfile(PressProfile()), nullptr);
}

#endif  // PELLORAN_HAVE_LCMS2

// Reference decode of a page by ImageMagick, alpha over white.
std::optional<Ppm> ReferenceOverWhite(const TempDir& dir, const std::string& tif) {
  const std::string ppm = dir.file("reference.ppm");
  // Flattens alpha onto white, drops the alpha channel and forces 8-bit sRGB. A non-zero exit or
  // an unreadable PPM gives nullopt.
  const ChildResult r =
      RunChild({kImageMagick, tif, "-background", "white", "-alpha", "remove", "-alpha", "off",
                "-colorspace", "sRGB", "-depth", "8", "ppm:" + ppm},
               60);
  if (r.exitCode != 0) return std::nullopt;
  return ReadPpm(ppm);
}

TEST(PaletteAlpha, CompositedOverWhiteLikeTheReference) {
  if (!HaveReference()) GTEST_SKIP() << "no reference decoder: " << kImageMagick;
  TempDir dir;
  const uint32_t w = 64, h = 40;
  // Unassociated and associated alpha must both end up composited over white like the reference.
  for (uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
    SCOPED_TRACE(kind);
    TiffShape s = Shape(w, h, PHOTOMETRIC_PALETTE, 2);
    s.extraSamples = {kind};
    // Entry i of channel c is (i × (c + 3)) % 256 scaled by 257. For example, red entry 100 is 300
    // % 256 = 44, stored as 11308.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i)
        s.colorMap.push_back(static_cast<uint16_t>(((i * (c + 3)) % 256) * 257));
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // The palette index x × 4 + y wraps past 255. The alpha sample ramps from 0 on the top row
        // to 255 on the bottom row.
        px.push_back(static_cast<uint8_t>(x * 4 + y));
        px.push_back(static_cast<uint8_t>(y * 255 / (h - 1)));
      }
    }
    const Page page = ConvertPage(dir, s, px);
    ASSERT_TRUE(page.result.ok) << page.result.message;
    const std::optional<Ppm> ref = ReferenceOverWhite(dir, dir.file("page.tif"));
    ASSERT_TRUE(ref);
    EXPECT_LE(MeanDiff(page.jpeg->pixels, ref->rgb), JpegLoss(ref->rgb, w, h) * 1.25 + 1.0);
    // The top row is transparent: white.
    for (uint32_t x = 0; x < w; ++x) EXPECT_GE(page.jpeg->pixels[x * 3 + 1], 245) << x;
  }
}

// Signed samples against the reference where both readers agree (8 bits: the stored bytes),
// and by the page's own range where it gives one.
TEST(SignedSamples, EightBitsAsStoredDeeperByTheirRange) {
  if (!HaveReference()) GTEST_SKIP() << "no reference decoder: " << kImageMagick;
  TempDir dir;
  const uint32_t w = 64, h = 16;
  TiffShape s = Shape(w, h, PHOTOMETRIC_MINISBLACK, 1);
  s.sampleFormat = SAMPLEFORMAT_INT;
  std::vector<uint8_t> px(w * h);
  // i × 5 wraps at 256; with the signed format, bytes from 128 up are stored negatives.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 5);
  const Page eight = ConvertPage(dir, s, px);
  ASSERT_TRUE(eight.result.ok) << eight.result.message;
  const std::optional<Ppm> ref = ReferenceOverWhite(dir, dir.file("page.tif"));
  ASSERT_TRUE(ref);
  std::vector<uint8_t> refGray;
  for (size_t i = 0; i < ref->rgb.size(); i += 3) refGray.push_back(ref->rgb[i]);
  EXPECT_LE(MeanDiff(eight.jpeg->pixels, refGray), 2.0);
  EXPECT_LE(MeanDiff(eight.jpeg->pixels, px), 2.0);  // the stored bytes

  // 16 bits from -1000 to 1000 with that range given: a ramp from black to white.
  s.bitsPerSample = 16;
  s.sMin = -1000;
  s.sMax = 1000;
  std::vector<uint8_t> px16(w * h * 2);
  std::vector<uint8_t> want(w * h);
  for (uint32_t i = 0; i < w * h; ++i) {
    // v runs from -1000 at x = 0 to 1000 at x = w - 1. The expected gray maps the given range
    // linearly: -1000 becomes 0, 1000 becomes 255, and 0 becomes lround(127.5) = 128.
    const auto v = static_cast<int16_t>(-1000 + int(i % w) * 2000 / int(w - 1));
    std::memcpy(&px16[i * 2], &v, 2);
    want[i] = static_cast<uint8_t>(std::lround((v + 1000) * 255.0 / 2000));
  }
  const Page ranged = ConvertPage(dir, s, px16, "ranged");
  ASSERT_TRUE(ranged.result.ok) << ranged.result.message;
  EXPECT_LE(MeanDiff(ranged.jpeg->pixels, want), 2.0);
}

// A separate-planes page whose extra plane (neither colour nor alpha) cannot be decoded: the
// picture is all in the planes shown. The last strip or tile is the extra plane's.
TEST(PlanesNotShown, ABrokenExtraPlaneIsNotRead) {
  TempDir dir;
  const uint32_t w = 40, h = 30;
  // Once in strips, once in 16 × 16 tiles, so the spoiled last unit is a strip in one case and a
  // tile in the other.
  for (uint32_t tile : {0u, 16u}) {
    SCOPED_TRACE(tile);
    TiffShape s = Shape(w, h, PHOTOMETRIC_RGB, 4);
    s.planar = PLANARCONFIG_SEPARATE;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    s.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    s.tileSize = tile;
    // Separate planes are stored one after another; the fourth plane stays all zeros.
    std::vector<uint8_t> planes(size_t{w} * h * 4, 0);
    std::vector<uint8_t> want(size_t{w} * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
      for (uint32_t c = 0; c < 3; ++c) {
        // Plane c at column x holds x × 6 × (c + 1), wrapped to a byte. For example, x = 39 in the
        // third plane gives 702 % 256 = 190. The expected RGB copies the same bytes.
        planes[c * w * h + i] = static_cast<uint8_t>((i % w) * 6 * (c + 1));
        want[i * 3 + c] = planes[c * w * h + i];
      }
    }
    const std::string in = dir.file("page.tif");
    ASSERT_TRUE(WriteTiff(in, s, planes));
    ASSERT_TRUE(SpoilLastStrip(in));
    const Result result = ConvertToJpeg(in, dir.file("page.jpg"));
    ASSERT_TRUE(result.ok) << result.message;
    const std::optional<DecodedJpeg> jpeg = DecodeJpeg(dir.file("page.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_LE(MeanDiff(jpeg->pixels, want), 3.0);
    // The same plane marked alpha is shown: its damage is not hidden.
    s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    ASSERT_TRUE(WriteTiff(in, s, planes));
    ASSERT_TRUE(SpoilLastStrip(in));
    const Result alpha = ConvertToJpeg(in, dir.file("alpha.jpg"));
    // With the plane as alpha, either the conversion fails or it reports damaged rows; it may not
    // pass as whole.
    EXPECT_TRUE(!alpha.ok || alpha.damagedFromRow.has_value()) << "damage reported";
  }
}

// Optimised Huffman tables: the same pixels in a smaller file, for gray and colour; above the
// memory bound the standard tables.
TEST(HuffmanTables, OptimisedWithinTheBoundSamePixelsSmallerFile) {
  TempDir dir;
  const uint32_t w = 200, h = 120;
  for (uint16_t spp : {uint16_t{1}, uint16_t{3}}) {
    SCOPED_TRACE(spp);
    TiffShape s = Shape(w, h, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB, spp);
    std::vector<uint8_t> px(size_t{w} * h * spp);
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = static_cast<uint8_t>((i * 7 + (i / w) * 3) % 251);
    const Page optimised = ConvertPage(dir, s, px, "optimised");
    Options tight;
    // CoefficientBytes(w, h, spp) is the memory that optimised tables need. One byte below it, the
    // converter writes standard tables.
    tight.memoryBudget = CoefficientBytes(w, h, spp) - 1;
    const Page standard = ConvertPage(dir, s, px, "standard", tight);
    ASSERT_TRUE(optimised.result.ok && standard.result.ok);
    // Huffman tables change only the entropy coding, so the decoded pixels must be identical.
    EXPECT_EQ(optimised.jpeg->pixels, standard.jpeg->pixels);
    const auto small = std::filesystem::file_size(optimised.path);
    const auto large = std::filesystem::file_size(standard.path);
    EXPECT_LT(small, large);
    // At exactly the bound the tables are still optimised.
    tight.memoryBudget += 1;
    const Page atBound = ConvertPage(dir, s, px, "bound", tight);
    // Byte-identical to the unbounded file: the bound is inclusive, and the same settings give the
    // same output.
    EXPECT_EQ(FileBytes(atBound.path), FileBytes(optimised.path));
  }
}

// Lists every EXIF property into a file in its own temporary folder. On failure it returns the
// error text, so the callers' find checks fail and show it.
std::string ExifOf(const std::string& jpeg) {
  TempDir dir;
  const std::string out = dir.file("exif.txt");
  const ChildResult r = RunChild({kIdentify, "-format", "%[EXIF:*]", jpeg}, 60, out);
  if (r.exitCode != 0) return "identify failed: " + r.stderrText;
  std::ifstream in(out);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ExifBlock, ThePagesDescriptionAndDatesTakenOrientationOne) {
  if (!HaveReference()) GTEST_SKIP() << "no reference decoder: " << kImageMagick;
  TempDir dir;
  TiffShape s = Shape(24, 16, PHOTOMETRIC_MINISBLACK, 1);
  // Right-top orientation means the converter turns the pixels, so the 24-wide page comes out 16
  // wide. The EXIF orientation must then be 1.
  s.orientation = ORIENTATION_RIGHTTOP;
  s.texts = {{TIFFTAG_IMAGEDESCRIPTION, "Harbour at dawn"},
             {TIFFTAG_MAKE, "Quillmere Optics"},
             {TIFFTAG_MODEL, "QX-7"},
             {TIFFTAG_DATETIME, "2021:06:01 05:12:00"},
             {TIFFTAG_ARTIST, "A. Painter"},
             {TIFFTAG_COPYRIGHT, "(c) 2021 A. Painter"},
             {TIFFTAG_SOFTWARE, "scanner 2.0"}};
  s.exifTexts = {{EXIFTAG_DATETIMEORIGINAL, "2021:05:31 23:59:58"},
                 {EXIFTAG_DATETIMEDIGITIZED, "2021:06:01 00:00:01"}};
  const Page page = ConvertPage(dir, s, std::vector<uint8_t>(24 * 16, 90));
  ASSERT_TRUE(page.result.ok) << page.result.message;
  EXPECT_EQ(page.jpeg->width, 16);  // turned
  const std::string exif = ExifOf(page.path);
  for (const char* want :
       {"exif:ImageDescription=Harbour at dawn", "exif:Make=Quillmere Optics", "exif:Model=QX-7",
        "exif:DateTime=2021:06:01 05:12:00", "exif:Artist=A. Painter",
        "exif:Copyright=(c) 2021 A. Painter", "exif:DateTimeOriginal=2021:05:31 23:59:58",
        "exif:DateTimeDigitized=2021:06:01 00:00:01", "exif:Orientation=1"}) {
    EXPECT_NE(exif.find(want), std::string::npos) << want << " in\n" << exif;
  }
  EXPECT_EQ(exif.find("scanner 2.0"), std::string::npos) << "not this program's software";

  // A page without any of these tags has no EXIF block.
  const Page plain = ConvertPage(dir, Shape(8, 8, PHOTOMETRIC_MINISBLACK, 1),
                                 std::vector<uint8_t>(64, 1), "plain");
  ASSERT_TRUE(plain.result.ok);
  const std::vector<uint8_t> bytes = FileBytes(plain.path);
  // Searches the whole file for the "Exif" identifier, which would appear if any EXIF block were
  // written.
  const char exifId[] = "Exif";
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), exifId, exifId + 4), bytes.end());
}

TEST(ExifBlock, TooLongTextsLeftOutTheRestKept) {
  if (!HaveReference()) GTEST_SKIP() << "no reference decoder: " << kImageMagick;
  TempDir dir;
  TiffShape s = Shape(8, 8, PHOTOMETRIC_MINISBLACK, 1);
  // A 70000-byte description cannot fit in one JPEG marker segment, whose length field is 16 bits.
  // Only that tag is dropped, and the short Make survives.
  s.texts = {{TIFFTAG_IMAGEDESCRIPTION, std::string(70000, 'x')}, {TIFFTAG_MAKE, "Maker"}};
  const Page page = ConvertPage(dir, s, std::vector<uint8_t>(64, 1));
  ASSERT_TRUE(page.result.ok) << page.result.message;
  const std::string exif = ExifOf(page.path);
  EXPECT_NE(exif.find("exif:Make=Maker"), std::string::npos) << exif;
  EXPECT_EQ(exif.find("xxxx"), std::string::npos);
}

TEST(ExifBlock, RationalsAndTheBlockLayout) {
  struct Case {
    double v;
    bool isSigned;
    bool ok;
    int64_t num, den;
  };
  // 0.004 gives 1/250 and 2.8 gives 14/5, in lowest terms. -1.5 needs the signed form. A negative
  // unsigned value, NaN, 5e9 (past the unsigned 32-bit range) and 3e9 (past the signed 32-bit
  // range) are refused.
  for (const Case& c :
       {Case{0.004, false, true, 1, 250}, Case{2.8, false, true, 14, 5},
        Case{300, false, true, 300, 1}, Case{-1.5, true, true, -3, 2}, Case{0, false, true, 0, 1},
        Case{-1, false, false, 0, 0}, Case{NAN, false, false, 0, 0}, Case{5e9, false, false, 0, 0},
        Case{3e9, true, false, 0, 0}}) {
    SCOPED_TRACE(c.v);
    int64_t num = 0, den = 0;
    ASSERT_EQ(ToRational(c.v, c.isSigned, num, den), c.ok);
    // num and den are compared only when the conversion succeeded.
    if (c.ok) {
      EXPECT_EQ(num, c.num);
      EXPECT_EQ(den, c.den);
    }
  }
  // Metadata with no values gives no block at all.
  EXPECT_TRUE(BuildExifBlock({}).empty());
  // One text tag: "Exif\0\0", the little-endian header, two entries (Make, Orientation).
  PageMetadata m;
  // Tag 271 is Make: ASCII, count 3 including the NUL.
  m.image.push_back(ExifValue{271, TIFF_ASCII, 3, {'A', 'b', 0}});
  const std::vector<uint8_t> block = BuildExifBlock(m);
  // After the identifier and "II", 42 and the first directory at offset 8 follow. Make, type 2,
  // count 3, fits in its 4-byte value field, so "Ab\0" is stored inline with one pad byte.
  // Orientation, type 3, count 1, holds 1 inline. A zero next offset ends the chain.
  const std::vector<uint8_t> want = {
      'E',  'x', 'i', 'f', 0, 0, 'I', 'I', 42,  0,   8, 0, 0, 0, 2, 0,  // entries
      0x0F, 1,   2,   0,   3, 0, 0,   0,   'A', 'b', 0, 0,              // Make
      0x12, 1,   3,   0,   1, 0, 0,   0,   1,   0,   0, 0,              // Orientation 1
      0,    0,   0,   0};                                               // no next
  EXPECT_EQ(block, want);
}

}  // namespace
}  // namespace pelloran::page2jpeg
