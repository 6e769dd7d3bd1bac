// Every file of the shared TIFF corpus, converted by the program and compared with an
// independent decoder (Debian's ImageMagick) where that decoder can read the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "helpers.h"
#include "page2jpeg/converter.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

namespace {

const char* const kReference = "/usr/bin/convert";  // Debian's ImageMagick, not a stand-in

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(PELLORAN_CORPUS_DIR, ec)) {
    const std::string n = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff")) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // one test that skips
  return names;
}

// Files where the reference decoder is the one that is wrong, checked by eye:
// it reads old-style JPEG YCbCr as if it were RGB (the page comes out green).
const std::map<std::string, std::string> kReferenceWrong = {
    {"old-style-jpeg-compression.tif", "reference shows YCbCr as RGB"},
    {"old-style-jpeg-compression-no-samplesperpixel.tif", "reference shows YCbCr as RGB"},
    // Signed 16-bit samples without a sample range: we show 0 as black and 32767 as white;
    // the reference maps the whole signed range, so 0 comes out mid gray.
    {"16bit.s.tif", "reference maps the whole signed 16-bit range (0 is mid gray)"},
};

// 2- and 4-bit MinIsWhite twins of MinIsBlack files: the reference does not invert them,
// so our page is compared with the reference decode of the MinIsBlack twin instead.
const std::map<std::string, std::string> kTwin = {
    {"tiff_gray_2_4_bpp_hopper2I.tif", "tiff_gray_2_4_bpp_hopper2.tif"},
    {"tiff_gray_2_4_bpp_hopper2IR.tif", "tiff_gray_2_4_bpp_hopper2R.tif"},
    {"tiff_gray_2_4_bpp_hopper4I.tif", "tiff_gray_2_4_bpp_hopper4.tif"},
    {"tiff_gray_2_4_bpp_hopper4IR.tif", "tiff_gray_2_4_bpp_hopper4R.tif"},
};

std::optional<Ppm> ReferenceDecode(const std::string& file, const TempDir& dir) {
  const std::string out = dir.file("reference.ppm");
  const ChildResult r =
      RunChild({kReference, file + "[0]", "-auto-orient", "-background", "white", "-alpha",
                "remove", "-alpha", "off", "-colorspace", "sRGB", "-depth", "8", "ppm:" + out},
               60);
  if (r.exitCode != 0) return std::nullopt;
  return ReadPpm(out);
}

// Mean absolute difference per sample between a decoded JPEG and reference RGB; a gray JPEG
// is compared with each of the reference's three channels.
double MeanDiff(const DecodedJpeg& j, const Ppm& ref) {
  double sum = 0;
  const size_t n = size_t(ref.width) * ref.height;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      sum += std::abs(int(j.pixels[i * j.components + (j.components == 1 ? 0 : k)]) -
                      int(ref.rgb[i * 3 + k]));
  return sum / (n * 3.0);
}

}  // namespace

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, ConvertsLikeTheReferenceOrFailsCleanly) {
  const std::string name = GetParam();
  if (name.empty() || !std::filesystem::is_directory(PELLORAN_CORPUS_DIR)) {
    GTEST_SKIP() << "corpus folder absent: " << PELLORAN_CORPUS_DIR;
  }
  const std::string source = std::string(PELLORAN_CORPUS_DIR) + "/" + name;
  TempDir dir;
  const std::string input = dir.file(name);
  ASSERT_TRUE(CopyFile(source, input));
  const std::string output = dir.file(name.substr(0, name.find('.')) + ".jpg");

  const ChildResult run = RunChild({ConverterPath(), "-out", "jpeg", input}, 20);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut) << "hung";
  EXPECT_FALSE(run.signaled) << "killed by signal " << run.signal << ": " << run.stderrText;
  const bool wrote = std::filesystem::exists(output);
  const std::string stem = name.substr(0, name.find('.'));
  const std::string status = ReadText(dir.file(stem + ".status"));
  if (run.exitCode == 0) {
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(run.stderrText.empty()) << run.stderrText;
    EXPECT_EQ(dir.entries().size(), 2u);
  } else if (run.exitCode == 3) {
    // Damaged: the rows read, the rest white, and the reason beside it.
    EXPECT_TRUE(wrote);
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(status.rfind("damaged ", 0), 0u) << status;
    EXPECT_EQ(dir.entries().size(), 3u);
  } else {
    EXPECT_FALSE(wrote);
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(status.rfind("failed ", 0), 0u) << status;
    // No temporary files either.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{stem + ".status", name}));
  }

  TempDir refDir;
  const auto twin = kTwin.find(name);
  const std::string refSource =
      twin == kTwin.end() ? input : std::string(PELLORAN_CORPUS_DIR) + "/" + twin->second;
  const std::optional<Ppm> ref = ReferenceDecode(refSource, refDir);
  if (!ref) {
    // Unreadable for the reference: surviving cleanly (checked above) is all we ask.
    RecordProperty("reference", "unreadable");
    return;
  }
  if (run.exitCode == 3) {
    // libtiff said the decoding went wrong; the reference decode carries on regardless.
    RecordProperty("damaged", status);
    return;
  }
  ASSERT_EQ(run.exitCode, 0) << "the reference reads this file, we do not: " << run.stderrText;
  const std::optional<DecodedJpeg> jpeg = DecodeJpeg(output);
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->width, ref->width);
  ASSERT_EQ(jpeg->height, ref->height);
  if (kReferenceWrong.count(name)) {
    RecordProperty("exception", kReferenceWrong.at(name));
    return;
  }
  // Our JPEG may differ from the reference by JPEG loss plus a little rounding. The loss
  // allowed is what the same encoder settings cost on the reference pixels themselves.
  std::vector<uint8_t> refPixels;
  if (jpeg->components == 1) {
    for (size_t i = 0; i < ref->rgb.size(); i += 3) refPixels.push_back(ref->rgb[i]);
  } else {
    refPixels = ref->rgb;
  }
  const std::vector<uint8_t> refJpeg =
      JpegRoundTrip(refPixels, ref->width, ref->height, jpeg->components);
  Ppm refJpegPpm = *ref;
  for (size_t i = 0, n = size_t(ref->width) * ref->height; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      refJpegPpm.rgb[i * 3 + k] = refJpeg[i * jpeg->components + (jpeg->components == 1 ? 0 : k)];
  DecodedJpeg refAsJpeg;
  refAsJpeg.components = 3;
  refAsJpeg.pixels = refJpegPpm.rgb;
  const double jpegLoss = MeanDiff(refAsJpeg, *ref);
  const double ours = MeanDiff(*jpeg, *ref);
  RecordProperty("mean_diff_x100", static_cast<int>(ours * 100));
  EXPECT_LE(ours, jpegLoss * 1.25 + 1.5)
      << "mean abs diff " << ours << " vs JPEG loss of the reference " << jpegLoss;
}

// The parallel ways over the corpus, every page model, orientation and layout in it: decoding
// on a second thread gives the one-thread file byte for byte; the page cut in two halves
// (wherever it can be) gives its pixels, read without a warning by libjpeg-turbo and by
// ImageMagick.
TEST_P(Corpus, ParallelWaysGiveTheOneThreadPixels) {
  const std::string name = GetParam();
  if (name.empty() || !std::filesystem::is_directory(PELLORAN_CORPUS_DIR)) {
    GTEST_SKIP() << "corpus folder absent: " << PELLORAN_CORPUS_DIR;
  }
  const std::string input = std::string(PELLORAN_CORPUS_DIR) + "/" + name;
  TempDir dir;
  auto convert = [&](const std::string& out, int threads, int split) {
    Options options;
    options.threads = threads;
    options.split = split;
    return ConvertToJpeg(input, dir.file(out), options);
  };
  auto bytes = [&](const std::string& out) {
    std::ifstream f(dir.file(out), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
  };
  const Result one = convert("one.jpg", 1, 1);
  const Result bands = convert("bands.jpg", 2, 1);
  const Result halves = convert("halves.jpg", 0, 2);
  EXPECT_EQ(bands.ok, one.ok);
  EXPECT_EQ(halves.ok, one.ok);
  EXPECT_EQ(bands.message, one.message);
  EXPECT_EQ(halves.message, one.message);
  if (!one.ok) return;
  EXPECT_TRUE(bytes("bands.jpg") == bytes("one.jpg"));
  const std::optional<DecodedJpeg> a = DecodeJpeg(dir.file("one.jpg"));
  const std::optional<DecodedJpeg> b = DecodeJpeg(dir.file("halves.jpg"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->warnings, 0);
  EXPECT_EQ(b->width, a->width);
  EXPECT_EQ(b->height, a->height);
  EXPECT_TRUE(b->pixels == a->pixels);
  if (b->restartInterval == 0) {  // not cut: the one-thread file
    EXPECT_TRUE(bytes("halves.jpg") == bytes("one.jpg"));
    return;
  }
#ifndef _WIN32
  // The other decoder: no warning (-regard-warnings makes one an error) and the same pixels.
  // (Debian's ImageMagick is a Linux program: the Windows build cannot hand it its paths.)
  std::vector<std::string> ppms;
  for (const char* jpeg : {"one.jpg", "halves.jpg"}) {
    const std::string ppm = dir.file(std::string(jpeg) + ".ppm");
    const ChildResult r =
        RunChild({kReference, "-regard-warnings", dir.file(jpeg), "ppm:" + ppm}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_TRUE(r.stderrText.empty()) << r.stderrText;
    ppms.push_back(ppm);
  }
  const std::optional<Ppm> pa = ReadPpm(ppms[0]);
  const std::optional<Ppm> pb = ReadPpm(ppms[1]);
  ASSERT_TRUE(pa && pb);
  EXPECT_TRUE(pa->rgb == pb->rgb);
#endif
}

INSTANTIATE_TEST_SUITE_P(page2jpeg, Corpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string n = param.param.empty() ? "absent" : param.param;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace pelloran::page2jpeg
