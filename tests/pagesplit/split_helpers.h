// Shared helpers of the splitter tests: the corpus, the programs, comparing converted pages.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "helpers.h"
#include "page2jpeg/converter.h"

namespace pelloran::pagesplit::testing {

inline std::string CorpusDir() {
  return PELLORAN_CORPUS_DIR;
}

inline bool HaveCorpus() {
  return std::filesystem::is_directory(CorpusDir());
}

// The TIFF files of the corpus, sorted; one empty name (a test that skips) when absent.
inline std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(CorpusDir(), ec)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".tif" || ext == ".tiff")) {
      names.push_back(e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");
  return names;
}

inline std::string SplitterPath() {
  return PAGESPLIT_PROGRAM;
}

// Test names may hold letters and digits only.
inline std::string TestName(const std::string& file) {
  std::string n = file.empty() ? "absent" : file;
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

// What the converter makes of one page: nothing, or the decoded JPEG.
struct Page {
  bool converted = false;
  std::string message;
  page2jpeg::testing::DecodedJpeg jpeg;
};

// Converts directory `directory` of `file` with the converter's library into `jpegPath`.
inline Page ConvertDirectory(const std::string& file, uint32_t directory,
                             const std::string& jpegPath) {
  Page page;
  page2jpeg::Options options;
  options.directory = directory;
  const page2jpeg::Result r = page2jpeg::ConvertToJpeg(file, jpegPath, options);
  page.message = r.message;
  if (!r.ok) return page;
  std::optional<page2jpeg::testing::DecodedJpeg> j = page2jpeg::testing::DecodeJpeg(jpegPath);
  if (!j) {
    page.message = "the JPEG does not decode";
    return page;
  }
  page.converted = true;
  page.jpeg = std::move(*j);
  return page;
}

// An empty text when the two JPEGs show the same picture (same size, components, pixels,
// ICC profile and density), else what differs.
inline std::string SamePicture(const page2jpeg::testing::DecodedJpeg& a,
                               const page2jpeg::testing::DecodedJpeg& b) {
  if (a.width != b.width || a.height != b.height || a.components != b.components) {
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + "x" +
           std::to_string(a.components) + " vs " + std::to_string(b.width) + "x" +
           std::to_string(b.height) + "x" + std::to_string(b.components);
  }
  if (a.pixels != b.pixels) {
    size_t differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
    return std::to_string(differ) + " of " + std::to_string(a.pixels.size()) + " samples differ";
  }
  if (a.icc != b.icc) {
    return "ICC profile " + std::to_string(a.icc.size()) + " vs " + std::to_string(b.icc.size()) +
           " bytes";
  }
  if (a.densityUnit != b.densityUnit || a.xDensity != b.xDensity || a.yDensity != b.yDensity) {
    return "density " + std::to_string(a.xDensity) + "x" + std::to_string(a.yDensity) + " unit " +
           std::to_string(a.densityUnit) + " vs " + std::to_string(b.xDensity) + "x" +
           std::to_string(b.yDensity) + " unit " + std::to_string(b.densityUnit);
  }
  return {};
}

// The pages libtiff finds in a file (its directory chain, loops ended); 0 for no TIFF.
inline int DirectoryCount(const std::string& file) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(file.c_str(), "rh");
  if (!tif) return 0;
  const int n = static_cast<int>(TIFFNumberOfDirectories(tif));
  TIFFClose(tif);
  return n;
}

// The bytes of a classic TIFF file, to rearrange or spoil its directories in a test.
class TiffBytes {
 public:
  bool Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (bytes.size() < 8 || (bytes[0] != 'I' && bytes[0] != 'M')) return false;
    big_ = bytes[0] == 'M';
    return U16(2) == 42;
  }
  bool Save(const std::string& path) const { return page2jpeg::testing::WriteBytes(path, bytes); }

  uint16_t U16(size_t at) const {
    return big_ ? uint16_t(bytes[at] << 8 | bytes[at + 1])
                : uint16_t(bytes[at + 1] << 8 | bytes[at]);
  }
  uint32_t U32(size_t at) const {
    return big_ ? uint32_t(U16(at)) << 16 | U16(at + 2) : uint32_t(U16(at + 2)) << 16 | U16(at);
  }
  void Put16(size_t at, uint16_t v) {
    bytes[at + (big_ ? 0 : 1)] = uint8_t(v >> 8);
    bytes[at + (big_ ? 1 : 0)] = uint8_t(v);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at + (big_ ? 0 : 2), uint16_t(v >> 16));
    Put16(at + (big_ ? 2 : 0), uint16_t(v));
  }

  // Where the header's first-directory offset lies, and where a directory's link lies.
  static size_t HeaderLink() { return 4; }
  size_t LinkOf(uint32_t ifd) const { return ifd + 2 + 12 * size_t{U16(ifd)}; }
  // The directories in chain order (a loop ends the walk).
  std::vector<uint32_t> Chain() const {
    std::vector<uint32_t> offsets;
    for (uint32_t at = U32(4); at != 0 && at + 2 <= bytes.size();) {
      if (std::find(offsets.begin(), offsets.end(), at) != offsets.end()) break;
      offsets.push_back(at);
      at = U32(LinkOf(at));
    }
    return offsets;
  }
  // The position of the entry for `tag` in directory `ifd`; 0 when there is none.
  size_t Entry(uint32_t ifd, uint16_t tag) const {
    for (size_t i = 0, n = U16(ifd); i < n; ++i) {
      if (U16(ifd + 2 + 12 * i) == tag) return ifd + 2 + 12 * i;
    }
    return 0;
  }

  std::vector<uint8_t> bytes;

 private:
  bool big_ = false;
};

}  // namespace pelloran::pagesplit::testing
