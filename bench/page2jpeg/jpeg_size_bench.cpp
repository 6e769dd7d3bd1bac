// JPEG size: the converter's files with Huffman tables optimised for the page against the
// standard tables (the same conversion with a memory bound just below the page's
// coefficients), and against GraphicsMagick at the same quality and sampling. Times the
// in-process conversion, one thread, no split. Not a test: run build/page2jpeg_size by hand.
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "page2jpeg/converter.h"
#include "page2jpeg/jpeg_writer.h"

namespace {

using pelloran::page2jpeg::CoefficientBytes;
using pelloran::page2jpeg::ConvertToJpeg;
using pelloran::page2jpeg::Options;

// Describes one synthetic page: a compression of COMPRESSION_CCITTFAX4 makes it bilevel, and spp
// is the samples per pixel (1 for gray, 3 for RGB).
struct PageSpec {
  const char* name;
  uint32_t width, height;
  int spp;
  uint16_t compression;
};

// Smooth shapes with some noise: a scan or a photo rather than pure noise.
bool WritePage(const std::string& path, const PageSpec& p) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  // G4 pages are written at one bit per pixel under MINISWHITE, so a set bit is black; every other
  // compression gets 8 bits per sample.
  const bool bilevel = p.compression == COMPRESSION_CCITTFAX4;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               bilevel      ? PHOTOMETRIC_MINISWHITE
               : p.spp == 1 ? PHOTOMETRIC_MINISBLACK
                            : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64u);
  // Bilevel rows pack 8 pixels per byte, rounded up (width 2480 gives 310 bytes); other rows take
  // width times samples (3000 × 3 = 9000).
  const size_t rowBytes = bilevel ? (p.width + 7) / 8 : size_t{p.width} * p.spp;
  std::vector<uint8_t> row(rowBytes);
  // The fixed seed makes every run write the same page, so sizes compare from run to run.
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < p.height; ++y) {
    // Bilevel bits are ORed in, so the row must be cleared before each line.
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < p.width; ++x) {
      // A linear congruential step; bits 16 and up, mod 9, less 4, give noise from -4 to 4.
      seed = seed * 1103515245 + 12345;
      const int noise = static_cast<int>((seed >> 16) % 9) - 4;
      for (int c = 0; c < (bilevel ? 1 : p.spp); ++c) {
        // A gradient along x, steeper per channel, plus y/5, plus a step of 0, 50 or 100 over
        // 40×60 tiles, wrapped to 0..255; x=80, y=0, c=0 gives 11 + 0 + 100 = 111.
        const int base =
            static_cast<int>((x * (c + 1) / 7 + y / 5 + ((x / 40 + y / 60) % 3) * 50) % 256);
        const int v = std::clamp(base + noise, 0, 255);
        if (bilevel) {
          // Bilevel pixels ignore the noise: black on diagonal stripes and on two lines of every
          // 50.
          if ((x / 3 + y / 4) % 11 == 0 || (y % 50 < 2))
            row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          row[size_t{x} * p.spp + c] = static_cast<uint8_t>(v);
        }
      }
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

// For an even count this takes the upper middle value: of 4 times, index 2 after sorting.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string dir = (std::filesystem::temp_directory_path() / "pelloran-jpeg-size").string();
  std::filesystem::create_directories(dir);
  const PageSpec pages[] = {{"A4 300 dpi bilevel G4", 2480, 3508, 1, COMPRESSION_CCITTFAX4},
                            {"A4 300 dpi gray LZW", 2480, 3508, 1, COMPRESSION_LZW},
                            {"3000x2000 RGB LZW", 3000, 2000, 3, COMPRESSION_LZW},
                            {"256x256 RGB LZW", 256, 256, 3, COMPRESSION_LZW}};
  std::printf(
      "| page | standard tables: bytes, ms | optimised: bytes, ms | size | time | GraphicsMagick "
      "bytes |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const PageSpec& p : pages) {
    const std::string tif = dir + "/page.tif";
    if (!WritePage(tif, p)) return 1;
    Options optimised;
    optimised.threads = 1;
    optimised.split = 1;
    Options standard = optimised;
    // Gray pages count one component; RGB pages count three.
    const int comps = p.spp == 1 ? 1 : 3;
    standard.memoryBudget = CoefficientBytes(p.width, p.height, comps) - 1;
    std::vector<double> tStd, tOpt;
    for (int r = 0; r < runs; ++r) {  // interleaved, so load changes hit both alike
      for (int which = 0; which < 2; ++which) {
        const auto start = std::chrono::steady_clock::now();
        // Each mode writes its own file, so both sizes can be read after the loop from the last
        // run's output.
        const bool ok = ConvertToJpeg(tif, dir + (which ? "/opt.jpg" : "/std.jpg"),
                                      which ? optimised : standard)
                            .ok;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A failed conversion ends the program with 1, leaving the temporary folder in place.
        if (!ok) return 1;
        (which ? tOpt : tStd).push_back(ms);
      }
    }
    const std::string gm = dir + "/gm.jpg";
    const std::string cmd =
        "gm convert " + tif + " -quality 90 -sampling-factor 1x1 " + gm + " 2>/dev/null";
    // The GraphicsMagick column shows "-" when the command fails or is not installed; its error
    // output is discarded.
    const bool haveGm = std::system(cmd.c_str()) == 0;
    const auto sStd = std::filesystem::file_size(dir + "/std.jpg");
    const auto sOpt = std::filesystem::file_size(dir + "/opt.jpg");
    const double mStd = Median(tStd), mOpt = Median(tOpt);
    // The size and time columns are optimised over standard, so a value below 1 means the
    // optimised file is smaller or faster.
    std::printf("| %s | %ju, %.1f | %ju, %.1f | %.3f | %.3f | %s |\n", p.name, uintmax_t{sStd},
                mStd, uintmax_t{sOpt}, mOpt, double(sOpt) / double(sStd), mOpt / mStd,
                haveGm ? std::to_string(std::filesystem::file_size(gm)).c_str() : "-");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
