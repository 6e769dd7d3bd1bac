#include "tiffread/page_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tiffread/pixel_converter.h"
#include "tiffread/pixel_models.h"
#include "tiffread/rgba_reader.h"
#include "tiffread/sample_reader.h"

namespace pelloran::tiffread {
namespace {

void ReadResolution(TIFF* tif, PageInfo& info) {
  float x = 0, y = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1) return;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1) y = x;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  if (unit == RESUNIT_INCH) {
    info.densityUnit = 1;
  } else if (unit == RESUNIT_CENTIMETER) {
    info.densityUnit = 2;
  } else {
    return;
  }
  info.xResolution = x;
  info.yResolution = y;
}

// The page's profile goes into the JPEG when it describes the pixels as written: a gray
// profile for gray, an RGB one for RGB, palette and YCbCr. CMYK and Lab pages are written in
// sRGB (a CMYK profile is used on the way, see CmykModel), which needs no profile.
void ReadIccProfile(TIFF* tif, uint16_t photometric, PageInfo& info) {
  if (photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_CIELAB ||
      photometric == PHOTOMETRIC_ICCLAB || photometric == PHOTOMETRIC_ITULAB) {
    return;
  }
  uint32_t size = 0;
  void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) != 1 || !data || size < 128) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::string space(reinterpret_cast<const char*>(bytes + 16), 4);
  const bool matches =
      (info.components == 1 && space == "GRAY") || (info.components == 3 && space == "RGB ");
  if (matches) info.iccProfile.assign(bytes, bytes + size);
}

// The extra samples after the colour samples, as the ExtraSamples tag has them.
struct ExtraSamples {
  uint16_t count = 0;
  const uint16_t* kinds = nullptr;
  // Whether the file has the tag itself: libtiff calls samples beyond the colour model's
  // "unspecified" extra samples when the tag is missing.
  bool tagged = false;
};

ExtraSamples ReadExtraSamples(TIFF* tif, uint16_t spp) {
  ExtraSamples extra;
  uint16_t* kinds = nullptr;
  extra.tagged = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra.count, &kinds) == 1;
  if (!extra.tagged) TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra.count, &kinds);
  extra.kinds = kinds;
  if (extra.count >= spp) extra.count = 0;
  return extra;
}

bool IsAlpha(uint16_t kind) {
  return kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA;
}

// The size, checked against what a JPEG can hold.
void ReadSize(TIFF* tif, PageInfo& info) {
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height) != 1) {
    throw ConvertError("image size missing");
  }
  if (info.width == 0 || info.height == 0) throw ConvertError("image has no pixels");
  if (info.width > kMaxJpegSide || info.height > kMaxJpegSide) {
    throw ConvertError("image is " + std::to_string(info.width) + "x" +
                       std::to_string(info.height) + " pixels, larger than JPEG allows (" +
                       std::to_string(kMaxJpegSide) + ")");
  }
}

// Sample layouts the unpacker reads: unsigned, signed or void integers of 1 to 16, 24 or
// 32 bits, floats of 16, 32 or 64 bits; stored values (palette, Lab) of at most 16 bits.
void CheckSampleLayout(const StoredSamples& stored, const PixelFormat& format) {
  const uint16_t bps = stored.bitsPerSample, sampleFormat = stored.sampleFormat;
  const bool floatOk = sampleFormat == SAMPLEFORMAT_IEEEFP && (bps == 16 || bps == 32 || bps == 64);
  const bool intOk = (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_INT ||
                      sampleFormat == SAMPLEFORMAT_VOID) &&
                     ((bps >= 1 && bps <= 16) || bps == 24 || bps == 32);
  if (!floatOk && !intOk) {
    throw ConvertError("unsupported sample layout: " + std::to_string(bps) + " bits, format " +
                       std::to_string(sampleFormat));
  }
  if (format.rawValues && (sampleFormat == SAMPLEFORMAT_IEEEFP || bps > 16)) {
    throw ConvertError("unsupported palette depth");
  }
}

}  // namespace

std::unique_ptr<PageReader> OpenPageReader(TIFF* tif, uint64_t budget, bool keepAlpha) {
  PageInfo info;
  ReadSize(tif, info);
  StoredSamples stored;
  uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &stored.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &stored.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &stored.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &stored.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &stored.photometric) != 1) {
    throw ConvertError("photometric interpretation missing");
  }
  info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  const int spp = stored.samplesPerPixel;
  if (spp < 1 || spp > 64)
    throw ConvertError("unsupported samples per pixel: " + std::to_string(spp));
  if (!TIFFIsCODECConfigured(stored.compression)) {
    throw ConvertError("compression " + std::to_string(stored.compression) + " is not supported");
  }
  const ExtraSamples extra = ReadExtraSamples(tif, stored.samplesPerPixel);
  int colourSamples = spp - extra.count;
  if (stored.photometric == PHOTOMETRIC_SEPARATED) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &stored.inkSet);
  }

  PixelFormat format = PickPixelFormat(stored);
  if (format.jpegToRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  const int needed = format.colourSamples;
  // One sample more than the colour model needs and no ExtraSamples tag to say what it is:
  // the writer meant alpha (unassociated), as other readers take it too.
  const bool implicitAlpha = !extra.tagged && spp == needed + 1 && !format.viaRgba;
  if (implicitAlpha) colourSamples = needed;
  if (format.exactSamples && colourSamples != needed) format.viaRgba = true;

  info.components = format.components;
  ReadResolution(tif, info);
  ReadIccProfile(tif, stored.photometric, info);

  if (format.viaRgba) {
    // libtiff's RGBA interface takes a first extra sample marked alpha as alpha.
    if (keepAlpha && extra.count > 0 && extra.kinds && IsAlpha(extra.kinds[0])) {
      info.alpha = EXTRASAMPLE_ASSOCALPHA;
    }
    return OpenRgbaReader(tif, budget, info);
  }

  if (spp < needed) throw ConvertError("too few samples per pixel for the colour model");
  CheckSampleLayout(stored, format);
  // Alpha is the first extra sample after the colour samples, when it says so.
  AlphaKind alpha = AlphaKind::kNone;
  const int alphaIndex = std::max(needed, colourSamples);
  if (implicitAlpha) {
    alpha = AlphaKind::kUnassociated;
  } else if (extra.count > 0 && extra.kinds && alphaIndex < spp) {
    const uint16_t kind =
        extra.kinds[alphaIndex - colourSamples >= 0 ? alphaIndex - colourSamples : 0];
    if (kind == EXTRASAMPLE_ASSOCALPHA) alpha = AlphaKind::kAssociated;
    if (kind == EXTRASAMPLE_UNASSALPHA) alpha = AlphaKind::kUnassociated;
  }
  if (keepAlpha && alpha != AlphaKind::kNone) {
    info.alpha = alpha == AlphaKind::kAssociated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
  }
  const int bps = stored.bitsPerSample;
  const int sampleFormat =
      stored.sampleFormat == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : stored.sampleFormat;
  PixelConverter converter(tif, format, bps, sampleFormat, spp, alpha, alphaIndex, keepAlpha);
  info.bilevel = converter.BilevelOutput();
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;

  SampleSource source{tif, std::move(converter), spp, separate, bps, budget, info};
  return TIFFIsTiled(tif) ? OpenTileReader(std::move(source)) : OpenStripReader(std::move(source));
}

}  // namespace pelloran::tiffread
