/*
 * Builds the PixelFormat for each photometric interpretation and holds the colour arithmetic the
 * models call. FormatOf takes a model class and fills in its three row functions, one per
 * AlphaKind, plus its per-sample map when the model has one. The per-interpretation functions then
 * set the flags for raw values, exact sample counts, JPEG-to-RGB and decoding through libtiff's
 * RGBA interface. PickPixelFormat dispatches on the photometric tag, then forces RGBA for
 * old-style JPEG.
 */
#include "tiffread/pixel_models.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>

#include "tiffread/samples.h"

namespace pelloran::tiffread {
namespace {

// The format of a model class: its row function for every kind of alpha.
template <typename Model>
PixelFormat FormatOf(PixelModel model, int colourSamples, int components) {
  PixelFormat format;
  format.model = model;
  format.colourSamples = colourSamples;
  format.components = components;
  format.viaRgba = false;
  format.rows[static_cast<int>(AlphaKind::kNone)] = &Model::template Row<AlphaKind::kNone>;
  format.rows[static_cast<int>(AlphaKind::kAssociated)] =
      &Model::template Row<AlphaKind::kAssociated>;
  format.rows[static_cast<int>(AlphaKind::kUnassociated)] =
      &Model::template Row<AlphaKind::kUnassociated>;
  // Only PerSampleModel types declare PerSample. Palette, CMYK and Lab formats keep a null
  // perSample, so PixelConverter builds no table for them.
  if constexpr (requires { Model::PerSample(uint8_t{0}); }) format.perSample = &Model::PerSample;
  return format;
}

}  // namespace

std::vector<uint8_t> PaletteTable(const uint16_t* red, const uint16_t* green, const uint16_t* blue,
                                  uint32_t count) {
  // The whole map is scanned first: one entry above 255 means every entry is scaled from 16 bits.
  // Entries are copied as they are only when all of them fit in a byte.
  bool eightBit = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  }
  std::vector<uint8_t> table(size_t{count} * 3);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t c[3] = {red[i], green[i], blue[i]};
    for (int k = 0; k < 3; ++k) {
      table[i * 3 + k] = eightBit ? static_cast<uint8_t>(c[k]) : ScaleTo8(c[k], 65535);
    }
  }
  return table;
}

void LabToSrgb(double l, double a, double b, uint8_t rgb[3]) {
  const double fy = (l + 16) / 116;
  const double fx = fy + a / 500;
  const double fz = fy - b / 200;
  auto inv = [](double t) {
    constexpr double d = 6.0 / 29;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29);
  };
  const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
  const double lin[3] = {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                         -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                         0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
  for (int k = 0; k < 3; ++k) {
    const double c = std::clamp(lin[k], 0.0, 1.0);
    // Clamped to the gamut, then encoded with the sRGB curve: linear below 0.0031308, power 1/2.4
    // above.
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    rgb[k] = static_cast<uint8_t>(std::lround(e * 255));
  }
}

void CieLabValues(const uint16_t* v, int bitsPerSample, double lab[3]) {
  const bool eight = bitsPerSample == 8;
  lab[0] = v[0] * 100.0 / (eight ? 255.0 : 65535.0);
  if (eight) {
    // 8-bit CIELab a* and b* are signed bytes, so a stored 200 reads as -56.
    lab[1] = static_cast<int8_t>(v[1]);
    lab[2] = static_cast<int8_t>(v[2]);
  } else {
    // 16-bit a* and b* are signed in 1/256 steps: stored 0xFF00 is -256, which gives -1.0.
    lab[1] = static_cast<int16_t>(v[1]) / 256.0;
    lab[2] = static_cast<int16_t>(v[2]) / 256.0;
  }
}

void IccLabValues(const uint16_t* v, int bitsPerSample, double lab[3]) {
  const bool eight = bitsPerSample == 8;
  lab[0] = v[0] * 100.0 / (eight ? 255.0 : 65535.0);
  // ICCLab stores a* and b* offset by half the range: 8-bit 128 or 16-bit 32768 is 0. 16-bit
  // values then step by 1/256.
  lab[1] = (v[1] - (eight ? 128.0 : 32768.0)) * (eight ? 1.0 : 1.0 / 256);
  lab[2] = (v[2] - (eight ? 128.0 : 32768.0)) * (eight ? 1.0 : 1.0 / 256);
}

PixelFormat GrayFormat() {
  return FormatOf<GrayModel>(PixelModel::kGray, 1, 1);
}

PixelFormat MinIsWhiteFormat() {
  return FormatOf<MinIsWhiteModel>(PixelModel::kMinIsWhite, 1, 1);
}

PixelFormat PaletteFormat() {
  PixelFormat format = FormatOf<PaletteModel>(PixelModel::kPalette, 1, 3);
  // Palette indices are looked up from the stored values, not from samples scaled to 8 bits.
  format.rawValues = true;
  return format;
}

PixelFormat RgbFormat() {
  return FormatOf<RgbModel>(PixelModel::kRgb, 3, 3);
}

PixelFormat SeparatedFormat(const StoredSamples& stored) {
  PixelFormat format = FormatOf<CmykModel>(PixelModel::kCmyk, 4, 3);
  format.exactSamples = true;
  // Only the CMYK ink set goes through the model; every other ink set is decoded by the RGBA
  // interface.
  format.viaRgba = stored.inkSet != INKSET_CMYK;
  return format;
}

PixelFormat LabFormat(const StoredSamples& stored) {
  PixelFormat format = stored.photometric == PHOTOMETRIC_CIELAB
                           ? FormatOf<CieLabModel>(PixelModel::kCieLab, 3, 3)
                           : FormatOf<IccLabModel>(PixelModel::kIccLab, 3, 3);
  format.rawValues = true;
  // The Lab models read only 8- or 16-bit integer samples; other depths and float samples go
  // through RGBA.
  format.viaRgba = (stored.bitsPerSample != 8 && stored.bitsPerSample != 16) ||
                   stored.sampleFormat == SAMPLEFORMAT_IEEEFP;
  return format;
}

PixelFormat YCbCrFormat(const StoredSamples& stored) {
  // Only 8-bit, three-sample YCbCr in JPEG has the codec convert to RGB; every other YCbCr page
  // goes through RGBA.
  if (stored.compression == COMPRESSION_JPEG && stored.bitsPerSample == 8 &&
      stored.samplesPerPixel == 3) {
    PixelFormat format = RgbFormat();
    format.jpegToRgb = true;
    return format;
  }
  return RgbaFormat();
}

PixelFormat RgbaFormat() {
  // The default format is model kRgba with viaRgba set and no row functions.
  return PixelFormat{};
}

PixelFormat PickPixelFormat(const StoredSamples& stored) {
  PixelFormat format;
  switch (stored.photometric) {
    case PHOTOMETRIC_MINISBLACK:
      format = GrayFormat();
      break;
    case PHOTOMETRIC_MINISWHITE:
      format = MinIsWhiteFormat();
      break;
    case PHOTOMETRIC_PALETTE:
      format = PaletteFormat();
      break;
    case PHOTOMETRIC_RGB:
      format = RgbFormat();
      break;
    case PHOTOMETRIC_SEPARATED:
      format = SeparatedFormat(stored);
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      format = LabFormat(stored);
      break;
    case PHOTOMETRIC_YCBCR:
      format = YCbCrFormat(stored);
      break;
    default:
      format = RgbaFormat();
      break;
  }
  // Old-style JPEG: only libtiff's RGBA interface reads it, whatever the colour model.
  if (stored.compression == COMPRESSION_OJPEG) {
    format.viaRgba = true;
    // Cleared so that old-style JPEG YCbCr never asks the JPEG codec for RGB.
    format.jpegToRgb = false;
  }
  return format;
}

}  // namespace pelloran::tiffread
