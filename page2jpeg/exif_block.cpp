/*
 * Builds an Exif block from a TIFF page's metadata. ReadPageMetadata collects the page's non-empty
 * text tags and the plainly stored values of its EXIF directory. BuildExifBlock lays them out as a
 * little-endian TIFF structure, with the image directory first and the EXIF directory after it.
 * Orientation is always written as 1, since the converter turns the pixels itself. When the block
 * would pass kMaxExifBlock, values are dropped largest first until it fits. ToRational turns
 * libtiff's floating rational values back into numerator and denominator pairs.
 */
#include "page2jpeg/exif_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace pelloran::page2jpeg {
namespace {

constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagInteroperabilityIfd = 40965;
// ReadPageMetadata leaves these two tags out of the EXIF directory.
constexpr uint16_t kTagMakerNote = 37500;

// The page's own tags the block carries, all text.
constexpr uint16_t kImageTags[] = {270, 271, 272, 306, 315, 33432};
// description, make, model, date and time, artist, copyright

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  // The low byte goes first, so PutLe(out, 0x0102, 2) appends 02 01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Uses the same layout as PutLe but overwrites bytes already in place from `at` on.
void SetLe(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t DataBytes(const ExifValue& v) {
  // Values of up to 4 bytes sit inside the entry and take no data space. Longer ones are padded to
  // an even size, so 5 bytes take 6.
  return v.bytes.size() > 4 ? (v.bytes.size() + 1) & ~size_t{1} : 0;
}

size_t DirectorySize(const std::vector<ExifValue>& values) {
  // The size is 2 bytes of entry count, 12 per entry, 4 for the next-directory offset, then each
  // value's outside data. For example, two entries with one 7-byte text give 2 + 24 + 4 + 8 = 38.
  size_t size = 2 + 12 * values.size() + 4;
  for (const ExifValue& v : values) size += DataBytes(v);
  return size;
}

// Writes one directory at the end of `out` (offsets from `tiffStart`) with `next` 0.
void WriteDirectory(std::vector<uint8_t>& out, size_t tiffStart,
                    const std::vector<ExifValue>& values) {
  const size_t start = out.size();
  // Outside data starts right after the directory's fixed part, in entry order. Offsets are
  // counted from the TIFF header at tiffStart, not from the buffer's start.
  size_t data = start + 2 + 12 * values.size() + 4;
  PutLe(out, values.size(), 2);
  for (const ExifValue& v : values) {
    PutLe(out, v.tag, 2);
    PutLe(out, v.type, 2);
    PutLe(out, v.count, 4);
    if (v.bytes.size() <= 4) {
      // A short value is left-justified in the 4-byte field and zero-padded.
      for (size_t i = 0; i < 4; ++i) out.push_back(i < v.bytes.size() ? v.bytes[i] : 0);
    } else {
      PutLe(out, data - tiffStart, 4);
      data += DataBytes(v);
    }
  }
  PutLe(out, 0, 4);
  // The data is appended in the same order the first loop counted offsets, so each offset lands on
  // its value. Odd sizes get the pad byte that DataBytes counted.
  for (const ExifValue& v : values) {
    if (v.bytes.size() <= 4) continue;
    out.insert(out.end(), v.bytes.begin(), v.bytes.end());
    if (v.bytes.size() & 1) out.push_back(0);
  }
}

ExifValue ShortValue(uint16_t tag, uint16_t value) {
  ExifValue v{tag, TIFF_SHORT, 1, {}};
  PutLe(v.bytes, value, 2);
  return v;
}

ExifValue TextValue(uint16_t tag, const char* text) {
  ExifValue v{tag, TIFF_ASCII, 0, {}};
  // The count includes the terminating NUL, so "abc" gives 4 bytes and a count of 4.
  v.bytes.assign(text, text + std::strlen(text));
  v.bytes.push_back(0);
  v.count = static_cast<uint32_t>(v.bytes.size());
  return v;
}

// Removes the largest value of either list; false when both are empty.
bool DropLargest(PageMetadata& m) {
  std::vector<ExifValue>* from = nullptr;
  size_t at = 0, largest = 0;
  for (auto* list : {&m.image, &m.exif}) {
    for (size_t i = 0; i < list->size(); ++i) {
      // The first value seen sets `largest`, and later ones replace it only when strictly larger.
      // On a tie the earliest value is dropped, with image values coming before EXIF ones.
      if (!from || (*list)[i].bytes.size() > largest) {
        from = list;
        at = i;
        largest = (*list)[i].bytes.size();
      }
    }
  }
  if (!from) return false;
  from->erase(from->begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

// Whether a value's stored size holds `count` elements of `type` (and nothing more).
bool SizeMatches(uint64_t count, uint16_t type, size_t bytes) {
  const int width = TIFFDataWidth(static_cast<TIFFDataType>(type));
  // TIFFDataWidth gives 0 for an unknown type, which fails here. For example, 3 SHORTs must take
  // exactly 6 bytes.
  return width > 0 && count > 0 && count <= 65535 && count * width == bytes;
}

// One tag of the current directory as a value, when it is a plain one.
bool ReadValue(TIFF* tif, uint32_t tag, ExifValue& value) {
  const TIFFField* field = TIFFFieldWithTag(tif, tag);
  // A tag above 16 bits cannot fit the 2-byte tag of an entry.
  if (!field || tag > 0xffff) return false;
  const TIFFDataType type = TIFFFieldDataType(field);
  value = ExifValue{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), 0, {}};
  if (type == TIFF_ASCII) {
    char* text = nullptr;
    if (TIFFFieldPassCount(field)) return false;
    if (TIFFGetField(tif, tag, &text) != 1 || !text) return false;
    value = TextValue(static_cast<uint16_t>(tag), text);
    return value.bytes.size() <= 65535;
  }
  // This is libtiff's in-memory element size. It is compared below with the stored width, so each
  // element is copied at its real size.
  const int setSize = TIFFFieldSetGetSize(field);
  const void* data = nullptr;
  uint64_t count = 0;
  union {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    float f;
    double d;
  } single{};
  // A variable-count field comes with its count, in 16 or 32 bits as TIFFFieldSetGetCountSize
  // says.
  if (TIFFFieldPassCount(field)) {
    if (TIFFFieldSetGetCountSize(field) == 4) {
      uint32_t n = 0;
      if (TIFFGetField(tif, tag, &n, &data) != 1) return false;
      count = n;
    } else {
      uint16_t n = 0;
      if (TIFFGetField(tif, tag, &n, &data) != 1) return false;
      count = n;
    }
  } else if (TIFFFieldReadCount(field) == 1) {
    // A single value comes back by value, not through a pointer. The union holds it at any width,
    // and `data` points at it.
    if (TIFFGetField(tif, tag, &single) != 1) return false;
    data = &single;
    count = 1;
  } else if (TIFFFieldReadCount(field) > 1) {
    if (TIFFGetField(tif, tag, &data) != 1) return false;
    count = static_cast<uint64_t>(TIFFFieldReadCount(field));
  }
  // A field that takes none of the branches above leaves `data` null and is skipped. Counts above
  // 4096 are refused.
  if (!data || count == 0 || count > 4096) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  switch (type) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
    case TIFF_SHORT:
    case TIFF_SSHORT:
    case TIFF_LONG:
    case TIFF_SLONG: {
      const int width = TIFFDataWidth(type);
      if (setSize != width) return false;
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        std::memcpy(&v, p + i * width, static_cast<size_t>(width));  // little-endian host
        PutLe(value.bytes, v, width);
      }
      break;
    }
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL: {
      // libtiff may hand rationals as float (4) or double (8). Each becomes two 32-bit integers,
      // so 0.5 is written as 1 then 2.
      if (setSize != 4 && setSize != 8) return false;
      for (uint64_t i = 0; i < count; ++i) {
        double v;
        if (setSize == 4) {
          float f;
          std::memcpy(&f, p + i * 4, 4);
          v = f;
        } else {
          std::memcpy(&v, p + i * 8, 8);
        }
        int64_t num = 0, den = 1;
        if (!ToRational(v, type == TIFF_SRATIONAL, num, den)) return false;
        PutLe(value.bytes, static_cast<uint64_t>(num), 4);
        PutLe(value.bytes, static_cast<uint64_t>(den), 4);
      }
      break;
    }
    default:
      return false;
  }
  value.count = static_cast<uint32_t>(count);
  // The value is refused unless its bytes equal count times the type's width.
  return SizeMatches(count, value.type, value.bytes.size());
}

}  // namespace

bool ToRational(double v, bool isSigned, int64_t& numerator, int64_t& denominator) {
  // These are the largest numerator and denominator a 32-bit signed or unsigned field holds.
  const double limit = isSigned ? 2147483647.0 : 4294967295.0;
  if (!std::isfinite(v) || (!isSigned && v < 0) || std::fabs(v) > limit) return false;
  const bool negative = v < 0;
  const double x = std::fabs(v);
  // Convergents h/k of the continued fraction of x.
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double rest = x;
  // The loop takes at most 40 terms. It stops before a convergent whose denominator would pass
  // 1000000 or whose numerator would pass the limit, keeping the last one that fit.
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(rest);
    if (a > limit) break;
    const auto ai = static_cast<int64_t>(a);
    const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (k2 > 1000000 || h2 > static_cast<int64_t>(limit)) break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    const double frac = rest - a;
    // The loop ends when the remainder is nearly zero or h1/k1 is within a relative 1e-12 of x.
    // For 0.75 the terms 0, 1, 3 give 0/1, 1/1, then 3/4, whose remainder is 0.
    if (frac < 1e-12 || std::fabs(static_cast<double>(h1) / k1 - x) <= x * 1e-12) break;
    rest = 1 / frac;
  }
  if (k1 == 0) return false;
  numerator = negative ? -h1 : h1;
  denominator = k1;
  return true;
}

std::vector<uint8_t> BuildExifBlock(PageMetadata m) {
  for (auto* list : {&m.image, &m.exif}) {
    // Each list is sorted by tag and duplicates are removed, keeping the first of each tag because
    // stable_sort keeps input order among equal tags. TIFF directories are read in ascending tag
    // order.
    std::stable_sort(list->begin(), list->end(),
                     [](const ExifValue& a, const ExifValue& b) { return a.tag < b.tag; });
    list->erase(std::unique(list->begin(), list->end(),
                            [](const ExifValue& a, const ExifValue& b) { return a.tag == b.tag; }),
                list->end());
  }
  // Each round lays out the current values. When the total passes kMaxExifBlock, the largest value
  // is dropped and the layout tried again, until it fits or nothing is left.
  for (;;) {
    if (m.Empty()) return {};
    std::vector<ExifValue> image = m.image;
    // The page's own Orientation and EXIF pointer are replaced: Orientation with 1, and the
    // pointer with a placeholder that is filled once its offset is known.
    image.erase(std::remove_if(image.begin(), image.end(),
                               [](const ExifValue& v) {
                                 return v.tag == kTagOrientation || v.tag == kTagExifIfd;
                               }),
                image.end());
    image.push_back(ShortValue(kTagOrientation, 1));
    if (!m.exif.empty()) image.push_back(ExifValue{kTagExifIfd, TIFF_LONG, 1, {0, 0, 0, 0}});
    std::stable_sort(image.begin(), image.end(),
                     [](const ExifValue& a, const ExifValue& b) { return a.tag < b.tag; });
    const size_t total =
        6 + 8 + DirectorySize(image) + (m.exif.empty() ? 0 : DirectorySize(m.exif));
    if (total > kMaxExifBlock) {
      if (!DropLargest(m)) return {};
      continue;
    }
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const size_t tiffStart = 6;
    if (!m.exif.empty()) {
      // The EXIF directory follows the image directory and its data, which begin right after the
      // 8-byte header.
      const size_t exifOffset = 8 + DirectorySize(image);
      for (ExifValue& v : image) {
        if (v.tag == kTagExifIfd) SetLe(v.bytes, 0, exifOffset, 4);
      }
    }
    WriteDirectory(out, tiffStart, image);
    if (!m.exif.empty()) WriteDirectory(out, tiffStart, m.exif);
    return out;
  }
}

bool ReadPageMetadata(TIFF* tif, PageMetadata& metadata) {
  for (uint16_t tag : kImageTags) {
    char* text = nullptr;
    // Only the listed text tags are taken, and only when present and non-empty.
    if (TIFFGetField(tif, tag, &text) == 1 && text && *text) {
      metadata.image.push_back(TextValue(tag, text));
    }
  }
  toff_t exifOffset = 0;
  // A page without an EXIF directory is not a failure.
  if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) != 1 || exifOffset == 0) return true;
  // The page's directory offset is kept to return to it afterwards. Only a failed return gives
  // false; a failed EXIF read just leaves the EXIF list empty.
  const uint64_t page = TIFFCurrentDirOffset(tif);
  if (TIFFReadEXIFDirectory(tif, exifOffset)) {
    const int n = TIFFGetTagListCount(tif);
    for (int i = 0; i < n; ++i) {
      const uint32_t tag = TIFFGetTagListEntry(tif, i);
      if (tag == kTagInteroperabilityIfd || tag == kTagMakerNote) continue;
      ExifValue value;
      if (ReadValue(tif, tag, value)) metadata.exif.push_back(std::move(value));
    }
  }
  return TIFFSetSubDirectory(tif, page) == 1;
}

}  // namespace pelloran::page2jpeg
