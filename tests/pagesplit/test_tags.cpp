// Every tag that describes a page is carried onto its page file, and the ICC profile and
// resolution reach the delivered JPEGs.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pagesplit/splitter.h"
#include "split_helpers.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

// What libtiff prints for directory `directory` of `file`, without the line that says where
// the directory lies.
std::string PrintedDirectory(const std::string& file, int directory) {
  // Passing null removes libtiff's warning handler for the whole process, and it is not put back
  // afterwards, so warnings about unusual tags print nothing from here on.
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return "(no TIFF)";
  // Directories are counted from 0. Both failure texts differ from any real printout, so a page
  // file that lacks a directory never compares equal to one that has it.
  if (!TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
    TIFFClose(tif);
    return "(no directory)";
  }
  // TIFFPrintDirectory writes only to a FILE*, so the text goes to an anonymous temporary file and
  // is rewound and read back from the start.
  std::FILE* f = std::tmpfile();
  // These flags print the contents of the colour map, the transfer curves and the JPEG tables, not
  // just their sizes. A page whose table bytes changed therefore prints differently.
  TIFFPrintDirectory(tif, f,
                     TIFFPRINT_COLORMAP | TIFFPRINT_CURVES | TIFFPRINT_JPEGQTABLES |
                         TIFFPRINT_JPEGACTABLES | TIFFPRINT_JPEGDCTABLES);
  TIFFClose(tif);
  std::rewind(f);
  std::string text, line;
  char buf[4096];
  // A line longer than 4095 characters arrives in several pieces, and each piece is filtered on
  // its own. The offset line is dropped because a page file's directory lies at a different place
  // than the source's, and keeping it would make every comparison differ.
  while (std::fgets(buf, sizeof buf, f)) {
    line = buf;
    if (line.find("Directory at offset") == std::string::npos) text += line;
  }
  std::fclose(f);
  return text;
}

// The strips or tiles of the first directory as stored.
std::vector<std::vector<uint8_t>> RawStriles(const std::string& file) {
  std::vector<std::vector<uint8_t>> out;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return out;
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < n; ++i) {
    // The buffer is sized from the stored byte count. A short read shrinks it, and a failed read
    // (negative result) leaves an empty entry instead of stopping the loop.
    std::vector<uint8_t> data(static_cast<size_t>(TIFFGetStrileByteCount(tif, i)));
    const tmsize_t got = tiled ? TIFFReadRawTile(tif, i, data.data(), tmsize_t(data.size()))
                               : TIFFReadRawStrip(tif, i, data.data(), tmsize_t(data.size()));
    data.resize(got < 0 ? 0 : size_t(got));
    out.push_back(std::move(data));
  }
  TIFFClose(tif);
  return out;
}

// Splits `source` and checks that page 1 carries every tag and the stored data unchanged.
void ExpectCarried(const std::string& source, const TempDir& dir) {
  // Runs the in-process splitter rather than the program, so the Outcome counters can be checked
  // directly.
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.problems.at(0);
  // A decoded count of 0 means page 1 was copied with its samples as stored, not decoded and
  // encoded again.
  EXPECT_EQ(outcome.decoded, 0u);
  const std::string page = dir.file("quillmereaaa.tif");
  // Three checks in turn: the same printed tags, the same stored strip or tile bytes, and the same
  // picture once both are converted. SamePicture returns an empty string on a match and a
  // description of the difference otherwise.
  EXPECT_EQ(PrintedDirectory(page, 0), PrintedDirectory(source, 0));
  EXPECT_TRUE(RawStriles(page) == RawStriles(source));
  const Page fromSource = ConvertDirectory(source, 0, dir.file("source.jpg"));
  const Page fromPage = ConvertDirectory(page, 0, dir.file("page.jpg"));
  ASSERT_TRUE(fromSource.converted) << fromSource.message;
  ASSERT_TRUE(fromPage.converted) << fromPage.message;
  EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "");
}

// Builds a profile with the standard ICC header fields: the big-endian size in bytes 0–3 (3144
// gives 00 00 0C 48), the class "mntr" at 12, the colour space at 16, "XYZ " at 20 and "acsp" at
// 36. Bytes from 128 on follow the pattern i*31 mod 256, so a truncated or altered copy does not
// compare equal. `size` must be at least 40 for these writes to stay inside the buffer.
std::vector<uint8_t> FakeIcc(const char space[4], size_t size) {
  std::vector<uint8_t> icc(size, 0);
  for (int k = 0; k < 4; ++k) icc[k] = static_cast<uint8_t>(size >> (24 - 8 * k));
  std::memcpy(&icc[12], "mntr", 4);
  std::memcpy(&icc[16], space, 4);
  std::memcpy(&icc[20], "XYZ ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  for (size_t i = 128; i < size; ++i) icc[i] = static_cast<uint8_t>(i * 31);
  return icc;
}

// The whole run on `sources`; the output folder's files afterwards.
void RunDriver(const TempDir& out, const std::vector<std::string>& sources) {
  // The driver gets a fresh TEMP folder of its own, so its intermediate files do not mix with
  // other runs'.
  TempDir temp;
  QStringList args{QString::fromStdString(out.path())};
  for (const std::string& s : sources) args << QString::fromStdString(s);
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", QString::fromStdString(temp.path()));
  driver.setProcessEnvironment(env);
  driver.start(QStringLiteral(DRIVER_PROGRAM), args);
  // Waits up to 300000 ms, five minutes. The exit status is not checked here; callers judge the
  // run by the JPEGs it leaves in `out`.
  ASSERT_TRUE(driver.waitForFinished(300000));
}

std::vector<uint8_t> IccOf(const std::string& file) {
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  std::vector<uint8_t> icc;
  if (!tif) return icc;
  uint32_t n = 0;
  void* data = nullptr;
  // libtiff hands back a count and a pointer into its own memory. The bytes are copied before
  // TIFFClose frees that memory. The result is empty when the file cannot be opened or has no
  // profile.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data) == 1 && data) {
    icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  }
  TIFFClose(tif);
  return icc;
}

}  // namespace

// ---- ICC profile and density into the delivered JPEGs ---------------------------------------

TEST(TagsCarried, CorpusIccProfileAndDensityReachTheDeliveredJpeg) {
  struct Case {
    const char* file;
    size_t iccSize;
    int dpi;
  };
  const Case cases[] = {{"hopper.iccprofile.tif", 3144, 96}, {"pport_g4.tif", 3588, 200}};
  std::vector<std::string> sources;
  for (const Case& c : cases) sources.push_back(CorpusDir() + "/" + c.file);
  for (const std::string& s : sources) {
    // A missing corpus file skips the whole test rather than failing it.
    if (!std::filesystem::exists(s)) GTEST_SKIP() << "corpus file absent: " << s;
  }
  TempDir out;
  RunDriver(out, sources);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    const std::string name = cases[i].file;
    const auto jpeg =
        page2jpeg::testing::DecodeJpeg(out.file(name.substr(0, name.rfind('.')) + "_1.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->icc.size(), cases[i].iccSize);
    EXPECT_TRUE(jpeg->icc == IccOf(sources[i]));
    // In JFIF a density unit of 1 means dots per inch.
    EXPECT_EQ(jpeg->densityUnit, 1);
    EXPECT_EQ(jpeg->xDensity, cases[i].dpi);
    EXPECT_EQ(jpeg->yDensity, cases[i].dpi);
  }
}

// The same kinds of file made here: an RGB page with an RGB profile at 96 dpi, a G4 fax
// page with a gray profile at 200 x 100 dpi.
TEST(TagsCarried, IccProfileAndDensityReachTheDeliveredJpegs) {
  TempDir dir, out;
  page2jpeg::testing::TiffShape rgb;
  rgb.width = 40;
  rgb.height = 24;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.samplesPerPixel = 3;
  rgb.xResolution = 96.0f;
  rgb.iccProfile = FakeIcc("RGB ", 3144);
  page2jpeg::testing::TiffShape fax;
  fax.width = 200;
  fax.height = 100;
  fax.bitsPerSample = 1;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.xResolution = 200.0f;
  fax.yResolution = 100.0f;
  fax.iccProfile = FakeIcc("GRAY", 3588);
  const std::string rgbFile = dir.file("colour.tif");
  const std::string faxFile = dir.file("fax.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(rgbFile, rgb, std::vector<uint8_t>(40 * 24 * 3, 120)));
  // One bit per pixel at 200 pixels wide is 25 bytes per row, over 100 rows. Every seventh byte is
  // 0xF0 and the rest are 0.
  std::vector<uint8_t> faxData(25 * 100);
  for (size_t i = 0; i < faxData.size(); ++i) faxData[i] = i % 7 ? 0 : 0xF0;
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(faxFile, fax, faxData));
  RunDriver(out, {rgbFile, faxFile});
  const auto colour = page2jpeg::testing::DecodeJpeg(out.file("colour_1.jpg"));
  ASSERT_TRUE(colour);
  EXPECT_TRUE(colour->icc == rgb.iccProfile);
  EXPECT_EQ(colour->densityUnit, 1);
  EXPECT_EQ(colour->xDensity, 96);
  const auto faxJpeg = page2jpeg::testing::DecodeJpeg(out.file("fax_1.jpg"));
  ASSERT_TRUE(faxJpeg);
  EXPECT_EQ(faxJpeg->components, 1);
  EXPECT_TRUE(faxJpeg->icc == fax.iccProfile);
  EXPECT_EQ(faxJpeg->xDensity, 200);
  EXPECT_EQ(faxJpeg->yDensity, 100);
}

// ---- every tag libtiff knows, the data as stored ------------------------------------------------

TEST(TagsCarried, FloatGrayTurnedWithSampleRangeAndDocumentTags) {
  TempDir dir;
  page2jpeg::testing::TiffShape s;
  s.width = 20;
  s.height = 12;
  s.bitsPerSample = 32;
  s.sampleFormat = SAMPLEFORMAT_IEEEFP;
  s.sMin = -2.0;
  s.sMax = 6.0;
  s.orientation = ORIENTATION_LEFTBOT;
  s.xResolution = 40.0f;
  s.resolutionUnit = RESUNIT_CENTIMETER;
  s.compression = COMPRESSION_ADOBE_DEFLATE;
  s.rowsPerStrip = 5;
  // 20 × 12 = 240 samples of 4 bytes. Values i%17*0.5−2 run from −2 to 6, exactly the stated
  // SMin/SMax. With 5 rows per strip, the 12 rows make three strips of 5, 5 and 2 rows.
  std::vector<uint8_t> data(20 * 12 * 4);
  for (size_t i = 0; i < 240; ++i) {
    const float v = static_cast<float>(i % 17) * 0.5f - 2.0f;
    std::memcpy(&data[i * 4], &v, 4);
  }
  const std::string source = dir.file("float.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
  ExpectCarried(source, dir);
}

// ---- the sample range: the page converts as the source does -------------------------------

namespace {

// Stores SMin/SMaxSampleValue of the first directory as doubles `lo` and `hi`, as some
// writers do whatever the samples are. False when the file is not as expected.
bool StoreRangeAsDoubles(const std::string& path, double lo, double hi) {
  TiffBytes t;
  // The check requires a little-endian file, because the double is written below as its low 32
  // bits followed by its high 32 bits, the layout a little-endian file uses.
  if (!t.Load(path) || t.bytes[0] != 'I') return false;
  const uint32_t ifd = t.Chain().at(0);
  for (const auto& [tag, value] : {std::pair<uint16_t, double>{TIFFTAG_SMINSAMPLEVALUE, lo},
                                   std::pair<uint16_t, double>{TIFFTAG_SMAXSAMPLEVALUE, hi}}) {
    // Entry returns 0 when the tag is absent. So the file must already carry both range tags; this
    // function only rewrites them.
    const size_t entry = t.Entry(ifd, tag);
    if (entry == 0) return false;
    // The value is appended at the end of the file, first padded to an even offset, because TIFF
    // values that lie outside an entry start on a word boundary.
    if (t.bytes.size() % 2) t.bytes.push_back(0);
    const size_t at = t.bytes.size();
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    t.bytes.resize(at + 8);
    t.Put32(at, static_cast<uint32_t>(bits));
    t.Put32(at + 4, static_cast<uint32_t>(bits >> 32));
    // A classic entry holds the tag, then the type at +2, the count at +4 and the value or offset
    // at +8. Eight bytes do not fit in the last field, so it points at the appended double.
    t.Put16(entry + 2, TIFF_DOUBLE);
    t.Put32(entry + 4, 1);
    t.Put32(entry + 8, static_cast<uint32_t>(at));
  }
  return t.Save(path);
}

// One way of storing the sample range and what the split must do with it.
struct RangeCase {
  const char* what;
  uint16_t bits, format;
  double lo, hi;    // as the source stores them, in doubles
  bool decoded;     // the page cannot carry the range exactly, so it is written decoded
  bool likeNoTags;  // the range counts as absent
};

}  // namespace

TEST(SampleRangeCarried, PagesConvertAsTheSourceWhateverTypeTheRangeIsStoredIn) {
  const std::vector<RangeCase> cases = {
      {"float, doubles that fit a float", 32, SAMPLEFORMAT_IEEEFP, -2.0, 6.0, false, false},
      {"float, a range overflowing its width", 32, SAMPLEFORMAT_IEEEFP, -DBL_MAX, DBL_MAX, false,
       true},
      {"float, doubles no float holds", 32, SAMPLEFORMAT_IEEEFP, 0.1, 2.3, true, false},
      {"double, a range overflowing its width", 64, SAMPLEFORMAT_IEEEFP, -DBL_MAX, DBL_MAX, false,
       true},
      {"signed 16 bits, fractions", 16, SAMPLEFORMAT_INT, -1000.5, 3000.5, true, false},
      {"signed 16 bits, beyond its type", 16, SAMPLEFORMAT_INT, -70000, 70000, true, false},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    page2jpeg::testing::TiffShape s;
    s.width = 40;
    s.height = 6;
    s.bitsPerSample = c.bits;
    s.sampleFormat = c.format;
    // 40 × 6 samples of bits/8 bytes each; for example, 32 bits gives 960 bytes.
    std::vector<uint8_t> data(size_t{40} * 6 * c.bits / 8);
    for (size_t i = 0; i < size_t{40} * 6; ++i) {
      // i%40 runs from 0 to 39, so v runs from −4 to −4 + 39 × 0.3 = 7.7.
      const double v = -4.0 + static_cast<double>(i % 40) * 0.3;  // -4 .. 7.7
      if (c.bits == 32) {
        const float f = static_cast<float>(v);
        std::memcpy(&data[i * 4], &f, 4);
      } else if (c.bits == 64) {
        std::memcpy(&data[i * 8], &v, 8);
      } else {
        const int16_t n = static_cast<int16_t>(std::lround(v * 500));  // -2000 .. 3850
        std::memcpy(&data[i * 2], &n, 2);
      }
    }
    // `plain` has no range tags. Comparing against it shows whether the range changes the picture
    // at all.
    const std::string plain = dir.file("plain.tif");
    ASSERT_TRUE(page2jpeg::testing::WriteTiff(plain, s, data));
    // The range tags must exist for StoreRangeAsDoubles to find their entries. Their values are
    // then replaced by c.lo and c.hi stored as doubles.
    s.sMin = 0.0;
    s.sMax = 1.0;
    const std::string source = dir.file("range.tif");
    ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
    ASSERT_TRUE(StoreRangeAsDoubles(source, c.lo, c.hi));

    const Outcome outcome = SplitFile(source, dir.file("quillmere"));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.problems.at(0);
    // One page is decoded exactly when the page file cannot carry the range as stored. For
    // example, 0.1 has no exact float, so a float page cannot hold it.
    EXPECT_EQ(outcome.decoded, c.decoded ? 1u : 0u);
    const Page fromSource = ConvertDirectory(source, 0, dir.file("source.jpg"));
    const Page fromPage = ConvertDirectory(dir.file("quillmereaaa.tif"), 0, dir.file("page.jpg"));
    const Page fromPlain = ConvertDirectory(plain, 0, dir.file("plain.jpg"));
    ASSERT_TRUE(fromSource.converted) << fromSource.message;
    ASSERT_TRUE(fromPage.converted) << fromPage.message;
    ASSERT_TRUE(fromPlain.converted) << fromPlain.message;
    EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "");
    // The range matters (the pictures differ) unless it counts as absent.
    EXPECT_EQ(SamePicture(fromSource.jpeg, fromPlain.jpeg).empty(), c.likeNoTags)
        << SamePicture(fromSource.jpeg, fromPlain.jpeg);
  }
}

TEST(TagsCarried, PaletteWithColourMap) {
  TempDir dir;
  page2jpeg::testing::TiffShape s;
  s.width = 16;
  s.height = 16;
  s.bitsPerSample = 4;
  s.photometric = PHOTOMETRIC_PALETTE;
  s.compression = COMPRESSION_PACKBITS;
  // Four bits per sample means 16 colour-map entries for each of red, green and blue, 48 values in
  // all.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 16; ++i)
      s.colorMap.push_back(static_cast<uint16_t>((i * 4099 + c * 9001) % 65536));
  // 16 pixels of 4 bits make 8 bytes per row, times 16 rows.
  std::vector<uint8_t> data(8 * 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 29);
  const std::string source = dir.file("palette.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
  ExpectCarried(source, dir);
}

TEST(TagsCarried, CmykInksExtraSampleAndTextTags) {
  TempDir dir;
  page2jpeg::testing::TiffShape s;
  s.width = 12;
  s.height = 10;
  s.photometric = PHOTOMETRIC_SEPARATED;
  // Four inks plus one extra sample give five samples per pixel. A 16-pixel tile covers the 12 ×
  // 10 page in a single padded tile.
  s.samplesPerPixel = 5;
  s.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
  s.tileSize = 16;
  s.compression = COMPRESSION_LZW;
  std::vector<uint8_t> data(12 * 10 * 5);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 11);
  const std::string source = dir.file("cmyk.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
  {  // tags WriteTiff does not know, added in place
    TIFF* tif = TIFFOpen(source.c_str(), "r+");
    ASSERT_TRUE(tif);
    // sizeof includes the final NUL: 5+8+7+6+8 = 34 bytes, holding one name for each of the five
    // samples.
    const char inks[] = "Cyan\0Magenta\0Yellow\0Black\0Varnish";
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<uint16_t>(sizeof inks), inks);
    TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "ledger");
    TIFFSetField(tif, TIFFTAG_ARTIST, "someone");
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, 3, 9);
    TIFFSetField(tif, TIFFTAG_XPOSITION, 1.5);
    // Writes the changed directory again so the added tags are stored in the file before it is
    // closed.
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);
  }
  ExpectCarried(source, dir);
}

TEST(TagsCarried, JpegCompressedYCbCrWithItsTables) {
  TempDir dir;
  const std::string source = dir.file("jpeg.tif");
  {
    TIFF* tif = TIFFOpen(source.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 48);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // With this mode libtiff takes RGB rows and converts them to YCbCr itself when encoding.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(48 * 3);
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 48; ++x) {
        row[x * 3] = static_cast<uint8_t>(x * 5);
        row[x * 3 + 1] = static_cast<uint8_t>(y * 7);
        row[x * 3 + 2] = 128;
      }
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    // Closing writes the single directory, which includes the JPEG tables that PrintedDirectory
    // prints.
    TIFFClose(tif);
  }
  ExpectCarried(source, dir);
}

// Uncompressed YCbCr with 2 x 1 chroma subsampling (as some cameras write it), two pages:
// both pages come out as the colours they hold.
TEST(TagsCarried, YCbCrSubsampledUncompressedPagesRight) {
  TempDir dir;
  const std::string source = dir.file("ycbcr.tif");
  const uint32_t w = 32, h = 16;
  // Left half red, right half blue, as YCbCr (ITU-R BT.601, full range).
  auto ycc = [](double r, double g, double b, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
    out[1] = static_cast<uint8_t>(std::lround(-0.168736 * r - 0.331264 * g + 0.5 * b + 128));
    out[2] = static_cast<uint8_t>(std::lround(0.5 * r - 0.418688 * g - 0.081312 * b + 128));
  };
  uint8_t red[3], blue[3];
  ycc(230, 20, 20, red);
  ycc(20, 20, 230, blue);
  {
    TIFF* tif = TIFFOpen(source.c_str(), "w");
    ASSERT_TRUE(tif);
    for (int page = 0; page < 2; ++page) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 1);
      TIFFSetField(tif, TIFFTAG_YCBCRPOSITIONING, YCBCRPOSITION_COSITED);
      const float coefficients[3] = {0.299f, 0.587f, 0.114f};
      TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
      const float refBlackWhite[6] = {0, 255, 128, 255, 128, 255};
      TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
      // Data units of 2 x 1 pixels: Y0 Y1 Cb Cr. Page 2 is page 1 mirrored.
      std::vector<uint8_t> data;
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; x += 2) {
          // The comparison is inverted on the second page (page == 1 here, counted from 0), so its
          // colours are mirrored left to right.
          const bool left = (x < w / 2) != (page == 1);
          const uint8_t* c = left ? red : blue;
          data.insert(data.end(), {c[0], c[0], c[1], c[2]});
        }
      }
      ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, data.data(), tmsize_t(data.size())), 0);
      ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
  }
  ExpectCarried(source, dir);
  // ExpectCarried checks only page 1. This line compares the second page file with the source's
  // directory 1.
  EXPECT_EQ(PrintedDirectory(dir.file("quillmereaab.tif"), 0), PrintedDirectory(source, 1));

  TempDir out;
  RunDriver(out, {source});
  for (int page = 1; page <= 2; ++page) {
    const auto jpeg =
        page2jpeg::testing::DecodeJpeg(out.file("ycbcr_" + std::to_string(page) + ".jpg"));
    ASSERT_TRUE(jpeg) << page;
    ASSERT_EQ(jpeg->components, 3);
    // The sample points keep clear of the colour edge at x = 16: 3 and 12 lie left of it, 19 and
    // 28 right. The tolerance of 12 allows for JPEG loss.
    for (uint32_t y : {2u, 13u}) {
      for (uint32_t x : {3u, 12u, 19u, 28u}) {
        // Pages are counted from 1 here, so page 2 is the mirrored one.
        const bool left = (x < w / 2) != (page == 2);
        const uint8_t* p = &jpeg->pixels[(size_t{y} * w + x) * 3];
        const int want[3] = {left ? 230 : 20, 20, left ? 20 : 230};
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(p[c], want[c], 12) << "page " << page << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace pelloran::pagesplit
