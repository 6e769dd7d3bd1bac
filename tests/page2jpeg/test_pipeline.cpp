// The converter with decoding on a second thread against the one-thread converter: the same
// JPEG byte for byte, the same failures, and no thread for small pages.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "helpers.h"
#include "page2jpeg/band_pipeline.h"
#include "page2jpeg/converter.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint8_t> px(count);
  for (auto& v : px) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return px;
}

// Smooth content with some noise, so that every codec has something to do.
std::vector<uint8_t> Picture(size_t count, uint32_t seed) {
  std::vector<uint8_t> px = Noise(count, seed);
  for (size_t i = 0; i < count; ++i) px[i] = static_cast<uint8_t>((i * 7 / 5) + (px[i] >> 4));
  return px;
}

struct Page {
  const char* name;
  TiffShape shape;
  std::vector<uint8_t> data;
};

// Pixel formats and layouts that take different decoding paths.
std::vector<Page> Pages() {
  const uint32_t w = 97, h = 61;  // partial 8 x 8 blocks and bands at both edges
  std::vector<Page> out;
  auto shape = [&](uint16_t bps, uint16_t spp, uint16_t photometric, uint16_t compression) {
    TiffShape s;
    s.width = w;
    s.height = h;
    s.bitsPerSample = bps;
    s.samplesPerPixel = spp;
    s.photometric = photometric;
    s.compression = compression;
    s.rowsPerStrip = 5;
    return s;
  };
  out.push_back({"gray8-lzw", shape(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
                 Picture(size_t{w} * h, 1)});
  {
    TiffShape s = shape(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    s.rowsPerStrip = h;
    std::vector<uint8_t> bits = Noise(size_t{(w + 7) / 8} * h, 2);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] &= static_cast<uint8_t>(i % 3 ? 0xf0 : 0);
    out.push_back({"bilevel-g4", s, bits});
  }
  out.push_back({"rgb8-deflate", shape(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE),
                 Picture(size_t{w} * h * 3, 3)});
  {
    TiffShape s = shape(8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG);
    s.rowsPerStrip = 16;  // JPEG strips hold whole blocks
    out.push_back({"rgb8-jpeg", s, Picture(size_t{w} * h * 3, 4)});
  }
  {
    TiffShape s = shape(16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    s.planar = PLANARCONFIG_SEPARATE;
    out.push_back({"rgb16-planes", s, Picture(size_t{w} * h * 3 * 2, 5)});
  }
  {
    TiffShape s = shape(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    s.tileSize = 32;
    out.push_back({"rgb8-tiled", s, Picture(size_t{w} * h * 3, 6)});
  }
  {
    TiffShape s = shape(8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE);
    s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    out.push_back({"rgba8-alpha", s, Noise(size_t{w} * h * 4, 7)});
  }
  out.push_back({"cmyk8", shape(8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_PACKBITS),
                 Picture(size_t{w} * h * 4, 8)});
  {
    TiffShape s = shape(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 16; ++i)
        s.colorMap.push_back(static_cast<uint16_t>((i * 4099 + k * 20000) & 0xffff));
    }
    out.push_back({"palette4", s, Noise(size_t{(w + 1) / 2} * h, 9)});
  }
  return out;
}

struct Outcome {
  Result result;
  std::vector<uint8_t> jpeg;
};

Outcome ConvertWith(const Page& page, int orientation, Options options) {
  TempDir dir;
  TiffShape s = page.shape;
  s.orientation = static_cast<uint16_t>(orientation);
  const std::string in = dir.file("page.tif");
  EXPECT_TRUE(WriteTiff(in, s, page.data));
  Outcome r;
  r.result = ConvertToJpeg(in, dir.file("page.jpg"), options);
  if (r.result.ok) r.jpeg = ReadAll(dir.file("page.jpg"));
  return r;
}

}  // namespace

// Every format, every orientation (upright, held in memory, turned), bands of one row, of a
// few rows and of the automatic size, and a budget small enough to spill: the same bytes.
class Pipeline : public ::testing::TestWithParam<int> {};

TEST_P(Pipeline, SameBytesAsOneThread) {
  const int orientation = GetParam();
  for (const Page& page : Pages()) {
    for (uint64_t budget : {kDefaultMemoryBudget, uint64_t{16384}}) {
      SCOPED_TRACE(std::string(page.name) + ", budget " + std::to_string(budget));
      Options one{budget};
      one.threads = 1;
      const Outcome reference = ConvertWith(page, orientation, one);
      ASSERT_TRUE(reference.result.ok) << reference.result.message;
      ASSERT_FALSE(reference.jpeg.empty());
      for (uint32_t bandRows : {1u, 3u, 0u}) {
        Options two{budget};
        two.threads = 2;
        two.bandRows = bandRows;
        const Outcome piped = ConvertWith(page, orientation, two);
        ASSERT_TRUE(piped.result.ok) << piped.result.message;
        EXPECT_TRUE(piped.jpeg == reference.jpeg) << "band rows " << bandRows;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, Pipeline, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// A strip that fails half-way: the same one-line message as without the thread (libtiff's
// own words included), and nothing left behind.
TEST(PipelineFailure, SameDamageMessageAndPixels) {
  const uint32_t w = 64, h = 64;
  TiffShape s;
  s.width = w;
  s.height = h;
  s.compression = COMPRESSION_ADOBE_DEFLATE;
  s.rowsPerStrip = 8;
  const std::vector<uint8_t> px = Picture(size_t{w} * h, 11);
  for (int orientation : {1, 6}) {
    std::string messages[2], jpegs[2];
    for (int threads : {1, 2}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", threads " +
                   std::to_string(threads));
      TempDir dir;
      s.orientation = static_cast<uint16_t>(orientation);
      const std::string in = dir.file("page.tif");
      ASSERT_TRUE(WriteTiff(in, s, px));
      ASSERT_TRUE(SpoilLastStrip(in));
      Options options;
      options.threads = threads;
      options.bandRows = 3;
      const Result r = ConvertToJpeg(in, dir.file("page.jpg"), options);
      // Delivered as damaged from the same row, with the same reason, either way.
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.damagedFromRow, std::optional<uint32_t>(56));
      messages[threads - 1] = r.message;
      jpegs[threads - 1] = ReadText(dir.file("page.jpg"));
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_FALSE(jpegs[0].empty());
    EXPECT_EQ(jpegs[1], jpegs[0]);
  }
}

// Small pages stay on one thread; large ones use a second where there is one, unless told
// not to; the two bands stay within an eighth of the budget.
TEST(PipelineChoice, ThreadsOnlyForLargePagesAndBandsWithinTheBudget) {
  PageInfo small;
  small.width = 256;
  small.height = 256;
  small.components = 3;
  EXPECT_FALSE(UsePipeline(small, 0));
  EXPECT_TRUE(UsePipeline(small, 2));
  PageInfo a4;
  a4.width = 2480;
  a4.height = 3508;
  a4.components = 1;
  EXPECT_EQ(UsePipeline(a4, 0), std::thread::hardware_concurrency() >= 2);
  EXPECT_FALSE(UsePipeline(a4, 1));

  const uint64_t rowBytes = a4.width;
  const uint32_t rows = PipelineBandRows(a4, kDefaultMemoryBudget, 0);
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows * rowBytes, kPipelineBandBytes);
  EXPECT_LE(2 * PipelineBandRows(a4, 1 << 20, 500) * rowBytes, uint64_t{1} << 17);
  EXPECT_EQ(PipelineBandRows(a4, 1024, 0), 1u) << "at least one row";
  PageInfo wide = a4;
  wide.width = 65500;
  wide.components = 3;
  wide.height = 2;
  EXPECT_EQ(PipelineBandRows(wide, kDefaultMemoryBudget, 100), 2u) << "not past the page";
}

}  // namespace pelloran::page2jpeg
