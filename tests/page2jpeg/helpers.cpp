/*
 * Test helpers for the page2jpeg converter: they build TIFF pages with libtiff, decode JPEGs with
 * libjpeg and report their header facts, predict pixels through a JPEG round trip, and run the
 * converter as a child process. WriteTiff lays out a page from a TiffShape and a raw buffer, while
 * WriteHugeFaxPage and SpoilLastStrip make very large and damaged inputs. On POSIX, RunChild
 * captures the exit status, the signal, peak memory and standard error.
 */
#include "helpers.h"

// Starting the converter and making the test folder are per platform: POSIX here, Windows
// in win/child_win.cpp.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <tiffio.h>

namespace pelloran::page2jpeg::testing {

// Writes one page; returns false if the file cannot be opened, the Exif directory fails, data is
// too short, or a strip or tile fails to encode. Samples are read row by row per plane: with
// separate planes, plane p starts at p * planeBytes.
bool WriteTiff(const std::string& path, const TiffShape& s, const std::vector<uint8_t>& data) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  // An Exif directory goes first; the page's directory then points at it.
  uint64_t exifOffset = 0;
  if (!s.exifTexts.empty()) {
    bool ok = TIFFCreateEXIFDirectory(tif) == 0;
    for (const auto& [tag, text] : s.exifTexts) ok = ok && TIFFSetField(tif, tag, text.c_str());
    // TIFFWriteCustomDirectory records where the Exif directory went; TIFFCreateDirectory then
    // starts a fresh directory for the page itself.
    ok = ok && TIFFWriteCustomDirectory(tif, &exifOffset) && TIFFCreateDirectory(tif) == 0;
    if (!ok) {
      TIFFClose(tif);
      return false;
    }
  }
  if (exifOffset) TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
  for (const auto& [tag, text] : s.texts) TIFFSetField(tif, tag, text.c_str());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
  if (!s.extraSamples.empty()) {
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(s.extraSamples.size()),
                 s.extraSamples.data());
  }
  if (!s.colorMap.empty()) {
    const size_t n = s.colorMap.size() / 3;
    // The map is the red, green and blue thirds of one array: an 8-bit palette holds 768 values,
    // so n = 256.
    TIFFSetField(tif, TIFFTAG_COLORMAP, s.colorMap.data(), s.colorMap.data() + n,
                 s.colorMap.data() + 2 * n);
  }
  if (s.xResolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, *s.xResolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yResolution.value_or(*s.xResolution));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
  }
  if (!s.iccProfile.empty()) {
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.iccProfile.size()),
                 s.iccProfile.data());
  }
  if (s.sMin) TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, *s.sMin);
  if (s.sMax) TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, *s.sMax);

  const bool separate = s.planar == PLANARCONFIG_SEPARATE;
  const int planes = separate ? s.samplesPerPixel : 1;
  const uint64_t rowBits = uint64_t{s.width} * (separate ? 1 : s.samplesPerPixel) * s.bitsPerSample;
  // Rows are rounded up to whole bytes: 10 pixels at 1 bit make 10 bits, so 2 bytes; 10 RGB pixels
  // at 8 bits make 30 bytes.
  const size_t rowBytes = static_cast<size_t>((rowBits + 7) / 8);
  const size_t planeBytes = rowBytes * s.height;
  // Too little data is refused before any strip is written; the file opened above is still closed
  // and left on disk.
  if (data.size() < planeBytes * planes) {
    TIFFClose(tif);
    return false;
  }
  bool ok = true;
  if (s.tileSize == 0) {
    const uint32_t rps = s.rowsPerStrip ? s.rowsPerStrip : s.height;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
    // Rounded up: 10 rows at 4 per strip make strips of 4, 4 and 2 rows, numbered plane by plane,
    // so plane 1's first strip has index perPlane.
    const uint32_t perPlane = (s.height + rps - 1) / rps;
    for (int p = 0; p < planes && ok; ++p) {
      for (uint32_t k = 0; k < perPlane && ok; ++k) {
        const uint32_t rows = std::min(rps, s.height - k * rps);
        ok = TIFFWriteEncodedStrip(
                 tif, static_cast<uint32_t>(p) * perPlane + k,
                 const_cast<uint8_t*>(data.data() + p * planeBytes + size_t{k} * rps * rowBytes),
                 static_cast<tmsize_t>(rows * rowBytes)) >= 0;
      }
    }
  } else {
    const uint32_t t = s.tileSize;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t);
    const size_t pixelBytes = rowBytes / s.width;  // byte-aligned samples only
    std::vector<uint8_t> tile(t * t * pixelBytes);
    for (int p = 0; p < planes && ok; ++p) {
      for (uint32_t y0 = 0; y0 < s.height && ok; y0 += t) {
        for (uint32_t x0 = 0; x0 < s.width && ok; x0 += t) {
          // Tiles are zeroed first, so the parts beyond the page's right or bottom edge hold
          // zeros: a width of 10 with 8-pixel tiles gives a second tile with only 2 columns
          // copied.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < t && y0 + y < s.height; ++y) {
            for (uint32_t x = 0; x < t && x0 + x < s.width; ++x) {
              std::memcpy(&tile[(y * t + x) * pixelBytes],
                          &data[p * planeBytes + (y0 + y) * rowBytes + (x0 + x) * pixelBytes],
                          pixelBytes);
            }
          }
          ok = TIFFWriteTile(tif, tile.data(), x0, y0, 0, static_cast<uint16_t>(p)) >= 0;
        }
      }
    }
  }
  TIFFClose(tif);
  return ok;
}

namespace {
struct JpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// Replaces libjpeg's default error exit, which ends the process, with a jump back to DecodeJpeg's
// setjmp, so a damaged file yields nullopt.
void JpegErrorExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1);
}
}  // namespace

std::optional<DecodedJpeg> DecodeJpeg(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  jpeg_decompress_struct cinfo{};
  JpegErr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = [](j_common_ptr) {};
  DecodedJpeg* out = new DecodedJpeg;  // heap: survives the longjmp
  // Reached a second time when libjpeg jumps back on an error; everything is released and nothing
  // is returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    delete out;
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  // APP2 markers must be kept before the header is read, or jpeg_read_icc_profile finds no profile
  // to assemble.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  out->sawJfif = cinfo.saw_JFIF_marker;
  out->densityUnit = cinfo.density_unit;
  out->xDensity = cinfo.X_density;
  out->yDensity = cinfo.Y_density;
  out->progressive = cinfo.progressive_mode;
  if (cinfo.quant_tbl_ptrs[0]) out->lumaQuant0 = cinfo.quant_tbl_ptrs[0]->quantval[0];
  out->hSamp0 = cinfo.comp_info[0].h_samp_factor;
  out->vSamp0 = cinfo.comp_info[0].v_samp_factor;
  for (int c = 0; c < cinfo.num_components; ++c) {
    out->sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
  }
  JOCTET* icc = nullptr;
  unsigned iccLen = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccLen) && icc) {
    out->icc.assign(icc, icc + iccLen);
    // libjpeg allocates the profile with malloc, so it is released with free.
    std::free(icc);
  }
  jpeg_start_decompress(&cinfo);
  out->restartInterval = cinfo.restart_interval;
  // The output width, height and components are known only after jpeg_start_decompress.
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  out->pixels.resize(size_t(out->width) * out->height * out->components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        out->pixels.data() + size_t(cinfo.output_scanline) * out->width * out->components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  out->warnings = err.pub.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  DecodedJpeg result = std::move(*out);
  delete out;
  return result;
}

// Encodes the pixels in memory as a JPEG at quality 90, with every component sampled 1 x 1, and
// returns them decoded again at the same size. This gives the pixels that an encoding of that kind
// would produce.
std::vector<uint8_t> JpegRoundTrip(const std::vector<uint8_t>& pixels, int width, int height,
                                   int components) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    for (int k = 0; k < c.num_components; ++k) {
      c.comp_info[k].h_samp_factor = 1;
      c.comp_info[k].v_samp_factor = 1;
    }
    jpeg_set_quality(&c, 90, TRUE);
    for (int k = 0; k < c.num_components; ++k) {
      c.comp_info[k].h_samp_factor = 1;
      c.comp_info[k].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row =
          const_cast<JSAMPROW>(pixels.data()) + size_t(c.next_scanline) * width * components;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }
  std::vector<uint8_t> out(size_t(width) * height * components);
  jpeg_decompress_struct d{};
  jpeg_error_mgr e{};
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, buffer, size);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + size_t(d.output_scanline) * width * components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(buffer);
  return out;
}

#ifndef _WIN32
// Runs argv[0], a path that is not searched on PATH. Its standard output goes to stdoutPath or is
// discarded, and it is killed after timeoutSeconds. started stays false if the stderr file or fork
// fails.
ChildResult RunChild(const std::vector<std::string>& argv, int timeoutSeconds,
                     const std::string& stdoutPath) {
  ChildResult result;
  char errTemplate[] = "/tmp/p2j-stderr.XXXXXX";
  const int errFd = mkstemp(errTemplate);
  if (errFd < 0) return result;
  // Unlinked at once, the file disappears when the descriptor closes; a file rather than a pipe
  // lets the child write any amount of error text while the parent only waits.
  unlink(errTemplate);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(errFd);
    return result;
  }
  if (pid == 0) {
    const int outFd = stdoutPath.empty()
                          ? open("/dev/null", O_WRONLY)
                          : open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd >= 0) dup2(outFd, 1);
    dup2(errFd, 2);
    // If execv fails, the child exits with 127; _exit skips the exit handlers and the stdio
    // buffers the child inherited from the test process.
    execv(args[0], args.data());
    _exit(127);
  }
  result.started = true;
  // Wait for the exit, or the deadline, on a pidfd: no polling loop.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd >= 0) {
    pollfd p{pidFd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutSeconds * 1000);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      result.timedOut = true;
      // The killed child is still reaped below and is reported as signaled with SIGKILL.
      kill(pid, SIGKILL);
    }
    close(pidFd);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // ru_maxrss is the child's peak resident size, which Linux reports in kilobytes.
  result.maxRssKiB = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  std::string text;
  char buf[4096];
  // The child's writes moved the shared file offset to the end, so reading starts again from the
  // beginning.
  lseek(errFd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(errFd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(errFd);
  result.stderrText = text;
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // Uses TMPDIR when it is set and not empty, else /tmp; mkdtemp replaces the XXXXXX. On failure
  // path_ stays empty, and the destructor then removes nothing.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/p2j-test.XXXXXX";
  if (mkdtemp(tmpl.data())) path_ = tmpl;
}

#endif  // _WIN32

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list; the names are sorted so tests can compare
  // them directly.
  for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ConverterPath() {
  return PAGE2JPEG_PROGRAM;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    ec);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::optional<Ppm> ReadPpm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Ppm p;
  f >> magic >> p.width >> p.height >> maxValue;
  // Only binary P6 with a maximum of 255 and a positive size is accepted; the single byte after
  // the maximum is skipped before the pixel data.
  if (!f || magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
  f.get();
  p.rgb.resize(size_t(p.width) * p.height * 3);
  f.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  if (!f) return std::nullopt;
  return p;
}

// Writes a side x side bilevel page compressed with CCITT Group 4, where 1 bits are black. Rows 0
// to 2 of every thousand are all black, and pixel y of row y is black, drawing a diagonal.
bool WriteHugeFaxPage(const std::string& path, uint32_t side, uint16_t orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);  // one strip, as scanners write them
  std::vector<uint8_t> row((side + 7) / 8);
  bool ok = true;
  for (uint32_t y = 0; y < side && ok; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y % 1000 < 3) std::fill(row.begin(), row.end(), 0xff);           // a horizontal rule
    // Bit y of the row: y = 9 sets byte 1, mask 0x40. Since y/8 always stays below (side + 7)/8,
    // the modulo never wraps on this square page.
    row[(y / 8) % row.size()] |= static_cast<uint8_t>(0x80 >> (y % 8));  // a diagonal
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SpoilLastStrip(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  uint64_t* offsets = nullptr;
  const uint32_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  // For a tiled file the count comes from the tiles. The offsets array belongs to the TIFF handle,
  // so the last offset is copied before TIFFClose.
  const bool found = TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) && count > 0;
  const uint64_t last = found ? offsets[count - 1] : 0;
  TIFFClose(t);
  if (!found) return false;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Overwrites the first six bytes of that strip's data in place; the file's size and its
  // directory stay unchanged.
  f.seekp(static_cast<std::streamoff>(last));
  const char junk[6] = {'\x12', '\x34', '\x56', '\x78', '\x9a', '\xbc'};
  f.write(junk, sizeof junk);
  return static_cast<bool>(f);
}

}  // namespace pelloran::page2jpeg::testing
