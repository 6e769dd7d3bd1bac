/*
 * Decodes pages through libtiff's RGBA interface, one band of rows at a time. The constructor
 * sizes the band to whole strips or tiles that fit half the budget and allocates its raster.
 * NextRow decodes a new band whenever the next row reaches the band's end, then turns each packed
 * pixel into the page's components, with alpha kept or composited over white. SkipRows moves
 * within the band, or past it, so that the next band starts at the row wanted. The TIFFRGBAImage
 * begun in the constructor is ended in the destructor.
 */
#include "tiffread/rgba_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tiffread/pixel_models.h"

namespace pelloran::tiffread {
namespace {

// libtiff's RGBA interface, a band of rows at a time: old-style JPEG, YCbCr without JPEG
// compression, CIE Lab and the other cases the direct readers do not handle.
class RgbaReader final : public PageReader {
 public:
  RgbaReader(TIFF* tif, uint64_t budget, const PageInfo& info) {
    info_ = info;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) throw ConvertError(message);
    if (!TIFFRGBAImageBegin(&image_, tif, 1, message)) throw ConvertError(message);
    begun_ = true;
    image_.req_orientation = image_.orientation;  // rows as stored; orientation is ours

    uint32_t natural = 0;
    if (TIFFIsTiled(tif)) {
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &natural);
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &natural);
    }
    // A zero (tag absent) becomes 1, and a strip or tile taller than the page counts as the page
    // height.
    natural = std::clamp<uint32_t>(natural, 1, info.height);
    const uint64_t rowBytes = CheckedMul(info.width, 4);
    // This is how many rows of 32-bit pixels fit half the budget. The band is whole strips or
    // tiles when one fits, otherwise rounded down to a multiple of 16 rows. Example: budget 64 MiB
    // and width 4000 give rowBytes 16000 and fit 2097, so 8-row strips make a 2096-row band, and
    // 4096-row strips give 2097 / 16 * 16 = 2096 too.
    const uint64_t fit = std::max<uint64_t>(1, (budget / 2) / rowBytes);
    uint64_t band;
    if (natural <= fit) {
      band = (fit / natural) * natural;
    } else {
      band = fit >= 16 ? fit / 16 * 16 : fit;
    }
    bandRows_ = static_cast<uint32_t>(std::min<uint64_t>(band, info.height));
    raster_.resize(static_cast<size_t>(CheckedMul(rowBytes / 4, bandRows_)));
    out_.resize(size_t{info.width} * info.RowComponents());
    // libtiff decodes a whole strip or tile (every plane) into its own buffer first.
    const uint64_t chunk = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    bufferBytes_ = CheckedMul(rowBytes, bandRows_) + CheckedMul(chunk, info.components + 1);
  }

  ~RgbaReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  // libtiff's RGBA interface begins its band at any row.
  void SkipRows(uint32_t rows) override {
    const uint32_t target =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{row_} + rows, info_.height));
    // A target inside the current band only moves row_. A target at or past bandEnd_ also moves
    // bandEnd_ there, so NextRow's row_ == bandEnd_ test starts the next band at the target
    // instead of decoding the rows skipped.
    if (target >= bandEnd_) {
      row_ = bandEnd_ = target;
    } else {
      row_ = target;
    }
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    // The raster holds no more rows once row_ reaches bandEnd_; this also holds on the first call,
    // when both are 0. The last band may be shorter: height 5000 with 2096-row bands decodes 2096,
    // 2096, then 808 rows.
    if (row_ == bandEnd_) {
      const uint32_t rows = std::min(bandRows_, info_.height - row_);
      image_.row_offset = static_cast<int>(row_);
      image_.col_offset = 0;
      if (!TIFFRGBAImageGet(&image_, raster_.data(), info_.width, rows)) {
        throw ConvertError("cannot decode rows " + std::to_string(row_));
      }
      bandStart_ = row_;
      bandEnd_ = row_ + rows;
    }
    // raster_ holds rows bandStart_ to bandEnd_ - 1, width pixels each, in the order the file
    // stores them.
    const uint32_t* px = raster_.data() + size_t{row_ - bandStart_} * info_.width;
    uint8_t* out = out_.data();
    if (info_.alpha) {  // kept: libtiff's colours are premultiplied, that is associated alpha
      for (uint32_t x = 0; x < info_.width; ++x) {
        const uint32_t p = px[x];
        *out++ = static_cast<uint8_t>(TIFFGetR(p));
        // Only one or three colour components are written: grey from R alone, or R, G and B, each
        // followed by alpha.
        if (info_.components == 3) {
          *out++ = static_cast<uint8_t>(TIFFGetG(p));
          *out++ = static_cast<uint8_t>(TIFFGetB(p));
        }
        *out++ = static_cast<uint8_t>(TIFFGetA(p));
      }
      ++row_;
      return out_.data();
    }
    // Without kept alpha, each colour is composited over white, and grey pages take R alone.
    for (uint32_t x = 0; x < info_.width; ++x) {
      const uint32_t p = px[x];
      const int a = static_cast<int>(TIFFGetA(p));  // colours are premultiplied
      if (info_.components == 1) {
        *out++ = OverWhite<AlphaKind::kAssociated>(TIFFGetR(p), a);
      } else {
        *out++ = OverWhite<AlphaKind::kAssociated>(TIFFGetR(p), a);
        *out++ = OverWhite<AlphaKind::kAssociated>(TIFFGetG(p), a);
        *out++ = OverWhite<AlphaKind::kAssociated>(TIFFGetB(p), a);
      }
    }
    ++row_;
    return out_.data();
  }

 private:
  TIFFRGBAImage image_{};
  bool begun_ = false;
  uint32_t bandRows_ = 1;
  uint32_t row_ = 0;
  uint32_t bandStart_ = 0;
  uint32_t bandEnd_ = 0;
  std::vector<uint32_t> raster_;
  std::vector<uint8_t> out_;
};

}  // namespace

std::unique_ptr<PageReader> OpenRgbaReader(TIFF* tif, uint64_t budget, const PageInfo& info) {
  return std::make_unique<RgbaReader>(tif, budget, info);
}

}  // namespace pelloran::tiffread
