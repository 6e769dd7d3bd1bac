#include <algorithm>
#include <string>
#include <vector>

#include "tiffread/sample_reader.h"

namespace pelloran::tiffread {
namespace {

// Strip images: one scanline at a time (bounded for any strip size), or whole strips per
// plane when planes are separate and the strips are small enough.
class StripReader final : public SampleReader {
 public:
  explicit StripReader(SampleSource source) : SampleReader(std::move(source)) {
    const uint64_t scanline = TIFFScanlineSize64(tif_);
    if (scanline == 0) throw ConvertError("cannot compute the scanline size");
    rowBytes_ = scanline;
    const int planes = PlanesRead();
    CutStripsAtTheEndOfTheFile();
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
    stripRows_ = std::max<uint32_t>(rps, 1);
    if (separate_ && rps > 0) {
      const uint64_t strip = TIFFStripSize64(tif_);
      if (strip > 0 && CheckedMul(strip, static_cast<uint64_t>(planes)) <= budget_ / 2) {
        wholeStrips_ = true;
        rowsPerStrip_ = rps;
        stripBytes_ = strip;
      }
    } else if (rps > 0 && StoredStripsWhole()) {
      wholeStrips_ = true;
      rowsPerStrip_ = rps;
      stripBytes_ = TIFFStripSize64(tif_);
    }
    const uint64_t each = wholeStrips_ ? stripBytes_ : rowBytes_;
    if (CheckedMul(each, static_cast<uint64_t>(planes)) > budget_) {
      throw ConvertError("rows are too large to decode");
    }
    AllocateBuffers(each);
    // Samples shown as stored are handed out from the decode buffer, not copied.
    asStored_ = !separate_ && conv_.ContiguousRowsAsStored();
    if (!asStored_) out_.resize(size_t{info_.width} * info_.RowComponents());
  }

  const uint8_t* NextRow() override {
    if (row_ >= info_.height) throw ConvertError("read past the last row");
    const uint8_t* planes[64];
    if (wholeStrips_) {
      if (row_ % rowsPerStrip_ == 0) {
        for (int s = 0; s < Planes(); ++s) {
          if (!Reads(s)) continue;
          const uint32_t index = TIFFComputeStrip(tif_, row_, static_cast<uint16_t>(s));
          if (TIFFReadEncodedStrip(tif_, index, buffers_[s].data(),
                                   static_cast<tmsize_t>(stripBytes_)) < 0) {
            throw ConvertError("cannot decode strip " + std::to_string(index));
          }
        }
      }
      const uint64_t offset = uint64_t{row_ % rowsPerStrip_} * rowBytes_;
      for (int s = 0; s < Planes(); ++s)
        planes[s] = Reads(s) ? buffers_[s].data() + offset : nullptr;
    } else {
      for (int s = 0; s < Planes(); ++s) {
        planes[s] = nullptr;
        if (!Reads(s)) continue;
        if (TIFFReadScanline(tif_, buffers_[s].data(), row_, static_cast<uint16_t>(s)) < 0) {
          throw ConvertError("cannot decode row " + std::to_string(row_));
        }
        planes[s] = buffers_[s].data();
      }
    }
    ++row_;
    if (asStored_) return planes[0];
    conv_.Convert(planes, separate_, info_.width, out_.data());
    return out_.data();
  }

  // Uncompressed contiguous strips of at most kStoredStripBytes, each of them all there in
  // the file: libtiff then reads a strip straight into the decode buffer, where a scanline
  // is copied once more out of its own. A strip that is short or reaches past the end of the
  // file keeps the page on scanlines, which give the rows before the damage.
  bool StoredStripsWhole() const {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    const uint64_t strip = TIFFStripSize64(tif_);
    if (compression != COMPRESSION_NONE || strip == 0 || strip > kStoredStripBytes ||
        strip > budget_ / 2) {
      return false;
    }
    const uint64_t fileSize = TIFFGetSizeProc(tif_)(TIFFClientdata(tif_));
    const uint32_t strips = TIFFNumberOfStrips(tif_);
    uint32_t rowsLeft = info_.height;
    for (uint32_t s = 0; s < strips && rowsLeft > 0; ++s) {
      const uint32_t rows = std::min(stripRows_, rowsLeft);
      rowsLeft -= rows;
      const uint64_t offset = TIFFGetStrileOffset(tif_, s);
      const uint64_t bytes = TIFFGetStrileByteCount(tif_, s);
      const uint64_t wanted = TIFFVStripSize64(tif_, rows);
      if (offset == 0 || bytes < wanted || offset > fileSize || fileSize - offset < wanted) {
        return false;
      }
    }
    return rowsLeft == 0;
  }

  static constexpr uint64_t kStoredStripBytes = uint64_t{1} << 20;

  // A file that ends inside its uncompressed strips (a broken download): libtiff refuses a
  // strip it cannot read whole, and with it the rows of that strip the file does hold. Each
  // such strip is taken as long as what the file holds of it (libtiff hands out its byte
  // counts from the directory it keeps), so that its rows are read up to the first one the
  // file lacks, as for a strip whose byte count says it is short.
  void CutStripsAtTheEndOfTheFile() const {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) return;
    const uint64_t* counts = nullptr;
    if (TIFFGetField(tif_, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || !counts) return;
    auto* held = const_cast<uint64_t*>(counts);
    const uint64_t fileSize = TIFFGetSizeProc(tif_)(TIFFClientdata(tif_));
    const uint32_t strips = TIFFNumberOfStrips(tif_);
    for (uint32_t s = 0; s < strips; ++s) {
      const uint64_t offset = TIFFGetStrileOffset(tif_, s);
      if (offset < fileSize && held[s] > fileSize - offset) held[s] = fileSize - offset;
    }
  }

  // Strips are decoded from the one that holds the first row wanted: libtiff starts a strip
  // anywhere, but reaches a row inside one only by decoding the rows before it.
  void SkipRows(uint32_t rows) override {
    const uint64_t target = std::min<uint64_t>(uint64_t{row_} + rows, info_.height);
    const auto stripRow = static_cast<uint32_t>(target / stripRows_ * stripRows_);
    if (stripRow > row_) row_ = stripRow;
    if (wholeStrips_) {
      while (row_ < target) NextRow();
      return;
    }
    for (; row_ < target; ++row_) {  // decoded, not converted
      for (int s = 0; s < Planes(); ++s) {
        if (TIFFReadScanline(tif_, buffers_[s].data(), row_, static_cast<uint16_t>(s)) < 0) {
          throw ConvertError("cannot decode row " + std::to_string(row_));
        }
      }
    }
  }

 private:
  uint32_t stripRows_ = 1;  // rows per strip as the file says, for SkipRows
  bool wholeStrips_ = false;
  uint32_t rowsPerStrip_ = 0;
  uint64_t stripBytes_ = 0;
  uint64_t rowBytes_ = 0;
  bool asStored_ = false;
  std::vector<uint8_t> out_;
};

}  // namespace

std::unique_ptr<PageReader> OpenStripReader(SampleSource source) {
  // Each decoded row must hold the samples the converter reads.
  const uint64_t samplesPerRow = source.separate ? 1 : source.spp;
  const uint64_t bitsPerRow = CheckedMul(CheckedMul(source.info.width, samplesPerRow), source.bps);
  if (TIFFScanlineSize64(source.tif) * 8 < bitsPerRow) {
    throw ConvertError("rows are shorter than the samples they should hold");
  }
  return std::make_unique<StripReader>(std::move(source));
}

}  // namespace pelloran::tiffread
