// Shared helpers of the converter tests: writing TIFFs, decoding JPEGs, running the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelloran::page2jpeg::testing {

struct TiffShape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = 1;   // PHOTOMETRIC_MINISBLACK
  uint16_t planar = 1;        // PLANARCONFIG_CONTIG
  uint16_t sampleFormat = 1;  // SAMPLEFORMAT_UINT
  uint16_t compression = 1;   // COMPRESSION_NONE
  uint16_t orientation = 1;
  uint32_t tileSize = 0;      // 0: strips
  uint32_t rowsPerStrip = 0;  // 0: one strip per plane
  std::vector<uint16_t> extraSamples;
  std::vector<uint16_t> colorMap;  // red, green, blue runs of 1 << bitsPerSample entries
  std::optional<float> xResolution, yResolution;
  uint16_t resolutionUnit = 2;
  std::vector<uint8_t> iccProfile;
  std::optional<double> sMin, sMax;
  std::vector<std::pair<uint32_t, std::string>> texts;      // text tags of the page
  std::vector<std::pair<uint32_t, std::string>> exifTexts;  // text tags of its Exif directory
};

// Writes one image. `data` is row-major sample data as libtiff holds it in memory:
// packed contiguous rows, or for separate planes one such plane after the other.
bool WriteTiff(const std::string& path, const TiffShape& shape, const std::vector<uint8_t>& data);

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;
  bool sawJfif = false;
  int densityUnit = -1;
  int xDensity = 0;
  int yDensity = 0;
  std::vector<uint8_t> icc;
  bool progressive = false;
  int lumaQuant0 = 0;  // first luminance quantizer value
  int hSamp0 = 0, vSamp0 = 0;
  std::vector<std::pair<int, int>> sampling;  // every component's h and v factor
  unsigned restartInterval = 0;               // MCUs, 0 without restart markers
  long warnings = 0;                          // libjpeg's warnings (corrupt data) while reading
};
std::optional<DecodedJpeg> DecodeJpeg(const std::string& path);
// Encodes with the converter's settings (quality 90, 4:4:4) and decodes again.
std::vector<uint8_t> JpegRoundTrip(const std::vector<uint8_t>& pixels, int width, int height,
                                   int components);

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  bool signaled = false;
  int signal = 0;
  int exitCode = -1;
  long maxRssKiB = 0;
  std::string stderrText;
};
// Runs argv[0] with the arguments, stdout to `stdoutPath` (or /dev/null), killing it after
// `timeoutSeconds`. Peak memory is the child's own (wait4).
ChildResult RunChild(const std::vector<std::string>& argv, int timeoutSeconds,
                     const std::string& stdoutPath = "");

// A fresh empty folder under $TMPDIR, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // names, sorted, hidden ones included

 private:
  std::string path_;
};

std::string ConverterPath();
bool CopyFile(const std::string& from, const std::string& to);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);

// Overwrites the start of the file's last strip with bytes no codec accepts: the strips
// before it still decode. False when the file cannot be read or written.
bool SpoilLastStrip(const std::string& path);

// A side x side bilevel G4 page in one strip, as scanners write them, with rules and a
// diagonal: large but cheap to write and to hold compressed.
bool WriteHugeFaxPage(const std::string& path, uint32_t side, uint16_t orientation);

// P6 reader for the reference decoder's output.
struct Ppm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
std::optional<Ppm> ReadPpm(const std::string& path);

}  // namespace pelloran::page2jpeg::testing
