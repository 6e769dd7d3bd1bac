/*
 * Makes and reads test pictures: multi-page RGB TIFFs through libtiff, the size and average colour
 * of a JPEG through libjpeg, and one-colour PNG bytes through Qt. Each TIFF page is filled with
 * the single colour PageColour gives its index, so pages can be matched after conversion by
 * reading the JPEG averages back.
 */
#include "support/tiff_maker.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace pelloran::testing {

void PageColour(int page, int rgb[3]) {
  // Page 0 gives (30, 200, 90) and page 1 gives (127, 253, 241); each channel wraps modulo 256.
  rgb[0] = (page * 97 + 30) % 256;
  rgb[1] = (page * 53 + 200) % 256;
  rgb[2] = (page * 151 + 90) % 256;
}

bool WriteTestTiff(const QString& path, int pages, int width, int height) {
  return WriteTestTiffPages(path,
                            std::vector<PageSize>(static_cast<size_t>(pages), {width, height}));
}

bool WriteTestTiffPages(const QString& path, const std::vector<PageSize>& sizes) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  int pages = static_cast<int>(sizes.size());
  for (int p = 0; p < pages; ++p) {
    auto [width, height] = sizes[static_cast<size_t>(p)];
    // A single row buffer serves every scanline of the page, because all rows share one colour.
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    int rgb[3];
    PageColour(p, rgb);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    // The page tags are written only for files of more than one page.
    if (pages > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    }
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        row[static_cast<size_t>(x) * 3 + c] = static_cast<unsigned char>(rgb[c]);
    for (int y = 0; y < height; ++y) {
      // A negative result means libtiff failed the write; the file is closed before returning
      // false.
      if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
        TIFFClose(tif);
        return false;
      }
    }
    // Closes the current page's directory; the next TIFFSetField calls start a new one.
    if (!TIFFWriteDirectory(tif)) {
      TIFFClose(tif);
      return false;
    }
  }
  TIFFClose(tif);
  return true;
}

namespace {

// A broken JPEG must fail the check, not end the test program.
struct JumpingErrors {
  // The manager must be the first member, so the pointer libjpeg keeps in cinfo->err can be cast
  // back to the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr cinfo) {
  // Returns to the setjmp in ReadJpegSummary instead of letting libjpeg end the process.
  std::longjmp(reinterpret_cast<JumpingErrors*>(cinfo->err)->jump, 1);
}

}  // namespace

bool ReadJpegSummary(const QString& path, int& width, int& height, double rgb[3]) {
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  JumpingErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JumpOnError;
  // Drops libjpeg's warning and error text.
  errors.mgr.output_message = [](j_common_ptr) {};
  std::vector<unsigned char> line;
  // A nonzero return means a libjpeg error jumped back here; the decoder and file are released
  // before returning false.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Asks for RGB output, so every pixel has three samples even when the source is grey.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  line.resize(static_cast<size_t>(width) * 3);
  double sum[3] = {0, 0, 0};
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {line.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += line[static_cast<size_t>(x) * 3 + c];
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  double n = static_cast<double>(width) * height;
  // For a picture with no pixels, all three averages are 0 instead of a division by zero.
  for (int c = 0; c < 3; ++c) rgb[c] = n > 0 ? sum[c] / n : 0;
  return true;
}

QByteArray PngPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The PNG encoder writes into bytes through the buffer.
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace pelloran::testing
