// The pixel models one by one: known samples in, known gray or RGB out; the one dispatch
// that picks them; the sample unpacking beneath them.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tiffread/pixel_models.h"
#include "tiffread/samples.h"

namespace pelloran::page2jpeg {
using namespace tiffread;
namespace {

using Bytes = std::vector<uint8_t>;

// A contiguous row of `spp` samples per pixel through the row function of alpha kind A.
template <typename Model, AlphaKind A = AlphaKind::kNone>
Bytes RowOf(const Bytes& samples, int spp, int components, const ModelTables& tables = {},
            const std::vector<uint16_t>& raw = {}, int alphaIndex = 0) {
  const auto count = static_cast<uint32_t>(samples.size() / spp);
  const UnpackedRow row{samples.data(), raw.empty() ? nullptr : raw.data(), count, spp, alphaIndex};
  Bytes out(size_t{count} * components, 0xAB);
  Model::template Row<A>(row, tables, out.data());
  return out;
}

TEST(OverWhite, AssociatedAddsTheWhiteThatShowsThroughUnassociatedBlends) {
  EXPECT_EQ(OverWhite<AlphaKind::kNone>(40, 0), 40);
  // Opaque: the colour; transparent: white.
  EXPECT_EQ(OverWhite<AlphaKind::kAssociated>(40, 255), 40);
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(40, 255), 40);
  EXPECT_EQ(OverWhite<AlphaKind::kAssociated>(0, 0), 255);
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(200, 0), 255);
  // Half: black premultiplied by 128 is 0, plus 127 of white; unassociated black blends to
  // (255 * 127 + 127) / 255 = 127.
  EXPECT_EQ(OverWhite<AlphaKind::kAssociated>(0, 128), 127);
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(0, 128), 127);
  // Unassociated 100 at 128: (100 * 128 + 255 * 127 + 127) / 255 = 177.
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(100, 128), 177);
  // Associated colour larger than its alpha allows is clipped at white.
  EXPECT_EQ(OverWhite<AlphaKind::kAssociated>(200, 100), 255);
  // Rounded to nearest, not truncated: 1 at 200 is (200 + 255 * 55) / 255 = 55.78 -> 56,
  // 254 at 3 is (762 + 255 * 252) / 255 = 254.99 -> 255.
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(1, 200), 56);
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(254, 3), 255);
  EXPECT_EQ(OverWhite<AlphaKind::kUnassociated>(2, 100), 156);  // 155.78; 155.49 + .5
}

TEST(GrayRows, MinIsBlackAsStoredMinIsWhiteInverted) {
  EXPECT_EQ((RowOf<GrayModel>({0, 1, 128, 255}, 1, 1)), (Bytes{0, 1, 128, 255}));
  EXPECT_EQ((RowOf<MinIsWhiteModel>({0, 1, 128, 255}, 1, 1)), (Bytes{255, 254, 127, 0}));
  EXPECT_EQ(GrayModel::PerSample(77), 77);
  EXPECT_EQ(MinIsWhiteModel::PerSample(77), 178);
}

TEST(GrayRows, AlphaSampleCompositedOverWhite) {
  // Gray + alpha: black half transparent, gray 100 opaque, anything fully transparent.
  const Bytes ga = {0, 128, 100, 255, 50, 0};
  EXPECT_EQ((RowOf<GrayModel, AlphaKind::kUnassociated>(ga, 2, 1, {}, {}, 1)),
            (Bytes{127, 100, 255}));
  EXPECT_EQ((RowOf<GrayModel, AlphaKind::kAssociated>(ga, 2, 1, {}, {}, 1)),
            (Bytes{127, 100, 255}));
  // MinIsWhite 255 is black: half transparent over white.
  EXPECT_EQ((RowOf<MinIsWhiteModel, AlphaKind::kUnassociated>({255, 128}, 2, 1, {}, {}, 1)),
            (Bytes{127}));
}

TEST(RgbRows, SamplesAsStoredExtraSamplesSkipped) {
  EXPECT_EQ((RowOf<RgbModel>({10, 20, 30, 250, 0, 5}, 3, 3)), (Bytes{10, 20, 30, 250, 0, 5}));
  // RGBA with an unspecified fourth sample as the row function sees it: not read.
  EXPECT_EQ((RowOf<RgbModel>({10, 20, 30, 99, 1, 2, 3, 7}, 4, 3)), (Bytes{10, 20, 30, 1, 2, 3}));
  // With alpha at index 3: red half transparent (associated: 255 + 127 clipped, 0 + 127).
  EXPECT_EQ((RowOf<RgbModel, AlphaKind::kAssociated>({128, 0, 0, 128}, 4, 3, {}, {}, 3)),
            (Bytes{255, 127, 127}));
  EXPECT_EQ((RowOf<RgbModel, AlphaKind::kUnassociated>({255, 0, 0, 128}, 4, 3, {}, {}, 3)),
            (Bytes{255, 127, 127}));
}

TEST(PaletteRows, IndicesThroughTheColourMap) {
  ModelTables tables;
  tables.palette = {0, 0, 0, 255, 0, 0, 10, 20, 30, 255, 255, 255};
  // The raw values are the indices; the scaled samples are not used.
  EXPECT_EQ((RowOf<PaletteModel>({0, 0, 0, 0}, 1, 3, tables, {2, 1, 0, 3})),
            (Bytes{10, 20, 30, 255, 0, 0, 0, 0, 0, 255, 255, 255}));
}

TEST(PaletteRows, AlphaOfEachIndexCompositedOverWhite) {
  ModelTables tables;
  tables.palette = {0, 0, 0, 200, 10, 30};
  // Index and alpha per pixel: black opaque, black transparent, entry 1 at alpha 128.
  const std::vector<uint16_t> raw = {0, 255, 0, 0, 1, 128};
  const Bytes samples = {0, 255, 0, 0, 1, 128};
  EXPECT_EQ((RowOf<PaletteModel, AlphaKind::kUnassociated>(samples, 2, 3, tables, raw, 1)),
            (Bytes{0, 0, 0, 255, 255, 255, 227, 132, 142}));
  EXPECT_EQ((RowOf<PaletteModel, AlphaKind::kAssociated>(samples, 2, 3, tables, raw, 1)),
            (Bytes{0, 0, 0, 255, 255, 255, 255, 137, 157}));
}

TEST(PaletteRows, SixteenBitMapsScaledEightBitMapsTakenAsTheyAre) {
  const uint16_t red16[2] = {0, 65535}, green16[2] = {257, 32896}, blue16[2] = {65535, 128};
  // Rounded: 257 -> 1, 32896 -> 128, 128 -> 0 (0.498).
  EXPECT_EQ(PaletteTable(red16, green16, blue16, 2), (Bytes{0, 1, 255, 255, 128, 0}));
  const uint16_t red8[2] = {0, 255}, green8[2] = {1, 128}, blue8[2] = {255, 2};
  EXPECT_EQ(PaletteTable(red8, green8, blue8, 2), (Bytes{0, 1, 255, 255, 128, 2}));
  // One channel above 255 makes the whole map 16-bit, whichever channel it is.
  const uint16_t low[1] = {255}, high[1] = {65535};
  EXPECT_EQ(PaletteTable(high, low, low, 1), (Bytes{255, 1, 1}));
  EXPECT_EQ(PaletteTable(low, high, low, 1), (Bytes{1, 255, 1}));
  EXPECT_EQ(PaletteTable(low, low, high, 1), (Bytes{1, 1, 255}));
}

TEST(CmykRows, InksSubtractedFromWhite) {
  uint8_t rgb[3];
  CmykToRgb(0, 0, 0, 0, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{255, 255, 255}));
  CmykToRgb(255, 0, 0, 0, rgb);  // cyan
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{0, 255, 255}));
  CmykToRgb(0, 0, 0, 255, rgb);  // black ink
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{0, 0, 0}));
  // (255 - 100) * (255 - 128) / 255 = 77.2 -> 77; 255 * 127 / 255 = 127.
  CmykToRgb(100, 0, 0, 128, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{77, 127, 127}));
  // Rounded to nearest: 253 * 155 / 255 = 153.78 -> 154 (cyan), likewise magenta and yellow.
  CmykToRgb(2, 2, 2, 100, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{154, 154, 154}));
  // The row: magenta, then yellow half transparent (unassociated) at alpha index 4.
  EXPECT_EQ((RowOf<CmykModel, AlphaKind::kUnassociated>({0, 255, 0, 0, 255, 0, 0, 255, 0, 128}, 5,
                                                        3, {}, {}, 4)),
            (Bytes{255, 0, 255, 255, 255, 127}));
}

TEST(LabRows, WhiteBlackAndMidGray) {
  uint8_t rgb[3];
  LabToSrgb(100, 0, 0, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{255, 255, 255}));
  LabToSrgb(0, 0, 0, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{0, 0, 0}));
  // L* 50 is Y 0.1842, sRGB 0.4663: 118.9 -> 119.
  LabToSrgb(50, 0, 0, rgb);
  EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{119, 119, 119}));
  // Positive a* is red, positive b* yellow: red above green above blue.
  LabToSrgb(50, 60, 40, rgb);
  EXPECT_GT(rgb[0], rgb[1]);
  EXPECT_GT(rgb[1], rgb[2]);
}

TEST(LabRows, CieLabSignedIccLabOffsetEightAndSixteenBits) {
  double lab[3];
  const uint16_t cie8[3] = {255, 20, static_cast<uint8_t>(-30)};
  CieLabValues(cie8, 8, lab);
  EXPECT_DOUBLE_EQ(lab[0], 100.0);
  EXPECT_DOUBLE_EQ(lab[1], 20.0);
  EXPECT_DOUBLE_EQ(lab[2], -30.0);
  const uint16_t icc8[3] = {255, 148, 98};
  IccLabValues(icc8, 8, lab);
  EXPECT_DOUBLE_EQ(lab[1], 20.0);
  EXPECT_DOUBLE_EQ(lab[2], -30.0);
  const uint16_t cie16[3] = {32768, 5120, static_cast<uint16_t>(-7680)};
  CieLabValues(cie16, 16, lab);
  EXPECT_NEAR(lab[0], 50.0, 0.001);
  EXPECT_DOUBLE_EQ(lab[1], 20.0);
  EXPECT_DOUBLE_EQ(lab[2], -30.0);
  const uint16_t icc16[3] = {32768, 32768 + 5120, 32768 - 7680};
  IccLabValues(icc16, 16, lab);
  EXPECT_DOUBLE_EQ(lab[1], 20.0);
  EXPECT_DOUBLE_EQ(lab[2], -30.0);

  // The same colour through both rows: same pixels; white and black at the ends.
  ModelTables tables;
  tables.bitsPerSample = 8;
  const Bytes unused(9, 0);
  const Bytes cie = RowOf<CieLabModel>(unused, 3, 3, tables, {255, 0, 0, 0, 0, 0, 128, 20, 226});
  const Bytes icc =
      RowOf<IccLabModel>(unused, 3, 3, tables, {255, 128, 128, 0, 128, 128, 128, 148, 98});
  EXPECT_EQ(cie, icc);
  EXPECT_EQ(Bytes(cie.begin(), cie.begin() + 6), (Bytes{255, 255, 255, 0, 0, 0}));
}

StoredSamples Stored(uint16_t photometric, uint16_t bps = 8, uint16_t spp = 1,
                     uint16_t compression = COMPRESSION_NONE) {
  StoredSamples s;
  s.photometric = photometric;
  s.bitsPerSample = bps;
  s.samplesPerPixel = spp;
  s.compression = compression;
  return s;
}

TEST(PickPixelFormat, OneModelPerPhotometricInterpretation) {
  struct Case {
    StoredSamples stored;
    PixelModel model;
    int colourSamples, components;
    bool viaRgba;
  };
  StoredSamples otherInks = Stored(PHOTOMETRIC_SEPARATED, 8, 4);
  otherInks.inkSet = INKSET_MULTIINK;
  StoredSamples floatLab = Stored(PHOTOMETRIC_CIELAB, 32, 3);
  floatLab.sampleFormat = SAMPLEFORMAT_IEEEFP;
  const Case cases[] = {
      {Stored(PHOTOMETRIC_MINISBLACK, 1), PixelModel::kGray, 1, 1, false},
      {Stored(PHOTOMETRIC_MINISWHITE, 1), PixelModel::kMinIsWhite, 1, 1, false},
      {Stored(PHOTOMETRIC_PALETTE, 4), PixelModel::kPalette, 1, 3, false},
      {Stored(PHOTOMETRIC_RGB, 16, 3), PixelModel::kRgb, 3, 3, false},
      {Stored(PHOTOMETRIC_SEPARATED, 8, 4), PixelModel::kCmyk, 4, 3, false},
      {otherInks, PixelModel::kCmyk, 4, 3, true},
      {Stored(PHOTOMETRIC_CIELAB, 8, 3), PixelModel::kCieLab, 3, 3, false},
      {Stored(PHOTOMETRIC_ICCLAB, 16, 3), PixelModel::kIccLab, 3, 3, false},
      {Stored(PHOTOMETRIC_CIELAB, 12, 3), PixelModel::kCieLab, 3, 3, true},
      {floatLab, PixelModel::kCieLab, 3, 3, true},
      {Stored(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG), PixelModel::kRgb, 3, 3, false},
      {Stored(PHOTOMETRIC_YCBCR, 8, 3), PixelModel::kRgba, 1, 3, true},
      {Stored(PHOTOMETRIC_RGB, 8, 3, COMPRESSION_OJPEG), PixelModel::kRgb, 3, 3, true},
      {Stored(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_OJPEG), PixelModel::kGray, 1, 1, true},
      {Stored(PHOTOMETRIC_LOGLUV, 16, 3), PixelModel::kRgba, 1, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "photometric " << c.stored.photometric << ", " << c.stored.bitsPerSample
                 << " bits, compression " << c.stored.compression);
    const PixelFormat f = PickPixelFormat(c.stored);
    EXPECT_EQ(f.model, c.model);
    EXPECT_EQ(f.colourSamples, c.colourSamples);
    EXPECT_EQ(f.components, c.components);
    EXPECT_EQ(f.viaRgba, c.viaRgba);
    if (!f.viaRgba) {
      EXPECT_NE(f.RowFor(AlphaKind::kUnassociated), nullptr);
    }
  }
  // Only YCbCr in JPEG asks the codec for RGB; only palette and Lab read stored values; only
  // CMYK insists on its sample count; only gray, min-is-white and RGB map sample by sample.
  EXPECT_TRUE(PickPixelFormat(Stored(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG)).jpegToRgb);
  EXPECT_FALSE(PickPixelFormat(Stored(PHOTOMETRIC_RGB, 8, 3, COMPRESSION_JPEG)).jpegToRgb);
  EXPECT_TRUE(PickPixelFormat(Stored(PHOTOMETRIC_PALETTE, 8)).rawValues);
  EXPECT_TRUE(PickPixelFormat(Stored(PHOTOMETRIC_ICCLAB, 8, 3)).rawValues);
  EXPECT_FALSE(PickPixelFormat(Stored(PHOTOMETRIC_RGB, 8, 3)).rawValues);
  EXPECT_TRUE(PickPixelFormat(Stored(PHOTOMETRIC_SEPARATED, 8, 4)).exactSamples);
  EXPECT_FALSE(PickPixelFormat(Stored(PHOTOMETRIC_RGB, 8, 3)).exactSamples);
  EXPECT_NE(PickPixelFormat(Stored(PHOTOMETRIC_MINISWHITE)).perSample, nullptr);
  EXPECT_EQ(PickPixelFormat(Stored(PHOTOMETRIC_SEPARATED, 8, 4)).perSample, nullptr);
  EXPECT_EQ(PickPixelFormat(Stored(PHOTOMETRIC_PALETTE, 8)).perSample, nullptr);
}

TEST(Samples, IntegerDepthsScaledSignedShiftedFloatsClipped) {
  EXPECT_EQ(ScaleTo8(0, 15), 0);
  EXPECT_EQ(ScaleTo8(15, 15), 255);
  EXPECT_EQ(ScaleTo8(7, 15), 119);  // 7 * 255 / 15 = 119
  EXPECT_EQ(ScaleTo8(32768, 65535), 128);
  EXPECT_EQ(FloatTo8(0.5, 0, 1), 128);
  EXPECT_EQ(FloatTo8(-3, 0, 1), 0);
  EXPECT_EQ(FloatTo8(7, 0, 1), 255);
  EXPECT_EQ(FloatTo8(NAN, 0, 1), 0);
  EXPECT_DOUBLE_EQ(HalfToDouble(0x3C00), 1.0);
  EXPECT_DOUBLE_EQ(HalfToDouble(0xC000), -2.0);
  EXPECT_DOUBLE_EQ(HalfToDouble(0x3800), 0.5);
  const uint8_t packed[2] = {0b10110011, 0b01000000};  // 4-bit values 0xB, 0x3, 0x4
  EXPECT_EQ(BitsAt(packed, 0, 4), 0xBu);
  EXPECT_EQ(BitsAt(packed, 4, 4), 0x3u);
  EXPECT_EQ(BitsAt(packed, 3, 3), 0b100u);   // across nothing; bits 3..5
  EXPECT_EQ(BitsAt(packed, 6, 4), 0b1101u);  // across the byte boundary

  Bytes out(3);
  SampleUnpacker(4, SAMPLEFORMAT_UINT).Unpack8(packed, 3, out.data(), 1);
  EXPECT_EQ(out, (Bytes{187, 51, 68}));  // 11, 3, 4 of 15
  // Floats between the given range: 2..4.
  const float floats[3] = {2.0f, 3.0f, 5.0f};
  SampleUnpacker(32, SAMPLEFORMAT_IEEEFP, SampleRange{2, 4})
      .Unpack8(reinterpret_cast<const uint8_t*>(floats), 3, out.data(), 1);
  EXPECT_EQ(out, (Bytes{0, 128, 255}));
  SampleUnpacker(32, SAMPLEFORMAT_IEEEFP)
      .Unpack8(reinterpret_cast<const uint8_t*>(floats), 1, out.data(), 1);
  EXPECT_EQ(out[0], 255);  // 0..1 without a range
  // Stored values, to every other place (interleaving separate planes).
  std::vector<uint16_t> raw(6, 0);
  SampleUnpacker(4, SAMPLEFORMAT_UINT).UnpackRaw(packed, 3, raw.data(), 2);
  EXPECT_EQ(raw, (std::vector<uint16_t>{11, 0, 3, 0, 4, 0}));
}

// Signed samples of every depth, with and without the page's sample range.
TEST(Samples, SignedSamplesByTheirRangeOrAsStoredBytes) {
  struct Case {
    int bps;
    std::optional<SampleRange> range;
    std::vector<int64_t> values;
    Bytes expected;
  };
  const Case cases[] = {
      // 8 bits without a range: the stored bytes, as other viewers show them.
      {8, std::nullopt, {-128, -1, 0, 1, 127}, {128, 255, 0, 1, 127}},
      // With a range: that range is black to white, clipped.
      {8, SampleRange{-100, 100}, {-128, -100, 0, 100, 127}, {0, 0, 128, 255, 255}},
      // Deeper without a range: 0 black, the largest positive value white, negatives black.
      {16, std::nullopt, {-32768, -5, 0, 100, 16384, 32767}, {0, 0, 0, 1, 128, 255}},
      {16, SampleRange{-1000, 1000}, {-32768, -1000, 0, 1000, 32767}, {0, 0, 128, 255, 255}},
      {24, std::nullopt, {-8388608, -1, 0, 4194304, 8388607}, {0, 0, 0, 128, 255}},
      {32, std::nullopt, {INT32_MIN, -1, 0, 1073741824, INT32_MAX}, {0, 0, 0, 128, 255}},
      {32, SampleRange{0, 255}, {-7, 0, 100, 255, 256}, {0, 0, 100, 255, 255}},
      // Four bits without a range: the stored bits scaled like unsigned ones.
      {4, std::nullopt, {-8, -1, 0, 7}, {136, 255, 0, 119}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bps << " bits, range " << c.range.has_value());
    Bytes stored;
    const int bytes = c.bps < 8 ? 0 : c.bps / 8;
    uint64_t bits = 0;
    for (size_t i = 0; i < c.values.size(); ++i) {
      const auto v = static_cast<uint64_t>(c.values[i]);
      if (bytes == 0) {
        bits |= (v & 0xF) << (60 - 4 * i);
      } else {
        for (int b = 0; b < bytes; ++b) stored.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    }
    if (bytes == 0) {
      for (int b = 0; b < 8; ++b) stored.push_back(static_cast<uint8_t>(bits >> (56 - 8 * b)));
    }
    Bytes out(c.values.size());
    SampleUnpacker(c.bps, SAMPLEFORMAT_INT, c.range)
        .Unpack8(stored.data(), c.values.size(), out.data(), 1);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Samples, TableRowsOneLookUpPerSampleEightPixelsPerBilevelByte) {
  // Bilevel min-is-white: a set bit is black.
  const uint8_t bits[2] = {0b10100000, 0b11000000};
  Bytes out(10);
  TableRows(SampleUnpacker(1, SAMPLEFORMAT_UINT), MinIsWhiteModel::PerSample)
      .Convert(bits, 10, out.data());
  EXPECT_EQ(out, (Bytes{0, 255, 0, 255, 255, 255, 255, 255, 0, 0}));
  // 16-bit gray through the same table as the unpacker.
  const uint16_t gray16[2] = {0, 65535};
  Bytes two(2);
  TableRows(SampleUnpacker(16, SAMPLEFORMAT_UINT), GrayModel::PerSample)
      .Convert(reinterpret_cast<const uint8_t*>(gray16), 2, two.data());
  EXPECT_EQ(two, (Bytes{0, 255}));
  // 8-bit as stored is a copy; inverted it is not.
  const uint8_t eight[3] = {0, 100, 255};
  Bytes three(3);
  TableRows(SampleUnpacker(8, SAMPLEFORMAT_UINT), RgbModel::PerSample)
      .Convert(eight, 3, three.data());
  EXPECT_EQ(three, (Bytes{0, 100, 255}));
  TableRows(SampleUnpacker(8, SAMPLEFORMAT_UINT), MinIsWhiteModel::PerSample)
      .Convert(eight, 3, three.data());
  EXPECT_EQ(three, (Bytes{255, 155, 0}));
}

}  // namespace
}  // namespace pelloran::page2jpeg
