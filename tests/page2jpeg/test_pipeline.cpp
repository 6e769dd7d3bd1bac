// The converter's parallel ways against the one-thread converter: decoding on a second
// thread gives the same JPEG byte for byte, the page cut in two halves the same pixels; both
// fail as one thread fails, fall back to one thread when no thread can be had, and leave
// small pages alone.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "helpers.h"
#include "page2jpeg/band_pipeline.h"
#include "page2jpeg/converter.h"
#include "page2jpeg/jpeg_writer.h"
#include "page2jpeg/split_encoder.h"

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
  // Partial 8 x 8 blocks and bands at both edges; tall enough to be cut in two halves.
  const uint32_t w = 97, h = 141;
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

Outcome ConvertWith(const Page& page, int orientation, Options options,
                    DecodedJpeg* decoded = nullptr) {
  TempDir dir;
  TiffShape s = page.shape;
  s.orientation = static_cast<uint16_t>(orientation);
  const std::string in = dir.file("page.tif");
  EXPECT_TRUE(WriteTiff(in, s, page.data));
  Outcome r;
  r.result = ConvertToJpeg(in, dir.file("page.jpg"), options);
  if (r.result.ok) r.jpeg = ReadAll(dir.file("page.jpg"));
  if (r.result.ok && decoded) {
    std::optional<DecodedJpeg> d = DecodeJpeg(dir.file("page.jpg"));
    EXPECT_TRUE(d);
    if (d) *decoded = std::move(*d);
  }
  EXPECT_EQ(dir.entries().size(), 2u) << "page and JPEG only";
  return r;
}

Options OneThread(uint64_t budget = kDefaultMemoryBudget) {
  Options o;
  o.memoryBudget = budget;
  o.threads = 1;
  return o;
}

// A starter that gives no thread, as a system out of threads does, in both of its ways.
struct NoThreads {
  std::atomic<int> asked{0};
  ThreadStarter Refusing() {
    return [this](std::function<void()>) {
      ++asked;
      return std::thread();
    };
  }
  ThreadStarter Throwing() {
    return [this](std::function<void()>) -> std::thread {
      ++asked;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  }
};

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

// The page cut in two halves (upright pages, mirrored or not; turned pages are not cut):
// joined by restart markers, the one-thread pixels, read without a warning, for a few bytes
// more; with Huffman tables optimised for the whole page where the one-thread file has them.
TEST_P(Pipeline, HalvesGiveTheOneThreadPixels) {
  const int orientation = GetParam();
  for (const Page& page : Pages()) {
    for (uint64_t budget : {kDefaultMemoryBudget, uint64_t{16384}}) {
      SCOPED_TRACE(std::string(page.name) + ", budget " + std::to_string(budget));
      DecodedJpeg one, halves;
      const Outcome reference = ConvertWith(page, orientation, OneThread(budget), &one);
      ASSERT_TRUE(reference.result.ok) << reference.result.message;
      std::atomic<int> started{0};
      Options split;
      split.memoryBudget = budget;
      split.split = 2;
      split.threadStarter = [&started](std::function<void()> work) {
        ++started;
        return std::thread(std::move(work));
      };
      const Outcome cut = ConvertWith(page, orientation, split, &halves);
      ASSERT_TRUE(cut.result.ok) << cut.result.message;
      EXPECT_EQ(halves.warnings, 0);
      EXPECT_EQ(halves.width, one.width);
      EXPECT_EQ(halves.height, one.height);
      EXPECT_TRUE(halves.pixels == one.pixels);
      if (orientation > 2) {
        EXPECT_EQ(started.load(), 0) << "turned pages are not cut";
        EXPECT_TRUE(cut.jpeg == reference.jpeg);
        continue;
      }
      // Optimised tables (the default budget) take a second thread twice: once to make the
      // bottom half's coefficients, once to code them.
      if (budget == kDefaultMemoryBudget) {
        EXPECT_EQ(started.load(), 2) << "the page was not cut";
      }
      if (started.load() == 0) continue;  // a small budget may leave too little for two readers
      ASSERT_GT(halves.restartInterval, 0u) << "halves joined without a restart marker";
      // What restart markers cost: two bytes each, the padding before them and a DC value
      // coded whole after them; a few bytes per marker. The tables are as good as the
      // one-thread file's (made for the whole page where that one's are).
      const size_t mcus = size_t{(one.width + 7u) / 8u} * ((one.height + 7u) / 8u);
      const size_t markers = mcus / halves.restartInterval;
      EXPECT_LE(cut.jpeg.size(), reference.jpeg.size() + 8 * markers);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, Pipeline, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// A bottom half too large for its memory share goes through a scratch file: still the same
// pixels, and no scratch file left.
TEST(Halves, BottomHalfSpilledToAFile) {
  Page noise{"rgb8-noise", {}, Noise(size_t{600} * 400 * 3, 21)};
  noise.shape.width = 600;
  noise.shape.height = 400;
  noise.shape.samplesPerPixel = 3;
  noise.shape.photometric = PHOTOMETRIC_RGB;
  noise.shape.rowsPerStrip = 8;
  DecodedJpeg one, halves;
  ASSERT_TRUE(ConvertWith(noise, 1, OneThread(), &one).result.ok);
  Options split;
  split.memoryBudget = uint64_t{1} << 20;  // an eighth: 128 KiB for the bottom half in memory
  split.split = 2;
  const Outcome cut = ConvertWith(noise, 1, split, &halves);
  ASSERT_TRUE(cut.result.ok) << cut.result.message;
  EXPECT_GT(cut.jpeg.size(), size_t{2} * (128 << 10)) << "the bottom half did not spill";
  EXPECT_GT(halves.restartInterval, 0u);
  EXPECT_EQ(halves.warnings, 0);
  EXPECT_TRUE(halves.pixels == one.pixels);
}

// A top half that fails stops the bottom half: its feeder is told to stop (rather than
// decoding the rest of a large page for nothing), and the failure thrown is the top half's.
TEST(Halves, AFailingTopHalfStopsTheBottomHalf) {
  const uint32_t width = 64, height = 128;
  const SplitPlan plan = PlanSplit(width, height, 0.5);
  ASSERT_GT(plan.splitRow, 0u);
  PageInfo info;
  info.width = width;
  info.height = height;
  info.components = 1;
  const std::vector<uint8_t> row(width, 128);
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimised tables" : "standard tables");
    TempDir dir;
    std::FILE* file = std::fopen(dir.file("page.jpg").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::atomic<bool> bottomToldToStop{false};
    auto feedTop = [&](JpegWriter& jpeg) {
      for (uint32_t y = 0; y < plan.splitRow / 2; ++y) jpeg.Write(row.data());
      throw ConvertError("the top half fails");
    };
    auto feedBottom = [&](JpegWriter& jpeg, const std::atomic<bool>& cancelled) {
      jpeg.Write(row.data());
      // Waits for the word to stop; the bound only keeps a word never given from hanging.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!cancelled.load() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
      }
      bottomToldToStop = cancelled.load();
      throw ConvertError("stopped");
    };
    JpegExtras extras;
    extras.optimizeCoding = optimize;
    try {
      EncodeInHalves(file, width, height, info, false, plan, feedTop, feedBottom, extras, 1 << 20,
                     dir.path());
      ADD_FAILURE() << "the failing half went unnoticed";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), "the top half fails");
    }
    std::fclose(file);
    EXPECT_TRUE(bottomToldToStop.load());
  }
}

// Optimised tables on one thread, from the symbols counted and held while the coefficients
// are made: the file libjpeg's own two passes write, byte for byte, for gray and colour pages
// whose sides are no multiple of 8, with flat runs (long zero runs, ZRL and EOB) beside noise
// (large values, every symbol size, blocks without EOB); also when the symbols outgrow their
// memory and go through a scratch file (read back in windows that cut blocks apart).
TEST(OptimalTables, OneThreadGivesLibjpegsOwnFile) {
  struct Case {
    int components;
    uint32_t width, height;
    uint64_t symbolMemory;
  };
  for (const Case& c : {Case{1, 97, 141, 0}, Case{3, 97, 141, 0}, Case{1, 13, 9, 0},
                        Case{3, 13, 9, 0}, Case{3, 601, 401, 1}}) {
    SCOPED_TRACE(std::to_string(c.components) + " components, " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + ", symbol memory " + std::to_string(c.symbolMemory));
    const uint32_t width = c.width, height = c.height;
    const int components = c.components;
    PageInfo info;
    info.width = width;
    info.height = height;
    info.components = components;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * components));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t i = 0; i < width * components; ++i) {
        seed = seed * 1103515245u + 12345u;
        rows[y][i] = (i / components) < width / 2 ? static_cast<uint8_t>(y * 2)
                                                  : static_cast<uint8_t>(seed >> 24);
      }
    }
    auto feed = [&](JpegWriter& jpeg) {
      for (const auto& row : rows) jpeg.Write(row.data());
    };
    JpegExtras extras;
    extras.optimizeCoding = true;
    extras.exif = {'E', 'x', 'i', 'f', 0, 0};
    TempDir dir;
    auto encode = [&](const std::string& name, bool own) {
      std::FILE* file = std::fopen(dir.file(name).c_str(), "wb");
      if (!file) return std::string();
      if (own) {
        EncodeWithOptimalTables(file, width, height, info, false, feed, extras, dir.path(),
                                c.symbolMemory);
      } else {
        JpegWriter jpeg;
        jpeg.Start(file, width, height, info, false, extras);
        feed(jpeg);
        jpeg.Finish();
      }
      std::fclose(file);
      std::ifstream in(dir.file(name), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string libjpegs = encode("libjpeg.jpg", false);
    ASSERT_GT(libjpegs.size(), 200u);
    // Symbols take at least a byte each where the file takes less: above 128 KiB of file they
    // are well beyond the 64 KiB the smallest memory holds.
    if (c.symbolMemory != 0) {
      ASSERT_GT(libjpegs.size(), size_t{128} << 10);
    }
    EXPECT_TRUE(encode("own.jpg", true) == libjpegs);
    EXPECT_EQ(dir.entries().size(), 2u) << "a scratch file was left behind";
  }
}

// Flat blocks of every sample value, in gray and colour, between blocks that are not flat
// and partial blocks at the edges: the blocks made a row at a time, flat ones without the
// transform, give libjpeg's own file, with standard tables and through the symbols with
// optimised ones.
// The table made from symbol counts is libjpeg's own for counts of every kind: few symbols
// and all of them, many ties, counts that grow like Fibonacci's numbers (codes past 16 bits,
// shortened), one symbol alone; and counts libjpeg treats apart are left to it.
TEST(OptimalTables, TheTableLibjpegMakesFromTheSameCounts) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  uint32_t seed = 7;
  auto random = [&seed](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 600; ++round) {
    long freq[257] = {};
    const int kind = round % 6;
    const int used = kind == 5   ? 1
                     : kind == 2 ? 18 + static_cast<int>(random(12))  // codes of 17 to 30 bits
                                 : 1 + static_cast<int>(random(256));
    for (int n = 0; n < used; ++n) {
      const auto symbol = random(256);
      if (kind == 0) freq[symbol] += 1 + random(4);                        // ties everywhere
      if (kind == 1) freq[symbol] += 1 + random(100000);                   // spread
      if (kind == 2) freq[n] = n < 2 ? n + 1 : freq[n - 1] + freq[n - 2];  // Fibonacci
      if (kind == 3) freq[symbol] = 1;                                     // all one
      if (kind == 4) freq[symbol] += 1 + random(1000);
      if (kind == 5) freq[symbol] = 1 + random(50);  // one symbol alone
    }
    SCOPED_TRACE("round " + std::to_string(round));
    long ours[257], theirs[257];
    std::copy(std::begin(freq), std::end(freq), ours);
    std::copy(std::begin(freq), std::end(freq), theirs);
    JHUFF_TBL mine{}, libjpegs{};
    ASSERT_TRUE(MakeOptimalHuffmanTable(&mine, ours));
    EXPECT_TRUE(std::equal(std::begin(freq), std::end(freq) - 1, ours)) << "counts changed";
    jpeg_gen_optimal_table(&cinfo, &libjpegs, theirs);
    ASSERT_EQ(0, std::memcmp(mine.bits, libjpegs.bits, sizeof mine.bits));
    int symbols = 0;
    for (int len = 1; len <= 16; ++len) symbols += mine.bits[len];
    ASSERT_EQ(0, std::memcmp(mine.huffval, libjpegs.huffval, static_cast<size_t>(symbols)));
  }
  long fibonacci[257] = {1, 2};  // with the reserved symbol a code of 40 bits: libjpeg refuses it
  for (int n = 2; n < 40; ++n) fibonacci[n] = fibonacci[n - 1] + fibonacci[n - 2];
  JHUFF_TBL longest{};
  EXPECT_FALSE(MakeOptimalHuffmanTable(&longest, fibonacci));
  long none[257] = {};
  JHUFF_TBL empty{};
  EXPECT_FALSE(MakeOptimalHuffmanTable(&empty, none));
  long tooMany[257] = {};
  tooMany[3] = 600000000L;
  tooMany[9] = 600000000L;
  JHUFF_TBL table{};
  EXPECT_FALSE(MakeOptimalHuffmanTable(&table, tooMany));
  jpeg_destroy_compress(&cinfo);
}

TEST(FlatBlocks, SameFileAsLibjpegsOwnBlocks) {
  const uint32_t width = 8 * 32 + 5, height = 8 * 17 + 3;
  for (int components : {1, 3}) {
    PageInfo info;
    info.width = width;
    info.height = height;
    info.components = components;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width * components));
    const std::vector<uint8_t> noise = Noise(size_t{width} * height * components, 7);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t block = y / 8 * 33 + x / 8;
        for (int c = 0; c < components; ++c) {
          const uint32_t flat = (block * (37 + 54 * c) + 85 * c) % 256;
          rows[y][x * components + c] = block % 7 == 3
                                            ? noise[(size_t{y} * width + x) * components + c]
                                            : static_cast<uint8_t>(flat);
        }
      }
    }
    // Blocks flat but for their last sample, or for one in a middle row.
    rows[8 * 5 + 7][(8 * 4 + 7) * components] ^= 0x80;
    rows[8 * 6 + 6][(8 * 2 + 3) * components] ^= 0x80;
    auto feed = [&](JpegWriter& jpeg) {
      for (const auto& row : rows) jpeg.Write(row.data());
    };
    for (bool optimize : {false, true}) {
      SCOPED_TRACE(std::to_string(components) + " components, optimised " +
                   std::to_string(optimize));
      TempDir dir;
      uint64_t flat = 0;
      auto encode = [&](bool libjpegs) {
        const std::string path = dir.file(libjpegs ? "libjpeg.jpg" : "own.jpg");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return std::vector<uint8_t>();
        JpegExtras extras;
        extras.optimizeCoding = optimize;
        extras.flatBlocksDirect = !libjpegs;
        if (optimize && !libjpegs) {
          EncodeWithOptimalTables(file, width, height, info, false, feed, extras, dir.path());
        } else {
          JpegWriter jpeg;
          jpeg.Start(file, width, height, info, false, extras);
          feed(jpeg);
          jpeg.Finish();
          if (!libjpegs) flat = jpeg.FlatBlocks();
        }
        std::fclose(file);
        return ReadAll(path);
      };
      const std::vector<uint8_t> libjpegs = encode(true);
      ASSERT_GT(libjpegs.size(), 1000u);
      EXPECT_TRUE(encode(false) == libjpegs);
      // Every block of a flat colour in each component (the noisy ones, the altered one and
      // the partial edge blocks, whose padding makes them flat only where they were, aside).
      if (!optimize) {
        EXPECT_GE(flat, static_cast<uint64_t>(components) * 400);
      }
    }
  }
}

// No thread to be had, for the decoding thread and for the halves, whether the starter
// refuses or throws: the one-thread JPEG, byte for byte.
TEST(NoThread, FallsBackToOneThread) {
  const std::vector<Page> pages = Pages();
  for (const Page& page : {pages[0], pages[5]}) {
    for (int orientation : {1, 6}) {
      const Outcome reference = ConvertWith(page, orientation, OneThread());
      ASSERT_TRUE(reference.result.ok);
      for (bool throwing : {false, true}) {
        for (bool halves : {false, true}) {
          SCOPED_TRACE(std::string(page.name) + ", orientation " + std::to_string(orientation) +
                       (throwing ? ", throwing" : ", refusing") +
                       (halves ? ", halves" : ", bands"));
          NoThreads none;
          Options options;
          options.threads = halves ? 0 : 2;
          options.split = halves ? 2 : 1;
          options.threadStarter = throwing ? none.Throwing() : none.Refusing();
          const Outcome r = ConvertWith(page, orientation, options);
          ASSERT_TRUE(r.result.ok) << r.result.message;
          EXPECT_TRUE(r.jpeg == reference.jpeg);
          EXPECT_EQ(none.asked.load(), halves && orientation > 2 ? 0 : 1);
        }
      }
    }
  }
}

// Where a page is cut: on an MCU row, after a multiple of eight restart intervals, each
// within the marker's limit of 65535 MCUs, near the share asked for; not at all when a half
// would be empty.
TEST(Halves, CutOnRestartIntervals) {
  struct Case {
    uint32_t width, height;
    double share;
    bool cut;
  };
  const Case cases[] = {
      {2480, 3508, 0.5, true},   {2480, 3508, 0.58, true}, {3000, 2000, 0.5, true},
      {97, 141, 0.5, true},      {97, 64, 0.5, false},     {256, 72, 0.5, true},
      {65500, 65500, 0.5, true}, {65500, 200, 0.5, true},  {8, 65500, 0.5, true},
      {100, 1000, 1.0, false},   {100, 1000, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const SplitPlan plan = PlanSplit(c.width, c.height, c.share);
    if (!c.cut) {
      EXPECT_EQ(plan.splitRow, 0u);
      continue;
    }
    ASSERT_GT(plan.splitRow, 0u);
    EXPECT_LT(plan.splitRow, c.height);
    EXPECT_EQ(plan.splitRow % 8, 0u);
    ASSERT_GT(plan.restartRows, 0u);
    EXPECT_EQ(plan.splitRow / 8 % (8 * plan.restartRows), 0u);
    EXPECT_LE(uint64_t{plan.restartRows} * ((c.width + 7) / 8), 65535u);
    if (c.height >= 1000 && c.share > 0) {
      EXPECT_NEAR(double(plan.splitRow) / c.height, c.share, 0.05);
    }
  }
}

// A strip that fails half-way: the same one-line message as without the thread (libtiff's
// own words included), and nothing left behind.
TEST(PipelineFailure, SameDamageMessageAndPixels) {
  const uint32_t w = 64, h = 128;
  TiffShape s;
  s.width = w;
  s.height = h;
  s.compression = COMPRESSION_ADOBE_DEFLATE;
  s.rowsPerStrip = 8;
  const std::vector<uint8_t> px = Picture(size_t{w} * h, 11);
  for (int orientation : {1, 6}) {
    std::string messages[3], jpegs[3];
    for (int threads : {1, 2, 3}) {  // 3: the halves
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", threads " +
                   std::to_string(threads));
      TempDir dir;
      s.orientation = static_cast<uint16_t>(orientation);
      const std::string in = dir.file("page.tif");
      ASSERT_TRUE(WriteTiff(in, s, px));
      ASSERT_TRUE(SpoilLastStrip(in));
      Options options;
      options.threads = threads == 3 ? 0 : threads;
      options.split = threads == 3 ? 2 : 1;
      options.bandRows = 3;
      const Result r = ConvertToJpeg(in, dir.file("page.jpg"), options);
      // Delivered as damaged from the same row, with the same reason, either way.
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.damagedFromRow, std::optional<uint32_t>(h - 8));
      messages[threads - 1] = r.message;
      jpegs[threads - 1] = ReadText(dir.file("page.jpg"));
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"page.jpg", "page.tif"}));
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(messages[2], messages[0]);
    EXPECT_FALSE(jpegs[0].empty());
    EXPECT_EQ(jpegs[1], jpegs[0]);
    EXPECT_EQ(jpegs[2], jpegs[0]);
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

// Only large upright pages are cut by default: a small page takes the one-thread way, an A4
// page two halves when the machine has a second processor.
TEST(HalvesChoice, OnlyLargePagesAreCut) {
  struct Case {
    uint32_t width, height, rowsPerStrip;
    bool cut;
  };
  // A page in one strip is not cut: its bottom half would decode the top half again.
  for (const Case& c :
       {Case{256, 256, 64, false}, Case{2480, 3508, 64, true}, Case{2480, 3508, 3508, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " rows per strip " + std::to_string(c.rowsPerStrip));
    Page page{"gray", {}, Picture(size_t{c.width} * c.height, 31)};
    page.shape.width = c.width;
    page.shape.height = c.height;
    page.shape.rowsPerStrip = c.rowsPerStrip;
    page.shape.compression = COMPRESSION_LZW;
    DecodedJpeg decoded;
    Options options;
    options.memoryBudget = 64 << 10;  // no optimised tables: the halves show as restarts
    ASSERT_TRUE(ConvertWith(page, 1, options, &decoded).result.ok);
    const bool cut = c.cut && std::thread::hardware_concurrency() >= 2;
    EXPECT_EQ(decoded.restartInterval > 0, cut);
  }
}

}  // namespace pelloran::page2jpeg
