// page2jpeg_bench [--huge] [program]: wall time per page of the converter run as a child
// process per page (as Pelloran runs it), against an in-process libtiff + libjpeg loop on the
// same pages. Minimum and median over the runs (the machine may be shared), and the child's
// own CPU time. --huge adds 30000 x 30000 fax pages, upright and turned (child only).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Advances a linear congruential state in place and returns its top eight bits (0 to 255), so one
// seed always gives the same sequence of values.
uint32_t Noise(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

// Kind 0 writes a bilevel G4 page in one strip, 1 gray LZW in 16-row strips, 2 JPEG-in-TIFF in
// 16-row strips, and any other kind RGB LZW in 32-row strips. Rows go in one at a time, and
// writing stops at the first failed scanline; false means the open or a write failed.
bool WritePage(const std::string& path, uint32_t w, uint32_t h, int kind) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  const bool bilevel = kind == 0, gray = kind == 1;
  const int spp = bilevel || gray ? 1 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (bilevel) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  } else if (gray) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  } else if (kind == 2) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    // With this mode libtiff takes RGB scanlines and converts them to YCbCr itself, so the loop
    // below can fill three plain samples per pixel as for the RGB kind.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Bilevel rows pack eight pixels a byte, rounded up (2480 wide gives 310 bytes); other rows hold
  // w times spp bytes (3000 RGB gives 9000).
  std::vector<uint8_t> row(bilevel ? (w + 7) / 8 : size_t{w} * spp);
  // Reset for every page written, so each page of a set holds the same pixels.
  uint32_t seed = 12345;
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      if (bilevel) {
        // Lines of "text": short dark runs on every 40th band of rows.
        const bool ink = (y % 40 < 12) && (x % 23 < 9) && ((x / 230 + y / 40) % 5 != 0);
        // The row buffer is reused, so each byte is cleared at its first pixel before ink bits are
        // ORed in; with MINISWHITE a set bit is black.
        if (x % 8 == 0) row[x / 8] = 0;
        if (ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        for (int c = 0; c < spp; ++c) {
          // A gradient plus 0 to 15 of noise, so the page is neither flat nor pure noise for the
          // compressor.
          const uint32_t smooth = (x * (c + 1) / 13 + y * (3 - c) / 17) & 0xff;
          row[size_t{x} * spp + c] = static_cast<uint8_t>((smooth + Noise(seed) % 16) & 0xff);
        }
      }
    }
    // TIFFWriteScanline returns -1 on failure, which ends the loop.
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

// The same fax page as the memory test: rules every 1000 rows and a diagonal, one strip.
bool WriteHugeFaxPage(const std::string& path, uint32_t side, uint16_t orientation) {
  // The whole page is one strip, and the orientation tag is written as given (1 upright, 6
  // turned).
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
  std::vector<uint8_t> row((side + 7) / 8);
  bool ok = true;
  for (uint32_t y = 0; y < side && ok; ++y) {
    std::fill(row.begin(), row.end(), 0);
    // The first three rows of every thousand are all black.
    if (y % 1000 < 3) std::fill(row.begin(), row.end(), 0xff);
    // Sets bit y of row y, a diagonal: side pixels need at most row.size() bytes, so the modulo
    // never wraps for y below side.
    row[(y / 8) % row.size()] |= static_cast<uint8_t>(0x80 >> (y % 8));
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// A wall time of -1 marks a run that failed.
struct ChildTime {
  double wall = -1;
  double cpu = 0;  // user + system of the child
};

// Wall time covers the spawn, the conversion and the wait; wait4 also fills in the child's
// resource usage. A failed spawn, a nonzero exit or a death by signal leaves wall at -1.
ChildTime RunChild(const std::string& program, const std::string& page) {
  const auto start = Clock::now();
  std::string a0 = program, a1 = "-out", a2 = "jpeg", a3 = page;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  ChildTime t;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return t;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return t;
}

// Empty input gives 0.
double Minimum(std::vector<double> v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// An even count averages the middle two: {3, 1, 4, 2} sorts to 1 2 3 4 and gives 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The plain loop: whole page through TIFFReadRGBAImage, then libjpeg at quality 90.
double RunInProcess(const std::string& page, const std::string& out) {
  // Timed from open through the JPEG being closed, so the read, the conversion and the write all
  // count; -1 means a step failed.
  const auto start = Clock::now();
  TIFF* t = TIFFOpen(page.c_str(), "r");
  if (!t) return -1;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // Four bytes a pixel for the whole page: 2480 x 3508 is about 35 MB, while 30000 x 30000 would
  // be about 3.6 GB.
  std::vector<uint32_t> raster(size_t{w} * h);
  // TOPLEFT makes raster row 0 the top of the page, whatever the file's orientation.
  const int ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(t);
  if (!ok) return -1;
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return -1;
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  // Alpha is dropped; only R, G and B go to libjpeg.
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{w} * 3);
  // libjpeg advances next_scanline by one per written row.
  while (c.next_scanline < h) {
    const uint32_t* px = raster.data() + size_t{c.next_scanline} * w;
    for (uint32_t x = 0; x < w; ++x) {
      row[x * 3] = static_cast<uint8_t>(TIFFGetR(px[x]));
      row[x * 3 + 1] = static_cast<uint8_t>(TIFFGetG(px[x]));
      row[x * 3 + 2] = static_cast<uint8_t>(TIFFGetB(px[x]));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// count is how many pages a set has, and repeats is how many timed runs go over all of them.
struct Set {
  const char* name;
  uint32_t w, h;
  int kind;  // 0 bilevel G4, 1 gray LZW, 2 JPEG-in-TIFF, 3 RGB LZW, 4 and 5 huge fax, 1 and 6
  int count;
  int repeats;
};

}  // namespace

int main(int argc, char** argv) {
  bool huge = false;
  // Any argument other than --huge replaces the default program, and the last one wins.
  std::string program = PAGE2JPEG_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--huge") {
      huge = true;
    } else {
      program = arg;
    }
  }
  // mkdtemp fills in the XXXXXX in place, so dir names the folder actually made.
  char tmpl[] = "/tmp/page2jpeg-bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // A null handler silences libtiff warnings so they do not break up the table.
  TIFFSetWarningHandler(nullptr);
  std::vector<Set> sets = {{"2480x3508 bilevel G4, 300 dpi", 2480, 3508, 0, 1, 5},
                           {"2480x3508 gray LZW", 2480, 3508, 1, 1, 5},
                           {"3000x2000 RGB JPEG-in-TIFF", 3000, 2000, 2, 1, 5},
                           {"256x256 RGB LZW (200 pages)", 256, 256, 3, 200, 5}};
  if (huge) {
    sets.push_back({"30000x30000 G4, orientation 1", 30000, 30000, 4, 1, 3});
    sets.push_back({"30000x30000 G4, orientation 6", 30000, 30000, 5, 1, 3});
  }
  std::printf("%-32s %22s %9s %22s %7s\n", "page", "child ms min / median", "child CPU",
              "inproc ms min / median", "ratio");
  int status = 0;
  for (const Set& s : sets) {
    const bool hugePage = s.kind >= 4;
    std::vector<std::string> pages;
    for (int i = 0; i < s.count; ++i) {
      // The kind is part of the name, so pages of different sets never collide.
      pages.push_back(dir + "/p" + std::to_string(s.kind) + "_" + std::to_string(i) + ".tif");
      const bool written = hugePage ? WriteHugeFaxPage(pages.back(), s.w, s.kind == 4 ? 1 : 6)
                                    : WritePage(pages.back(), s.w, s.h, s.kind);
      if (!written) return 1;
    }
    // Per run: the page's time (for the 200 small pages, their mean).
    std::vector<double> child, cpu, inproc;
    // Each run passes every page through the child and then through the in-process loop, one page
    // after the other.
    for (int r = 0; r < s.repeats; ++r) {
      double a = 0, c = 0, b = 0;
      bool failed = false;
      for (const auto& p : pages) {
        const ChildTime t = RunChild(program, p);
        // The in-process loop holds the whole page as RGBA: not for the huge pages.
        const double in = hugePage ? 0 : RunInProcess(p, p + ".inproc.jpg");
        if (t.wall < 0 || in < 0) {
          std::fprintf(stderr, "failed on %s\n", p.c_str());
          status = 1;
          failed = true;
          break;
        }
        a += t.wall;
        c += t.cpu;
        b += in;
      }
      // A failed run is dropped from the figures; status is already 1.
      if (failed) continue;
      // Mean per page in milliseconds: 200 pages totalling 2 s give 10 ms.
      child.push_back(1000 * a / pages.size());
      cpu.push_back(1000 * c / pages.size());
      inproc.push_back(1000 * b / pages.size());
    }
    // When every run failed, the set prints no row.
    if (child.empty()) continue;
    char inprocText[64] = "-";
    char ratioText[16] = "-";
    if (!hugePage) {
      std::snprintf(inprocText, sizeof inprocText, "%.2f / %.2f", Minimum(inproc), Median(inproc));
      // Above 1 the child per page is slower than the in-process loop.
      std::snprintf(ratioText, sizeof ratioText, "%.2f", Median(child) / Median(inproc));
    }
    char childText[64];
    std::snprintf(childText, sizeof childText, "%.2f / %.2f", Minimum(child), Median(child));
    std::printf("%-32s %22s %9.2f %22s %7s\n", s.name, childText, Median(cpu), inprocText,
                ratioText);
    std::fflush(stdout);
    for (const auto& p : pages) {
      std::remove(p.c_str());
      std::remove((p + ".inproc.jpg").c_str());
      // The converter's JPEG is the page's path with .tif replaced by .jpg: p3_0.tif gives
      // p3_0.jpg.
      std::remove((p.substr(0, p.size() - 4) + ".jpg").c_str());  // the converter's output
    }
  }
  // The error_code overload reports a failed removal through ec instead of throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
