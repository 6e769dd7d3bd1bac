// Pages whose data cannot be copied as stored are written decoded: old-style JPEG, and
// strips that do not fit the file. Every page of such a file still comes out right.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <filesystem>

#include "pagesplit/page_copy.h"
#include "pagesplit/splitter.h"
#include "split_helpers.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

void WriteFlatPage(TIFF* tif, uint32_t w, uint32_t h, const uint8_t rgb[3]) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<uint8_t> row(size_t{w} * 3);
  for (uint32_t x = 0; x < w; ++x) std::copy(rgb, rgb + 3, &row[x * 3]);
  for (uint32_t y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
  TIFFWriteDirectory(tif);
}

// Every page of `source` split, and each page file converts like its directory.
Outcome ExpectEveryPageRight(const std::string& source, const TempDir& dir, int pages) {
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  EXPECT_EQ(outcome.exitStatus, 0) << (outcome.problems.empty() ? "" : outcome.problems[0]);
  EXPECT_EQ(outcome.pages, static_cast<uint64_t>(pages));
  EXPECT_EQ(outcome.written, static_cast<uint64_t>(pages));
  for (int k = 1; k <= pages; ++k) {
    const Page fromSource = ConvertDirectory(source, k - 1, dir.file("source.jpg"));
    const Page fromPage =
        ConvertDirectory(dir.file(PageName("quillmere", k)), 0, dir.file("page.jpg"));
    EXPECT_TRUE(fromSource.converted) << "page " << k << ": " << fromSource.message;
    EXPECT_TRUE(fromPage.converted) << "page " << k << ": " << fromPage.message;
    if (fromSource.converted && fromPage.converted) {
      EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "") << "page " << k;
    }
  }
  return outcome;
}

uint16_t CompressionOf(const std::string& file) {
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return 0;
  uint16_t c = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &c);
  TIFFClose(tif);
  return c;
}

// The stored samples of `tif`, row by row, are `data` (rows of `rowBytes`).
void ExpectStoredSamples(TIFF* tif, const std::vector<uint8_t>& data, size_t rowBytes,
                         uint32_t height) {
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_GE(TIFFReadScanline(tif, row.data(), y, 0), 0) << y;
    EXPECT_TRUE(std::equal(row.begin(), row.end(), data.begin() + y * rowBytes)) << y;
  }
}

}  // namespace

// An old-style JPEG page (the corpus's) between two ordinary pages: its directory is
// chained between theirs, so the file has it as page 2 of 3.
TEST(DecodedFallback, OldStyleJpegPageInTheMiddle) {
  const std::string ojpeg = CorpusDir() + "/old-style-jpeg-compression.tif";
  if (!std::filesystem::exists(ojpeg)) GTEST_SKIP() << "corpus file absent: " << ojpeg;
  TempDir dir;
  const std::string source = dir.file("mixed.tif");
  ASSERT_TRUE(page2jpeg::testing::CopyFile(ojpeg, source));
  {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(source.c_str(), "a");
    ASSERT_TRUE(tif);
    const uint8_t red[3] = {220, 30, 40}, blue[3] = {20, 40, 210};
    WriteFlatPage(tif, 64, 48, red);
    WriteFlatPage(tif, 40, 56, blue);
    TIFFClose(tif);
  }
  TiffBytes tiff;
  ASSERT_TRUE(tiff.Load(source));
  std::vector<uint32_t> ifds = tiff.Chain();  // old-style JPEG, red, blue
  ASSERT_EQ(ifds.size(), 3u);
  tiff.Put32(TiffBytes::HeaderLink(), ifds[1]);  // red, old-style JPEG, blue
  tiff.Put32(tiff.LinkOf(ifds[1]), ifds[0]);
  tiff.Put32(tiff.LinkOf(ifds[0]), ifds[2]);
  tiff.Put32(tiff.LinkOf(ifds[2]), 0);
  ASSERT_TRUE(tiff.Save(source));

  const Outcome outcome = ExpectEveryPageRight(source, dir, 3);
  EXPECT_EQ(outcome.decoded, 1u);
  const std::string page2 = dir.file("quillmereaab.tif");
  EXPECT_NE(CompressionOf(page2), COMPRESSION_OJPEG);
  {
    TIFF* tif = TIFFOpen(page2.c_str(), "r");
    ASSERT_TRUE(tif);
    float x = 0;
    uint16_t bps = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_EQ(x, 300.0f);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    EXPECT_EQ(bps, 8);
    TIFFClose(tif);
  }

  // And the whole run delivers the three pages as their directories.
  TempDir temp, out;
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", QString::fromStdString(temp.path()));
  driver.setProcessEnvironment(env);
  driver.start(QStringLiteral(DRIVER_PROGRAM),
               {QString::fromStdString(out.path()), QString::fromStdString(source)});
  ASSERT_TRUE(driver.waitForFinished(300000));
  EXPECT_EQ(out.entries(), (std::vector<std::string>{"mixed_1.jpg", "mixed_2.jpg", "mixed_3.jpg"}));
  for (int k = 1; k <= 3; ++k) {
    const Page expected = ConvertDirectory(source, k - 1, dir.file("expected.jpg"));
    ASSERT_TRUE(expected.converted);
    const auto got =
        page2jpeg::testing::DecodeJpeg(out.file("mixed_" + std::to_string(k) + ".jpg"));
    ASSERT_TRUE(got) << "page " << k;
    EXPECT_EQ(SamePicture(*got, expected.jpeg), "") << "page " << k;
  }
}

// A compression whose strips are not copied as stored (LERC, when libtiff has it): the page
// is written decoded, losslessly, with its orientation, resolution and alpha.
TEST(DecodedFallback, PageNotCopiedIsWrittenDecodedWithItsAlpha) {
  if (!TIFFIsCODECConfigured(COMPRESSION_LERC)) GTEST_SKIP() << "libtiff without LERC";
  TempDir dir;
  page2jpeg::testing::TiffShape s;
  s.width = 32;
  s.height = 24;
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 4;
  s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  s.compression = COMPRESSION_LERC;
  s.rowsPerStrip = 16;
  s.xResolution = 150.0f;
  s.orientation = ORIENTATION_RIGHTTOP;
  std::vector<uint8_t> data(32 * 24 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 53 % 256);
  const std::string source = dir.file("lerc.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
  const Outcome outcome = ExpectEveryPageRight(source, dir, 1);
  EXPECT_EQ(outcome.decoded, 1u);
  TIFF* tif = TIFFOpen(dir.file("quillmereaaa.tif").c_str(), "r");
  ASSERT_TRUE(tif);
  uint16_t spp = 0, n = 0, orientation = 0, compression = 0;
  uint16_t* kinds = nullptr;
  float x = 0;
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
  EXPECT_EQ(spp, 4);
  EXPECT_EQ(orientation, ORIENTATION_RIGHTTOP);
  EXPECT_NE(compression, COMPRESSION_LERC);
  EXPECT_EQ(x, 150.0f);
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &n, &kinds), 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(kinds[0], EXTRASAMPLE_UNASSALPHA);
  // The stored samples are the source's, alpha included.
  ASSERT_NO_FATAL_FAILURE(ExpectStoredSamples(tif, data, 32 * 4, 24));
  TIFFClose(tif);
}

// A decoded page that takes at most half of what is left of the output bound is written
// uncompressed; a larger one stays compressed, so that the bound holds what it held. Both
// hold the source's samples.
TEST(DecodedFallback, UncompressedOnlyWellWithinTheBound) {
  TempDir dir;
  page2jpeg::testing::TiffShape s;
  s.width = 64;
  s.height = 48;
  s.photometric = PHOTOMETRIC_RGB;
  s.samplesPerPixel = 3;
  std::vector<uint8_t> data(64 * 48 * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 53 % 256);
  const std::string source = dir.file("plain.tif");
  ASSERT_TRUE(page2jpeg::testing::WriteTiff(source, s, data));
  const uint64_t pageBytes = data.size();
  for (auto [limit, compression] : {std::pair{2 * pageBytes, COMPRESSION_NONE},
                                    std::pair{2 * pageBytes - 1, COMPRESSION_ADOBE_DEFLATE}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string page = dir.file("decoded.tif");
    TIFF* in = TIFFOpen(source.c_str(), "r");
    TIFF* out = TIFFOpen(page.c_str(), "w");
    ASSERT_TRUE(in && out);
    WriteDecoded(in, out, 32u << 20, limit);
    EXPECT_TRUE(TIFFWriteDirectory(out));
    TIFFClose(out);
    TIFFClose(in);
    EXPECT_EQ(CompressionOf(page), compression);
    TIFF* tif = TIFFOpen(page.c_str(), "r");
    ASSERT_TRUE(tif);
    ASSERT_NO_FATAL_FAILURE(ExpectStoredSamples(tif, data, 64 * 3, 48));
    TIFFClose(tif);
  }
}

}  // namespace pelloran::pagesplit
