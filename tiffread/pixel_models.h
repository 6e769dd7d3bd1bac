// The pixel models: how the stored colour samples of one pixel become 8-bit gray or RGB.
//
// Each model is a small class with one row function, `Row<A>`, that turns a row of unpacked
// samples (samples.h) into output pixels, compositing alpha of kind A over white. Which model
// a page takes, and whether libtiff's RGBA interface decodes it instead, is decided in one
// place: PickPixelFormat.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tiffread/colour_profile.h"

namespace pelloran::tiffread {

// How a pixel's alpha sample (when it has one) relates to its colour.
enum class AlphaKind { kNone, kAssociated, kUnassociated };

// Alpha over white: the colour value `c` with alpha `a` (0..255) as it looks on white paper.
// Associated (premultiplied) colour gets the white that shows through added; unassociated
// colour is blended with white, rounded.
template <AlphaKind A>
inline uint8_t OverWhite(int c, int a) {
  if constexpr (A == AlphaKind::kAssociated)
    return static_cast<uint8_t>(std::min(255, c + 255 - a));
  if constexpr (A == AlphaKind::kUnassociated)
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
  return static_cast<uint8_t>(c);
}

// One row of unpacked samples, what a model's row function reads.
struct UnpackedRow {
  const uint8_t* samples = nullptr;  // every sample scaled to 8 bits, `spp` per pixel
  const uint16_t* raw = nullptr;     // the stored values (palette and Lab models only)
  uint32_t count = 0;                // pixels
  int spp = 1;                       // samples per pixel, colour and extra
  int alphaIndex = 0;                // the alpha sample of a pixel, when there is alpha
};

// What a model needs besides the samples: the colour map as 8-bit RGB triples (palette),
// the stored sample depth (Lab), the page's own CMYK profile (CMYK, when it has one).
struct ModelTables {
  std::vector<uint8_t> palette;
  int bitsPerSample = 8;
  std::shared_ptr<const CmykToSrgb> cmykProfile;
};

// A TIFF colour map of `count` entries as 8-bit RGB triples: 16-bit entries scaled by 1/257
// with rounding, unless every entry is below 256 (a map written with 8-bit values).
std::vector<uint8_t> PaletteTable(const uint16_t* red, const uint16_t* green, const uint16_t* blue,
                                  uint32_t count);

// CMYK without a profile: R = (255 - C)(255 - K) / 255, rounded; likewise G and B.
inline void CmykToRgb(int c, int m, int y, int k, uint8_t rgb[3]) {
  const int white = 255 - k;
  rgb[0] = static_cast<uint8_t>(((255 - c) * white + 127) / 255);
  rgb[1] = static_cast<uint8_t>(((255 - m) * white + 127) / 255);
  rgb[2] = static_cast<uint8_t>(((255 - y) * white + 127) / 255);
}

// CIE L*a*b* (L* 0..100) to sRGB, D65 reference white, clipped to the sRGB gamut.
void LabToSrgb(double l, double a, double b, uint8_t rgb[3]);

// Stored Lab samples (8 or 16 bits) to L*, a*, b*: CIELab has signed a* and b*, ICCLab
// stores them offset by half the range.
void CieLabValues(const uint16_t* v, int bitsPerSample, double lab[3]);
void IccLabValues(const uint16_t* v, int bitsPerSample, double lab[3]);

// The alpha of pixel x of a row (255 without alpha).
template <AlphaKind A>
inline int AlphaAt(const UnpackedRow& row, uint32_t x) {
  if constexpr (A == AlphaKind::kNone) return 255;
  return row.samples[size_t{x} * row.spp + row.alphaIndex];
}

// An RGB pixel over white, written at `out`; returns the position after it.
template <AlphaKind A>
inline uint8_t* PutOverWhite(const uint8_t rgb[3], int a, uint8_t* out) {
  out[0] = OverWhite<A>(rgb[0], a);
  out[1] = OverWhite<A>(rgb[1], a);
  out[2] = OverWhite<A>(rgb[2], a);
  return out + 3;
}

inline uint8_t AsStored(uint8_t v) {
  return v;
}
inline uint8_t Inverted(uint8_t v) {
  return static_cast<uint8_t>(255 - v);
}

// Models whose every output byte is one colour sample through `Map`.
template <int kColours, uint8_t (*Map)(uint8_t)>
struct PerSampleModel {
  static uint8_t PerSample(uint8_t v) { return Map(v); }
  template <AlphaKind A>
  static void Row(const UnpackedRow& row, const ModelTables&, uint8_t* out) {
    const uint8_t* in = row.samples;
    for (uint32_t x = 0; x < row.count; ++x, in += row.spp) {
      const int a = AlphaAt<A>(row, x);
      for (int k = 0; k < kColours; ++k) *out++ = OverWhite<A>(Map(in[k]), a);
    }
  }
};
// MinIsBlack: one gray sample. Bilevel pages are gray with one bit per sample.
using GrayModel = PerSampleModel<1, AsStored>;
// MinIsWhite: one gray sample, 0 is white (fax pages).
using MinIsWhiteModel = PerSampleModel<1, Inverted>;
// Red, green, blue samples.
using RgbModel = PerSampleModel<3, AsStored>;

// An index into the colour map (ModelTables::palette), with its alpha when it has one.
struct PaletteModel {
  template <AlphaKind A>
  static void Row(const UnpackedRow& row, const ModelTables& tables, uint8_t* out) {
    for (uint32_t x = 0; x < row.count; ++x) {
      const size_t index = row.raw[size_t{x} * row.spp];
      out = PutOverWhite<A>(&tables.palette[index * 3], AlphaAt<A>(row, x), out);
    }
  }
};

// Cyan, magenta, yellow, black inks (InkSet CMYK): through the page's ICC profile when it
// has a usable one, else the plain formula. Alpha is composited after the colour.
struct CmykModel {
  template <AlphaKind A>
  static void Row(const UnpackedRow& row, const ModelTables& tables, uint8_t* out) {
    if (tables.cmykProfile) {
      ProfiledRow<A>(row, *tables.cmykProfile, out);
      return;
    }
    const uint8_t* in = row.samples;
    for (uint32_t x = 0; x < row.count; ++x, in += row.spp) {
      uint8_t rgb[3];
      CmykToRgb(in[0], in[1], in[2], in[3], rgb);
      out = PutOverWhite<A>(rgb, AlphaAt<A>(row, x), out);
    }
  }

 private:
  // A chunk of pixels at a time: the inks gathered, transformed, then put over white.
  template <AlphaKind A>
  static void ProfiledRow(const UnpackedRow& row, const CmykToSrgb& profile, uint8_t* out) {
    constexpr uint32_t kChunk = 256;
    uint8_t inks[kChunk * 4];
    uint8_t rgb[kChunk * 3];
    for (uint32_t x0 = 0; x0 < row.count; x0 += kChunk) {
      const uint32_t n = std::min(kChunk, row.count - x0);
      const uint8_t* in = row.samples + size_t{x0} * row.spp;
      for (uint32_t i = 0; i < n; ++i, in += row.spp) {
        for (int k = 0; k < 4; ++k) inks[i * 4 + k] = in[k];
      }
      profile.Convert(inks, rgb, n);
      for (uint32_t i = 0; i < n; ++i)
        out = PutOverWhite<A>(&rgb[i * 3], AlphaAt<A>(row, x0 + i), out);
    }
  }
};

// L*, a*, b* samples of 8 or 16 bits, read by `Values` (CieLabValues or IccLabValues).
template <void (*Values)(const uint16_t*, int, double[3])>
struct LabModel {
  template <AlphaKind A>
  static void Row(const UnpackedRow& row, const ModelTables& tables, uint8_t* out) {
    for (uint32_t x = 0; x < row.count; ++x) {
      double lab[3];
      Values(&row.raw[size_t{x} * row.spp], tables.bitsPerSample, lab);
      uint8_t rgb[3];
      LabToSrgb(lab[0], lab[1], lab[2], rgb);
      out = PutOverWhite<A>(rgb, AlphaAt<A>(row, x), out);
    }
  }
};
using CieLabModel = LabModel<CieLabValues>;
using IccLabModel = LabModel<IccLabValues>;

enum class PixelModel { kGray, kMinIsWhite, kPalette, kRgb, kCmyk, kCieLab, kIccLab, kRgba };

using RowFunction = void (*)(const UnpackedRow&, const ModelTables&, uint8_t* out);

// How one page's pixels are read: the model, what it takes and gives, and its row function
// for each kind of alpha.
struct PixelFormat {
  PixelModel model = PixelModel::kRgba;
  int colourSamples = 1;  // samples a pixel needs for its colour
  int components = 3;     // of the output: 1 gray, 3 RGB
  // The model reads stored values (palette indices, Lab), so samples of at most 16 bits.
  bool rawValues = false;
  // The model takes exactly `colourSamples` colour samples; other counts go through RGBA.
  bool exactSamples = false;
  // libtiff's RGBA interface decodes the page instead of the model.
  bool viaRgba = true;
  // YCbCr in JPEG strips or tiles: the JPEG codec is asked for RGB (JPEGCOLORMODE_RGB) and
  // hides the chroma subsampling; the samples are then read as RGB.
  bool jpegToRgb = false;
  // Set when every output byte is one sample through this function (no alpha, integer
  // samples): the samples can then go straight through one table.
  uint8_t (*perSample)(uint8_t) = nullptr;
  RowFunction rows[3] = {};  // by AlphaKind

  RowFunction RowFor(AlphaKind alpha) const { return rows[static_cast<int>(alpha)]; }
};

// The tags that decide the pixel format.
struct StoredSamples {
  uint16_t photometric = 0;
  uint16_t bitsPerSample = 1, samplesPerPixel = 1;
  uint16_t sampleFormat = 1;             // SAMPLEFORMAT_UINT
  uint16_t compression = 1, inkSet = 1;  // COMPRESSION_NONE, INKSET_CMYK
};

// One function per photometric interpretation, and the one dispatch over them.
PixelFormat GrayFormat();
PixelFormat MinIsWhiteFormat();
PixelFormat PaletteFormat();
PixelFormat RgbFormat();
PixelFormat SeparatedFormat(const StoredSamples& stored);  // CMYK; other ink sets via RGBA
PixelFormat LabFormat(const StoredSamples& stored);        // CIELab and ICCLab, 8 or 16 bits
PixelFormat YCbCrFormat(const StoredSamples& stored);      // through the JPEG codec or RGBA
PixelFormat RgbaFormat();                                  // anything else: libtiff's RGBA
PixelFormat PickPixelFormat(const StoredSamples& stored);

}  // namespace pelloran::tiffread
