#include "pagesplit/page_copy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tiffread/output_bound.h"
#include "tiffread/page_reader.h"
#include "tiffread/pixel_converter.h"

namespace pelloran::pagesplit {
namespace {

// Compressions whose strips or tiles can be copied as they are: every tag their decoder
// reads is carried below. Others (old-style JPEG above all, whose tables point into the
// source file) are written decoded.
bool CopyableCompression(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_JPEG:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_WEBP:
    case COMPRESSION_JBIG:
      return true;
    default:
      return false;
  }
}

bool UsesPredictor(uint16_t c) {
  return c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE || c == COMPRESSION_DEFLATE ||
         c == COMPRESSION_LZMA || c == COMPRESSION_ZSTD;
}

template <typename T>
void CopyValue(TIFF* in, TIFF* out, uint32_t tag) {
  T v{};
  if (TIFFGetField(in, tag, &v) == 1) TIFFSetField(out, tag, v);
}

template <typename T>
void CopyPair(TIFF* in, TIFF* out, uint32_t tag) {
  T a{}, b{};
  if (TIFFGetField(in, tag, &a, &b) == 1) TIFFSetField(out, tag, a, b);
}

// Tags copied one by one below, and tags that hold offsets into the source file (or
// describe things that are not the page): never taken over by the generic copy.
bool HandledApart(uint32_t tag) {
  switch (tag) {
    case TIFFTAG_SUBFILETYPE:
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH:
    case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION:
    case TIFFTAG_PHOTOMETRIC:
    case TIFFTAG_THRESHHOLDING:
    case TIFFTAG_FILLORDER:
    case TIFFTAG_ORIENTATION:
    case TIFFTAG_SAMPLESPERPIXEL:
    case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_STRIPOFFSETS:
    case TIFFTAG_STRIPBYTECOUNTS:
    case TIFFTAG_MINSAMPLEVALUE:
    case TIFFTAG_MAXSAMPLEVALUE:
    case TIFFTAG_XRESOLUTION:
    case TIFFTAG_YRESOLUTION:
    case TIFFTAG_PLANARCONFIG:
    case TIFFTAG_XPOSITION:
    case TIFFTAG_YPOSITION:
    case TIFFTAG_FREEOFFSETS:
    case TIFFTAG_FREEBYTECOUNTS:
    case TIFFTAG_RESOLUTIONUNIT:
    case TIFFTAG_PAGENUMBER:
    case TIFFTAG_TRANSFERFUNCTION:
    case TIFFTAG_PREDICTOR:
    case TIFFTAG_COLORMAP:
    case TIFFTAG_HALFTONEHINTS:
    case TIFFTAG_TILEWIDTH:
    case TIFFTAG_TILELENGTH:
    case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS:
    case TIFFTAG_SUBIFD:
    case TIFFTAG_INKNAMES:
    case TIFFTAG_NUMBEROFINKS:
    case TIFFTAG_DOTRANGE:
    case TIFFTAG_EXTRASAMPLES:
    case TIFFTAG_SAMPLEFORMAT:
    case TIFFTAG_SMINSAMPLEVALUE:
    case TIFFTAG_SMAXSAMPLEVALUE:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_JPEGPROC:
    case TIFFTAG_JPEGIFOFFSET:
    case TIFFTAG_JPEGIFBYTECOUNT:
    case TIFFTAG_JPEGRESTARTINTERVAL:
    case TIFFTAG_JPEGLOSSLESSPREDICTORS:
    case TIFFTAG_JPEGPOINTTRANSFORM:
    case TIFFTAG_JPEGQTABLES:
    case TIFFTAG_JPEGDCTABLES:
    case TIFFTAG_JPEGACTABLES:
    case TIFFTAG_YCBCRSUBSAMPLING:
    case TIFFTAG_YCBCRPOSITIONING:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_IMAGEDEPTH:
    case TIFFTAG_TILEDEPTH:
    case TIFFTAG_GROUP3OPTIONS:
    case TIFFTAG_GROUP4OPTIONS:
    case TIFFTAG_EXIFIFD:
    case TIFFTAG_GPSIFD:
    case TIFFTAG_INTEROPERABILITYIFD:
      return true;
    default:
      return false;
  }
}

// Which directory of the page a tag is copied into.
enum class Directory { kPage, kExif, kGps };

// Tag values of at most this many bytes are carried whatever they are; larger ones only when
// the converter reads them. Many pages may share one large value in the source (an XMP
// packet, a scanner's private block), which the file holds once and every page file would
// hold again: 1,000 pages sharing 1 MiB would take 1 GB of page files.
constexpr uint64_t kSmallTagValue = 4096;

// Whether the converter reads a large value: the ICC profile in a colour space it uses (gray
// and RGB go into the JPEG, CMYK converts the pixels), the text tags its EXIF block takes
// from the page, and the values of the Exif directory it takes (at most 4,096 of them, the
// maker's note left out). Nothing of the GPS directory.
bool ConverterReads(Directory directory, uint32_t tag, uint64_t count, const void* data) {
  switch (directory) {
    case Directory::kPage:
      if (tag == TIFFTAG_ICCPROFILE) {
        if (count < 128 || !data) return false;
        const std::string space(static_cast<const char*>(data) + 16, 4);
        return space == "GRAY" || space == "RGB " || space == "CMYK";
      }
      return tag == TIFFTAG_IMAGEDESCRIPTION || tag == TIFFTAG_MAKE || tag == TIFFTAG_MODEL ||
             tag == TIFFTAG_DATETIME || tag == TIFFTAG_ARTIST || tag == TIFFTAG_COPYRIGHT;
    case Directory::kExif:
      return tag != EXIFTAG_MAKERNOTE && count <= 4096;
    case Directory::kGps:
      return false;
  }
  return false;
}

// Whether a value of `count` items of `type` goes into the page file.
bool Carried(Directory directory, uint32_t tag, TIFFDataType type, uint64_t count,
             const void* data) {
  const int width = std::max(TIFFDataWidth(type), 1);
  return count * static_cast<uint64_t>(width) <= kSmallTagValue ||
         ConverterReads(directory, tag, count, data);
}

// A tag libtiff does not know (DateTimeOriginal in a page's own directory, a scanner's
// private tags): libtiff holds it as a counted array of its type, and the page file learns
// the tag under the same name and type before it takes the values. Values of type IFD
// point into the source and are left out.
void CopyUnknownTag(TIFF* in, TIFF* out, uint32_t tag, const TIFFField* field,
                    Directory directory) {
  const TIFFDataType type = TIFFFieldDataType(field);
  if (type == TIFF_IFD || type == TIFF_IFD8 || !TIFFFieldPassCount(field) ||
      TIFFFieldReadCount(field) != TIFF_VARIABLE2) {
    return;
  }
  uint32_t n = 0;
  void* data = nullptr;
  if (TIFFGetField(in, tag, &n, &data) != 1 || !data || n == 0) return;
  if (!Carried(directory, tag, type, n, data)) return;
  if (!TIFFFindField(out, tag, TIFF_ANY)) {
    // libtiff keeps the name's pointer: the source's field outlives the page file.
    TIFFFieldInfo info = {tag,
                          TIFF_VARIABLE2,
                          TIFF_VARIABLE2,
                          type,
                          FIELD_CUSTOM,
                          1,
                          1,
                          const_cast<char*>(TIFFFieldName(field))};
    if (TIFFMergeFieldInfo(out, &info, 1) != 0) return;
  }
  TIFFSetField(out, tag, n, data);
}

// Every other tag libtiff holds for the directory (ICC profile, InkSet, YCbCrCoefficients,
// white point, XMP, Photoshop, IPTC, the text tags, …) by the calling convention its field
// description gives, and the tags it does not know (CopyUnknownTag); large values only when
// the converter reads them (Carried).
void CopyKnownTags(TIFF* in, TIFF* out, Directory directory) {
  const int count = TIFFGetTagListCount(in);
  for (int i = 0; i < count; ++i) {
    const uint32_t tag = TIFFGetTagListEntry(in, i);
    if (HandledApart(tag)) continue;
    const TIFFField* field = TIFFFieldWithTag(in, tag);
    if (!field) continue;
    if (TIFFFieldIsAnonymous(field)) {
      CopyUnknownTag(in, out, tag, field, directory);
      continue;
    }
    const TIFFDataType type = TIFFFieldDataType(field);
    const int readCount = TIFFFieldReadCount(field);
    if (TIFFFieldPassCount(field)) {
      void* data = nullptr;
      if (readCount == TIFF_VARIABLE2) {
        uint32_t n = 0;
        if (TIFFGetField(in, tag, &n, &data) == 1 && data &&
            Carried(directory, tag, type, n, data)) {
          TIFFSetField(out, tag, n, data);
        }
      } else {
        uint16_t n = 0;
        if (TIFFGetField(in, tag, &n, &data) == 1 && data &&
            Carried(directory, tag, type, n, data)) {
          TIFFSetField(out, tag, n, data);
        }
      }
      continue;
    }
    if (type == TIFF_ASCII) {
      char* text = nullptr;
      if (TIFFGetField(in, tag, &text) == 1 && text &&
          Carried(directory, tag, type, std::strlen(text) + 1, text)) {
        TIFFSetField(out, tag, text);
      }
      continue;
    }
    if (readCount > 1) {  // a fixed number of values, handed over as an array
      void* data = nullptr;
      if (TIFFGetField(in, tag, &data) == 1 && data) TIFFSetField(out, tag, data);
      continue;
    }
    if (readCount != 1) continue;  // per-sample or open-ended without a count: not seen
    switch (type) {
      case TIFF_BYTE:
      case TIFF_SBYTE:
      case TIFF_UNDEFINED:
        CopyValue<uint8_t>(in, out, tag);
        break;
      case TIFF_SHORT:
      case TIFF_SSHORT:
        CopyValue<uint16_t>(in, out, tag);
        break;
      case TIFF_LONG:
      case TIFF_SLONG:
      case TIFF_IFD:
        CopyValue<uint32_t>(in, out, tag);
        break;
      case TIFF_LONG8:
      case TIFF_SLONG8:
      case TIFF_IFD8:
        CopyValue<uint64_t>(in, out, tag);
        break;
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_FLOAT:
        if (TIFFFieldSetGetSize(field) == 8) {
          CopyValue<double>(in, out, tag);
        } else {
          CopyValue<float>(in, out, tag);
        }
        break;
      case TIFF_DOUBLE:
        CopyValue<double>(in, out, tag);
        break;
      default:
        break;
    }
  }
}

// SMin/SMaxSampleValue, one value per sample.
void CopyPerSample(TIFF* in, TIFF* out, uint32_t tag) {
  TIFFSetField(in, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
  TIFFSetField(out, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
  double* values = nullptr;
  if (TIFFGetField(in, tag, &values) == 1 && values) TIFFSetField(out, tag, values);
  TIFFSetField(in, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
  TIFFSetField(out, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
}

// The page's sample format, and whether its pixels are read through its sample range
// (floats and signed integers are; unsigned integers keep their full scale).
uint16_t SampleFormatOf(TIFF* tif) {
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  return format;
}

bool ReadThroughRange(TIFF* tif) {
  const uint16_t format = SampleFormatOf(tif);
  return format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_INT;
}

// Whether `v` comes back unchanged from the field type libtiff writes SMin/SMaxSampleValue
// in: the page's own type, which follows its sample format and depth (a float for floats of
// up to 32 bits, the signed integer of the samples' width).
bool HeldExactlyInPageType(double v, uint16_t format, uint16_t bitsPerSample) {
  if (!std::isfinite(v)) return false;
  if (format == SAMPLEFORMAT_IEEEFP) {
    if (bitsPerSample > 32) return true;
    return std::fabs(v) <= FLT_MAX && static_cast<double>(static_cast<float>(v)) == v;
  }
  if (std::trunc(v) != v) return false;
  if (bitsPerSample <= 8) return v >= -128 && v <= 127;
  if (bitsPerSample <= 16) return v >= -32768 && v <= 32767;
  if (bitsPerSample <= 32) return v >= -2147483648.0 && v <= 2147483647.0;
  return std::fabs(v) < 9.2e18;
}

// Whether every sample's SMin/SMaxSampleValue survives being written in the page's type.
bool RangeHeldExactly(TIFF* tif) {
  const uint16_t format = SampleFormatOf(tif);
  uint16_t bits = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  bool exact = true;
  TIFFSetField(tif, TIFFTAG_PERSAMPLE, PERSAMPLE_MULTI);
  for (uint32_t tag : {TIFFTAG_SMINSAMPLEVALUE, TIFFTAG_SMAXSAMPLEVALUE}) {
    double* values = nullptr;
    if (TIFFGetField(tif, tag, &values) != 1 || !values) continue;
    for (uint16_t k = 0; k < spp; ++k) {
      exact = exact && HeldExactlyInPageType(values[k], format, bits);
    }
  }
  TIFFSetField(tif, TIFFTAG_PERSAMPLE, PERSAMPLE_MERGED);
  return exact;
}

// The sample range as the copy gets it. Where the pixels are read through it, a range that
// cannot be used (values that overflow, say) is left out, as it counts as absent: written in
// the page's type (a float for a 32-bit float page) it could become a usable one and change
// the pixels. A usable range goes in as stored (CanCopyAsStored made sure it can).
void CopySampleRange(TIFF* in, TIFF* out) {
  if (ReadThroughRange(in) && !tiffread::ReadSampleRange(in)) return;
  CopyPerSample(in, out, TIFFTAG_SMINSAMPLEVALUE);
  CopyPerSample(in, out, TIFFTAG_SMAXSAMPLEVALUE);
}

void CopyInkNames(TIFF* in, TIFF* out) {
  const char* names = nullptr;
  uint16_t inks = 0;
  if (TIFFGetField(in, TIFFTAG_INKNAMES, &names) != 1 || !names) return;
  if (TIFFGetField(in, TIFFTAG_NUMBEROFINKS, &inks) != 1 || inks == 0) return;
  // The names follow one another, each ended by a NUL; libtiff checked them on reading.
  size_t length = 0;
  for (uint16_t k = 0; k < inks; ++k) length += std::strlen(names + length) + 1;
  if (length > 0xFFFF) return;
  TIFFSetField(out, TIFFTAG_INKNAMES, static_cast<uint16_t>(length), names);
}

// The page's Exif and GPS sub-directories, copied into `out` before anything else goes into
// it (creating a sub-directory drops what was set for the page); their offsets in `out` for
// the page's pointers (0: none). `in` is back on the page afterwards.
struct SubDirectories {
  uint64_t exif = 0;
  uint64_t gps = 0;
};

SubDirectories CarrySubDirectories(TIFF* in, TIFF* out) {
  SubDirectories written;
  toff_t exif = 0, gps = 0;
  const bool hasExif = TIFFGetField(in, TIFFTAG_EXIFIFD, &exif) == 1 && exif != 0;
  const bool hasGps = TIFFGetField(in, TIFFTAG_GPSIFD, &gps) == 1 && gps != 0;
  if (!hasExif && !hasGps) return written;
  const uint64_t page = TIFFCurrentDirOffset(in);
  bool created = false;
  if (hasExif && TIFFReadEXIFDirectory(in, exif) && TIFFCreateEXIFDirectory(out) == 0) {
    created = true;
    CopyKnownTags(in, out, Directory::kExif);
    if (!TIFFWriteCustomDirectory(out, &written.exif)) written.exif = 0;
  }
  if (hasGps && TIFFReadGPSDirectory(in, gps) && TIFFCreateGPSDirectory(out) == 0) {
    created = true;
    CopyKnownTags(in, out, Directory::kGps);
    if (!TIFFWriteCustomDirectory(out, &written.gps)) written.gps = 0;
  }
  if (!TIFFSetSubDirectory(in, page)) throw PageError("cannot read the page again");
  if (created && TIFFCreateDirectory(out) != 0) throw PageError("cannot write the page");
  return written;
}

void PointToSubDirectories(TIFF* out, const SubDirectories& sub) {
  if (sub.exif) TIFFSetField(out, TIFFTAG_EXIFIFD, sub.exif);
  if (sub.gps) TIFFSetField(out, TIFFTAG_GPSIFD, sub.gps);
}

void CopyTags(TIFF* in, TIFF* out) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);

  CopyValue<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
  CopyValue<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
  CopyValue<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
  CopyValue<uint32_t>(in, out, TIFFTAG_IMAGEDEPTH);
  CopyValue<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
  CopyValue<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
  CopyValue<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
  {
    uint16_t n = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &n, &kinds) == 1 && kinds && n > 0) {
      TIFFSetField(out, TIFFTAG_EXTRASAMPLES, n, kinds);
    }
  }
  CopyValue<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);  // before the codec's own tags
  CopyValue<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
  CopyValue<uint16_t>(in, out, TIFFTAG_THRESHHOLDING);
  CopyValue<uint16_t>(in, out, TIFFTAG_FILLORDER);
  CopyValue<uint16_t>(in, out, TIFFTAG_ORIENTATION);
  CopyValue<uint16_t>(in, out, TIFFTAG_MINSAMPLEVALUE);
  CopyValue<uint16_t>(in, out, TIFFTAG_MAXSAMPLEVALUE);
  CopySampleRange(in, out);
  CopyValue<float>(in, out, TIFFTAG_XRESOLUTION);
  CopyValue<float>(in, out, TIFFTAG_YRESOLUTION);
  CopyValue<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
  CopyValue<float>(in, out, TIFFTAG_XPOSITION);
  CopyValue<float>(in, out, TIFFTAG_YPOSITION);
  CopyPair<uint16_t>(in, out, TIFFTAG_PAGENUMBER);
  CopyPair<uint16_t>(in, out, TIFFTAG_HALFTONEHINTS);
  CopyPair<uint16_t>(in, out, TIFFTAG_YCBCRSUBSAMPLING);
  CopyValue<uint16_t>(in, out, TIFFTAG_YCBCRPOSITIONING);
  {
    float* refBlackWhite = nullptr;
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &refBlackWhite) == 1 && refBlackWhite) {
      TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite);
    }
  }
  {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red && green && blue) {
      TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
  }
  {
    // One table, or three when the page has more than one colour sample.
    uint16_t *first = nullptr, *second = nullptr, *third = nullptr;
    if (TIFFGetField(in, TIFFTAG_TRANSFERFUNCTION, &first, &second, &third) == 1 && first) {
      TIFFSetField(out, TIFFTAG_TRANSFERFUNCTION, first, second, third);
    }
  }
  CopyInkNames(in, out);
  if (TIFFIsTiled(in)) {
    CopyValue<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
    CopyValue<uint32_t>(in, out, TIFFTAG_TILELENGTH);
    CopyValue<uint32_t>(in, out, TIFFTAG_TILEDEPTH);
  } else {
    uint32_t height = 0, rows = 0;
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, std::min(rows, height));
  }
  // The codec's own tags.
  if (UsesPredictor(compression)) CopyValue<uint16_t>(in, out, TIFFTAG_PREDICTOR);
  if (compression == COMPRESSION_CCITTFAX3) CopyValue<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
  if (compression == COMPRESSION_CCITTFAX4) CopyValue<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
  if (compression == COMPRESSION_JPEG) {
    uint32_t n = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &n, &tables) == 1 && tables && n > 0) {
      TIFFSetField(out, TIFFTAG_JPEGTABLES, n, tables);
    }
  }
  CopyKnownTags(in, out, Directory::kPage);
}

uint32_t StrileCount(TIFF* tif) {
  return TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
}

// The bytes an uncompressed strip or tile must hold.
uint64_t StoredSize(TIFF* tif, uint32_t strile) {
  if (TIFFIsTiled(tif)) return static_cast<uint64_t>(TIFFTileSize64(tif));
  uint32_t height = 0, rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  rows = std::max<uint32_t>(1, std::min(rows, height));
  const uint32_t perPlane = (height + rows - 1) / rows;
  const uint32_t within = perPlane ? strile % perPlane : 0;
  const uint32_t left = height - std::min(height, within * rows);
  return static_cast<uint64_t>(TIFFVStripSize64(tif, std::min(rows, left)));
}

// The bytes of strip or tile i that lie inside the file: none when it has no place in it.
uint64_t CopiedLength(TIFF* in, const SourceFile& source, uint32_t i) {
  int err = 0;
  const uint64_t offset = TIFFGetStrileOffsetWithErr(in, i, &err);
  const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(in, i, &err);
  if (err || offset == 0 || offset >= source.Size()) return 0;
  return std::min(count, source.Size() - offset);
}

}  // namespace

bool CanCopyAsStored(TIFF* in, const SourceFile& source, std::string& why, uint64_t& storedBytes) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  if (!CopyableCompression(compression)) {
    why = "compression " + std::to_string(compression) + " is written decoded";
    return false;
  }
  // A usable range stored in another type than the page's (a double on a 32-bit float page,
  // a fraction on an integer page) would be rounded into the page's type: the copy would
  // show other pixels.
  if (ReadThroughRange(in) && tiffread::ReadSampleRange(in) && !RangeHeldExactly(in)) {
    why = "its sample range does not fit the page's own type";
    return false;
  }
  uint32_t rows = 0;
  if (!TIFFIsTiled(in) && (TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows) != 1 || !rows)) {
    why = "no rows per strip";
    return false;
  }
  const uint32_t n = StrileCount(in);
  if (n == 0) {
    why = "no strips";
    return false;
  }
  // The bytes copied: each strip or tile as far as it lies inside the file (one cut short
  // by the file's end is copied as far as it goes, so the converter reads up to there and
  // says where the page is damaged).
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t len = CopiedLength(in, source, i);
    // A short uncompressed strip inside the file (not cut by its end) reads differently
    // copied than in place: decoded instead.
    if (len != 0 && compression == COMPRESSION_NONE && len == TIFFGetStrileByteCount(in, i) &&
        len < StoredSize(in, i)) {
      why = "strip or tile " + std::to_string(i) + " is shorter than its pixels";
      return false;
    }
  }
  // They must not overlap nor add up to more than the file: strips that all point at the
  // same bytes would make the copy far larger than the source.
  const tiffread::StoredData stored = tiffread::ExamineStoredData(in, source.Size());
  if (!stored.heldByFile) {
    why = stored.why;
    return false;
  }
  storedBytes = stored.bytes;
  return true;
}

void CopyAsStored(TIFF* in, const SourceFile& source, TIFF* out, size_t chunk, NewFile& page) {
  const SubDirectories sub = CarrySubDirectories(in, out);
  CopyTags(in, out);
  PointToSubDirectories(out, sub);
  const bool tiled = TIFFIsTiled(in);
  const uint32_t n = StrileCount(in);
  if (StrileCount(out) != n) throw PageError("the page's strips do not add up");
  std::vector<uint64_t> lengths(n);
  uint64_t largest = 1;
  for (uint32_t i = 0; i < n; ++i) {
    lengths[i] = CopiedLength(in, source, i);
    largest = std::max(largest, lengths[i]);
  }
  // Each strip or tile (a large one in pieces of `chunk`) is a write libtiff makes from a
  // stand-in whose bytes the page file takes from the source: by the system, and strips
  // that follow one another in the file (as most do) in one copy. A strip wholly outside
  // the file stays empty.
  const size_t room = std::max<size_t>(chunk, 1);
  const auto standIn =
      std::make_unique_for_overwrite<unsigned char[]>(std::min<uint64_t>(room, largest));
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(in, i);
    for (uint64_t done = 0; done < lengths[i];) {
      const auto len = static_cast<size_t>(std::min<uint64_t>(room, lengths[i] - done));
      page.LendNextWrite(source, offset + done, standIn.get(), len);
      const tmsize_t wrote =
          tiled ? TIFFWriteRawTile(out, i, standIn.get(), static_cast<tmsize_t>(len))
                : TIFFWriteRawStrip(out, i, standIn.get(), static_cast<tmsize_t>(len));
      if (wrote != static_cast<tmsize_t>(len)) throw PageError("cannot write the page");
      done += len;
    }
  }
}

uint64_t WrittenSize(TIFF* out) {
  return static_cast<uint64_t>(TIFFGetSizeProc(out)(TIFFClientdata(out)));
}

void WriteDecoded(TIFF* in, TIFF* out, uint64_t budget, uint64_t outputLimit) {
  const SubDirectories sub = CarrySubDirectories(in, out);
  std::unique_ptr<tiffread::PageReader> reader;
  try {
    reader = tiffread::OpenPageReader(in, budget, /*keepAlpha=*/true);
  } catch (const tiffread::ConvertError& e) {
    throw PageError(e.what());
  }
  const tiffread::PageInfo& info = reader->Info();
  // Refused before a row is decoded, as the converter refuses the page.
  const std::string past = tiffread::PastOutputBound(in, info);
  if (!past.empty()) throw PageError("the pages would hold far more than the file: " + past);
  const int samples = info.RowComponents();
  const uint64_t rowBytes = uint64_t{info.width} * static_cast<uint64_t>(samples);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, info.width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, info.height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC,
               info.components == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (info.alpha) {
    const uint16_t kind = static_cast<uint16_t>(info.alpha);
    TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  // Uncompressed when the whole page takes at most half of what is left of the bound: the
  // page file lives only until the converter has read it, and compressing it took more
  // time than both tools spend on such a page otherwise. Larger pages stay compressed
  // (Deflate, fastest level), so that the bound holds as many of them as before.
  if (rowBytes * info.height <= outputLimit / 2) {
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  } else {
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(out, TIFFTAG_ZIPQUALITY, 1);
  }
  const uint64_t stripRows = std::clamp<uint64_t>((256u << 10) / rowBytes, 1, info.height);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(stripRows));
  CopyValue<uint16_t>(in, out, TIFFTAG_ORIENTATION);
  CopyValue<float>(in, out, TIFFTAG_XRESOLUTION);
  CopyValue<float>(in, out, TIFFTAG_YRESOLUTION);
  CopyValue<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
  // The profile when it describes the decoded pixels (a CMYK page is decoded to sRGB).
  if (!info.iccProfile.empty()) {
    TIFFSetField(out, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(info.iccProfile.size()),
                 info.iccProfile.data());
  }
  // What the page is and where it came from, and the text tags that describe it.
  CopyValue<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
  for (uint32_t tag : {TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                       TIFFTAG_MODEL, TIFFTAG_ARTIST, TIFFTAG_COPYRIGHT, TIFFTAG_HOSTCOMPUTER,
                       TIFFTAG_DOCUMENTNAME, TIFFTAG_PAGENAME}) {
    char* text = nullptr;
    if (TIFFGetField(in, tag, &text) == 1 && text &&
        Carried(Directory::kPage, tag, TIFF_ASCII, std::strlen(text) + 1, text)) {
      TIFFSetField(out, tag, text);
    }
  }
  PointToSubDirectories(out, sub);
  try {
    for (uint32_t y = 0; y < info.height; ++y) {
      const uint8_t* row = reader->NextRow();
      if (TIFFWriteScanline(out, const_cast<uint8_t*>(row), y, 0) < 0) {
        throw PageError("cannot write the page");
      }
      // A strip is written every stripRows rows: that is where the file grows.
      if ((y + 1) % stripRows == 0 && WrittenSize(out) > outputLimit) {
        throw PageError("the pages would hold far more than the file");
      }
    }
  } catch (const tiffread::ConvertError& e) {
    throw PageError(e.what());
  }
}

}  // namespace pelloran::pagesplit
