// inprocess_loop [--rgba] OUTDIR FILE...
// The baseline of the conversion benchmark: one process, plain libtiff and libjpeg(-turbo).
// For every page of every file: decode, encode a baseline JPEG at quality 90 with the
// converter's settings (4:4:4 for colour, one gray channel for bilevel and gray pages), write
// OUTDIR/<base>_<n>.jpg, where <base> is the file name without its last extension and n counts
// from 1.
// --rgba decodes every page through TIFFReadRGBAImageOriented instead (the simplest loop
// libtiff offers, and a slower one).
// Prints "N pages written" and the elapsed time; exits 1 when a file could not be read.
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <tiffio.h>

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(err->jump, 1);
}

// Rows of a page as 8-bit gray or RGB, top to bottom.
class Page {
 public:
  uint32_t width = 0, height = 0;
  int components = 3;
  std::vector<uint8_t> pixels;  // height rows of width * components bytes
};

// Decodes the current directory. Contiguous 8-bit gray/RGB and bilevel pages go through
// scanlines (JPEG-in-TIFF decoded straight to RGB); anything else through the RGBA interface.
bool decode(TIFF* tif, Page& page, bool rgbaOnly) {
  uint16_t bits = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG,
           compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  const uint32_t w = page.width, h = page.height;
  if (w == 0 || h == 0) return false;

  const bool gray =
      spp == 1 && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  const bool scanlines = !rgbaOnly && orientation == ORIENTATION_TOPLEFT &&
                         planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif) &&
                         ((gray && (bits == 1 || bits == 8)) ||
                          (spp == 3 && bits == 8 &&
                           (photometric == PHOTOMETRIC_RGB || (photometric == PHOTOMETRIC_YCBCR &&
                                                               compression == COMPRESSION_JPEG))));
  if (scanlines) {
    if (photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    page.components = gray ? 1 : 3;
    page.pixels.resize(static_cast<size_t>(w) * h * page.components);
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(tif)));
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    uint8_t expand[256][8];
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) expand[b][k] = (((b >> (7 - k)) & 1) != 0) != invert ? 255 : 0;
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
      uint8_t* out = &page.pixels[static_cast<size_t>(y) * w * page.components];
      if (bits == 1) {
        // A byte of eight pixels at a time through a table.
        uint32_t x = 0;
        for (size_t i = 0; x + 8 <= w; ++i, x += 8) std::memcpy(out + x, expand[line[i]], 8);
        for (; x < w; ++x) {
          const bool set = (line[x >> 3] >> (7 - (x & 7))) & 1;
          out[x] = (set != invert) ? 255 : 0;
        }
      } else if (gray && invert) {
        for (uint32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(255 - line[x]);
      } else {
        std::memcpy(out, line.data(), static_cast<size_t>(w) * page.components);
      }
    }
    return true;
  }

  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
  page.components = gray ? 1 : 3;
  page.pixels.resize(static_cast<size_t>(w) * h * page.components);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    if (gray) {
      page.pixels[i] = static_cast<uint8_t>(TIFFGetR(p));
    } else {
      page.pixels[i * 3] = static_cast<uint8_t>(TIFFGetR(p));
      page.pixels[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(p));
      page.pixels[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(p));
    }
  }
  return true;
}

bool encode(const Page& page, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = page.width;
  cinfo.image_height = page.height;
  cinfo.input_components = page.components;
  cinfo.in_color_space = page.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // As the converter writes colour: no chroma subsampling (4:4:4).
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(page.width) * page.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&page.pixels[cinfo.next_scanline * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  const bool rgbaOnly = argc > 1 && std::strcmp(argv[1], "--rgba") == 0;
  if (rgbaOnly) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: inprocess_loop [--rgba] OUTDIR FILE...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  TIFFSetWarningHandler(nullptr);
  const std::string out = argv[1];
  int written = 0, status = 0;
  Page page;
  for (int i = 2; i < argc; ++i) {
    TIFF* tif = TIFFOpen(argv[i], "r");
    if (!tif) {
      std::fprintf(stderr, "inprocess_loop: cannot open %s\n", argv[i]);
      status = 1;
      continue;
    }
    const std::string base = out + "/" + baseName(argv[i]);
    int n = 0;
    do {
      if (!decode(tif, page, rgbaOnly)) {
        std::fprintf(stderr, "inprocess_loop: %s: page %d cannot be read\n", argv[i], n + 1);
        status = 1;
        continue;
      }
      if (!encode(page, base + "_" + std::to_string(++n) + ".jpg")) {
        std::fprintf(stderr, "inprocess_loop: %s: page %d cannot be written\n", argv[i], n);
        status = 1;
        continue;
      }
      ++written;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d pages written\n%.3f s elapsed\n", written, seconds);
  return status;
}
