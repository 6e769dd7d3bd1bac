// What a page says about itself travels with it: the Exif and GPS sub-directories and tags
// libtiff does not know, on pages copied as stored and on pages written decoded, and from
// there into the delivered JPEG's EXIF block.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page2jpeg/converter.h"
#include "pagesplit/page_copy.h"
#include "pagesplit/splitter.h"
#include "split_helpers.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

// Tag numbers from 32768 up are TIFF's private range.
constexpr uint32_t kPrivateTag = 65001;  // a scanner's own tag, unknown to libtiff
const uint16_t kPrivateValues[3] = {7, 8, 9};

// TIFF_VARIABLE2 with passcount 1 means the count is passed as a uint32 before the array. That
// matches the 3u in TIFFSetField and the uint32_t n in ReadDescription. The name is static because
// the field info keeps only its pointer.
TIFFFieldInfo PrivateField() {
  static char name[] = "ScannerPrivate";
  return {kPrivateTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1, name};
}

// A gray page with an Exif directory (date taken), a GPS directory (latitude reference),
// a private tag and the text tags a scanner writes.
void WriteDescribedPage(const std::string& path) {
  // The Exif and GPS directories are written first to learn their offsets. TIFFCreateDirectory
  // then starts the page directory, which points at them through EXIFIFD and GPSIFD. A failed
  // ASSERT returns from this function early.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  uint64_t exif = 0, gps = 0;
  ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
  TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2020:02:29 12:34:56");
  ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exif));
  ASSERT_EQ(TIFFCreateGPSDirectory(tif), 0);
  TIFFSetField(tif, GPSTAG_LATITUDEREF, "N");
  ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &gps));
  ASSERT_EQ(TIFFCreateDirectory(tif), 0);
  TIFFFieldInfo info = PrivateField();
  // Registering the field is what lets TIFFSetField accept kPrivateTag with its count and values.
  ASSERT_EQ(TIFFMergeFieldInfo(tif, &info, 1), 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "ScanMaster 3");
  TIFFSetField(tif, TIFFTAG_DATETIME, "2020:03:01 08:00:00");
  TIFFSetField(tif, TIFFTAG_EXIFIFD, exif);
  TIFFSetField(tif, TIFFTAG_GPSIFD, gps);
  TIFFSetField(tif, kPrivateTag, 3u, kPrivateValues);
  std::vector<uint8_t> pixels(32 * 8);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  // The 256 pixels hold 0 to 255, each value once.
  ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size())), 0);
  ASSERT_TRUE(TIFFWriteDirectory(tif));
  TIFFClose(tif);
}

struct Described {
  std::string dateTaken, latitudeRef, software, dateTime;
  // Starts at 99, which no test expects, so a page without the tag fails its FILETYPE_PAGE check.
  uint32_t subfileType = 99;
  std::vector<uint16_t> privateValues;
};

// Returns empty fields if the file will not open. The page directory's tags are read first,
// because reading the Exif or GPS directory makes that the current directory. Each string is
// copied at once, before the next read.
Described ReadDescription(const std::string& path) {
  Described d;
  // Switches off libtiff's warning handler for the whole process, not just this file.
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return d;
  char* text = nullptr;
  if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &text) == 1) d.software = text;
  if (TIFFGetField(tif, TIFFTAG_DATETIME, &text) == 1) d.dateTime = text;
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &d.subfileType);
  uint32_t n = 0;
  uint16_t* values = nullptr;
  if (TIFFGetField(tif, kPrivateTag, &n, &values) == 1 && values)
    d.privateValues.assign(values, values + n);
  toff_t exif = 0, gps = 0;
  const bool hasExif = TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif) == 1;
  const bool hasGps = TIFFGetField(tif, TIFFTAG_GPSIFD, &gps) == 1;
  if (hasExif && TIFFReadEXIFDirectory(tif, exif) &&
      TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text) == 1) {
    d.dateTaken = text;
  }
  // The GPS offset was taken from the page directory before the Exif read moved away from it.
  if (hasGps && TIFFReadGPSDirectory(tif, gps) &&
      TIFFGetField(tif, GPSTAG_LATITUDEREF, &text) == 1) {
    d.latitudeRef = text;
  }
  TIFFClose(tif);
  return d;
}

}  // namespace

TEST(Metadata, CopiedPageKeepsExifGpsAndUnknownTags) {
  TempDir dir;
  const std::string source = dir.file("described.tif");
  WriteDescribedPage(source);
  const Described before = ReadDescription(source);
  ASSERT_EQ(before.dateTaken, "2020:02:29 12:34:56");  // the test file itself is right
  ASSERT_EQ(before.privateValues, (std::vector<uint16_t>{7, 8, 9}));

  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  ASSERT_EQ(outcome.written, 1u);
  // Zero decoded pages means the page was copied as stored, so this test covers the copy path
  // only.
  EXPECT_EQ(outcome.decoded, 0u);
  const std::string page = dir.file("quillmereaaa.tif");
  const Described after = ReadDescription(page);
  EXPECT_EQ(after.dateTaken, "2020:02:29 12:34:56");
  EXPECT_EQ(after.latitudeRef, "N");
  EXPECT_EQ(after.privateValues, (std::vector<uint16_t>{7, 8, 9}));
  EXPECT_EQ(after.software, "ScanMaster 3");
  EXPECT_EQ(after.subfileType, uint32_t{FILETYPE_PAGE});

  // The page still converts to the source's picture, and the date taken reaches the JPEG.
  ASSERT_TRUE(page2jpeg::ConvertToJpeg(page, dir.file("page.jpg")).ok);
  std::ifstream in(dir.file("page.jpg"), std::ios::binary);
  const std::string jpeg{std::istreambuf_iterator<char>(in), {}};
  // The date taken is searched as raw bytes anywhere in the JPEG, where it can only come from its
  // EXIF block.
  EXPECT_NE(jpeg.find("2020:02:29 12:34:56"), std::string::npos);
  const Page ofPage = ConvertDirectory(page, 0, dir.file("a.jpg"));
  const Page ofSource = ConvertDirectory(source, 0, dir.file("b.jpg"));
  ASSERT_TRUE(ofPage.converted && ofSource.converted);
  // The pixels must match exactly, not just closely.
  EXPECT_TRUE(ofPage.jpeg.pixels == ofSource.jpeg.pixels);
}

TEST(Metadata, DecodedPageKeepsSubfileTypeSoftwareDateAndSubDirectories) {
  TempDir dir;
  const std::string source = dir.file("described.tif");
  WriteDescribedPage(source);
  const std::string page = dir.file("decoded.tif");
  {
    TIFFSetWarningHandler(nullptr);
    TIFF* in = TIFFOpen(source.c_str(), "r");
    TIFF* out = TIFFOpen(page.c_str(), "w");
    ASSERT_TRUE(in && out);
    // Calls WriteDecoded directly, without the splitter, so the decoded path is tested even though
    // this page could be copied. The caller finishes the directory, as in the other decoded-write
    // test.
    WriteDecoded(in, out, 32u << 20, OutputBudget(0));
    EXPECT_TRUE(TIFFWriteDirectory(out));
    TIFFClose(out);
    TIFFClose(in);
  }
  const Described after = ReadDescription(page);
  EXPECT_EQ(after.software, "ScanMaster 3");
  EXPECT_EQ(after.dateTime, "2020:03:01 08:00:00");
  EXPECT_EQ(after.subfileType, uint32_t{FILETYPE_PAGE});
  EXPECT_EQ(after.dateTaken, "2020:02:29 12:34:56");
  EXPECT_EQ(after.latitudeRef, "N");
}

}  // namespace pelloran::pagesplit
