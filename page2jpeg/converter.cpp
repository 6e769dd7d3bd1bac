#include "converter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "naming.hpp"
#include "page_reader.hpp"

namespace p2j {
namespace {

// libtiff reports through callbacks; keep the first error for the one-line message and
// drop warnings so stderr is not flooded.
thread_local std::string* tlFirstError = nullptr;

void recordTiffError(const char* module, const char* fmt, va_list ap) {
  if (!tlFirstError || !tlFirstError->empty()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (module && *module) {
    *tlFirstError = std::string(module) + ": " + text;
  } else {
    *tlFirstError = text;
  }
}

void globalTiffError(const char* module, const char* fmt, va_list ap) {
  recordTiffError(module, fmt, ap);
}

int fileTiffError(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  recordTiffError(module, fmt, ap);
  return 1;
}

int fileTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

class TiffErrorScope {
 public:
  TiffErrorScope() : previous_(tlFirstError) {
    tlFirstError = &first_;
    TIFFSetErrorHandler(globalTiffError);
    TIFFSetWarningHandler(nullptr);
  }
  ~TiffErrorScope() { tlFirstError = previous_; }
  TiffErrorScope(const TiffErrorScope&) = delete;
  TiffErrorScope& operator=(const TiffErrorScope&) = delete;
  const std::string& first() const { return first_; }

 private:
  std::string first_;
  std::string* previous_;
};

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TIFF* openTiff(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, fileTiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, fileTiffWarning, nullptr);
  // No single libtiff buffer for one page may exceed this, whatever the file claims.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{256} << 20);
  // "m": no memory mapping, so reading a large file does not grow the resident set.
  TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Baseline JPEG encoder on a stdio stream. libjpeg reports fatal errors by longjmp, so every
// call into it sits behind its own setjmp and only trivially destructible locals.
class JpegWriter {
 public:
  JpegWriter() {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = onError;
    err_.pub.output_message = [](j_common_ptr) {};
    err_.owner = this;
    if (setjmp(err_.jump)) return;
    jpeg_create_compress(&cinfo_);
    created_ = true;
  }
  ~JpegWriter() {
    if (created_) jpeg_destroy_compress(&cinfo_);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  void start(FILE* file, uint32_t width, uint32_t height, const PageInfo& info, bool transposed) {
    if (!created_) throw ConvertError("JPEG: " + error_);
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    jpeg_stdio_dest(&cinfo_, file);
    cinfo_.image_width = width;
    cinfo_.image_height = height;
    cinfo_.input_components = info.components;
    cinfo_.in_color_space = info.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo_);  // 4:2:0 for colour, Huffman tables fixed, baseline
    jpeg_set_quality(&cinfo_, kJpegQuality, TRUE);
    cinfo_.optimize_coding = FALSE;
    cinfo_.write_JFIF_header = TRUE;
    if (info.densityUnit != 0) {
      const double x = transposed ? info.yResolution : info.xResolution;
      const double y = transposed ? info.xResolution : info.yResolution;
      cinfo_.density_unit = static_cast<UINT8>(info.densityUnit);
      cinfo_.X_density = static_cast<UINT16>(std::clamp(std::lround(x), 1L, 65535L));
      cinfo_.Y_density = static_cast<UINT16>(std::clamp(std::lround(y), 1L, 65535L));
    }
    jpeg_start_compress(&cinfo_, TRUE);
    if (!info.iccProfile.empty()) {
      jpeg_write_icc_profile(&cinfo_, info.iccProfile.data(),
                             static_cast<unsigned>(info.iccProfile.size()));
    }
  }

  void write(const uint8_t* row) {
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&cinfo_, rows, 1);
  }

  void finish() {
    if (setjmp(err_.jump)) throw ConvertError("JPEG: " + error_);
    jpeg_finish_compress(&cinfo_);
  }

 private:
  struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegWriter* owner;
  };

  static void onError(j_common_ptr cinfo) {
    auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    mgr->owner->error_ = text;
    std::longjmp(mgr->jump, 1);
  }

  jpeg_compress_struct cinfo_{};
  ErrorManager err_{};
  bool created_ = false;
  std::string error_;
};

bool writeAll(int fd, const uint8_t* data, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t n = pwrite(fd, data, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool readAll(int fd, uint8_t* data, size_t len, uint64_t offset) {
  while (len > 0) {
    const ssize_t n = pread(fd, data, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The decoded page, held for orientations that need rows out of order: in memory when it
// fits the budget, otherwise in an unlinked temporary file beside the output.
class PageStore {
 public:
  PageStore(uint64_t rowBytes, uint32_t rows, uint64_t budget, const std::string& folder)
      : rowBytes_(rowBytes) {
    const uint64_t total = checkedMul(rowBytes, rows);
    if (total <= budget) {
      memory_.resize(static_cast<size_t>(total));
      return;
    }
    std::string name = folder + "/.page2jpeg-spill.XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ < 0)
      throw ConvertError("cannot create a spill file in " + folder + ": " + std::strerror(errno));
    unlink(name.c_str());  // gone from the folder at once; space freed on close
  }
  ~PageStore() {
    if (fd_ >= 0) close(fd_);
  }
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  void writeRow(uint32_t y, const uint8_t* src) {
    const uint64_t offset = uint64_t{y} * rowBytes_;
    if (fd_ < 0) {
      std::memcpy(memory_.data() + offset, src, static_cast<size_t>(rowBytes_));
    } else if (!writeAll(fd_, src, static_cast<size_t>(rowBytes_), offset)) {
      throw ConvertError(std::string("cannot write the spill file: ") + std::strerror(errno));
    }
  }

  void read(uint32_t y, uint64_t start, uint64_t len, uint8_t* dst) const {
    const uint64_t offset = uint64_t{y} * rowBytes_ + start;
    if (fd_ < 0) {
      std::memcpy(dst, memory_.data() + offset, static_cast<size_t>(len));
    } else if (!readAll(fd_, dst, static_cast<size_t>(len), offset)) {
      throw ConvertError("cannot read back the spill file");
    }
  }

 private:
  uint64_t rowBytes_;
  std::vector<uint8_t> memory_;
  int fd_ = -1;
};

void reversePixels(const uint8_t* src, uint8_t* dst, uint32_t width, int comps) {
  for (uint32_t x = 0; x < width; ++x) {
    std::memcpy(dst + size_t{width - 1 - x} * comps, src + size_t{x} * comps, comps);
  }
}

// Feeds the encoder the page as it should be seen, applying the Orientation tag.
void encodePage(PageReader& reader, JpegWriter& jpeg, uint64_t budget, const std::string& folder) {
  const PageInfo& info = reader.info();
  const uint32_t w = info.width, h = info.height;
  const int c = info.components;
  const int o = info.orientation;
  const bool transpose = o >= 5;
  // After the optional transpose: which axes are mirrored.
  const bool flipX = o == 2 || o == 3 || o == 6 || o == 7;
  const bool flipY = o == 3 || o == 4 || o == 7 || o == 8;
  const uint32_t outW = transpose ? h : w;
  const uint32_t outH = transpose ? w : h;
  const uint64_t rowBytes = checkedMul(w, c);
  std::vector<uint8_t> out(static_cast<size_t>(checkedMul(outW, c)));

  if (!transpose && !flipY) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = reader.nextRow();
      if (flipX) {
        reversePixels(row, out.data(), w, c);
        row = out.data();
      }
      jpeg.write(row);
    }
    return;
  }

  PageStore store(rowBytes, h, budget, folder);
  for (uint32_t y = 0; y < h; ++y) store.writeRow(y, reader.nextRow());

  if (!transpose) {
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < outH; ++y) {
      store.read(flipY ? h - 1 - y : y, 0, rowBytes, row.data());
      if (flipX) {
        reversePixels(row.data(), out.data(), w, c);
        jpeg.write(out.data());
      } else {
        jpeg.write(row.data());
      }
    }
    return;
  }

  // Output row y is stored column (flipY ? w-1-y : y); gather a band of columns at a time.
  const uint64_t columnBytes = checkedMul(h, c);
  const uint32_t band =
      static_cast<uint32_t>(std::clamp<uint64_t>((budget / 4) / columnBytes, 1, outH));
  std::vector<uint8_t> block(static_cast<size_t>(checkedMul(columnBytes, band)));
  for (uint32_t y0 = 0; y0 < outH; y0 += band) {
    const uint32_t count = std::min(band, outH - y0);
    const uint32_t c0 = flipY ? w - (y0 + count) : y0;
    const size_t stride = size_t{count} * c;
    for (uint32_t sy = 0; sy < h; ++sy) {
      store.read(sy, uint64_t{c0} * c, stride, block.data() + sy * stride);
    }
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t y = y0 + k;
      const uint32_t local = (flipY ? w - 1 - y : y) - c0;
      for (uint32_t x = 0; x < outW; ++x) {
        const uint32_t sy = flipX ? h - 1 - x : x;
        std::memcpy(out.data() + size_t{x} * c, block.data() + sy * stride + size_t{local} * c, c);
      }
      jpeg.write(out.data());
    }
  }
}

std::string oneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result convertToJpeg(const std::string& input, const std::string& output, const Options& options) {
  TiffErrorScope errors;
  const std::string folder = folderOf(output);
  std::string tempPath;
  int fd = -1;
  FILE* file = nullptr;
  auto failure = [&](const std::string& what) {
    if (file) {
      std::fclose(file);
    } else if (fd >= 0) {
      close(fd);
    }
    if (!tempPath.empty()) unlink(tempPath.c_str());
    std::string message = what;
    if (!errors.first().empty() && message.find(errors.first()) == std::string::npos) {
      message += " (" + errors.first() + ")";
    }
    return Result{false, oneLine(message)};
  };

  try {
    TiffPtr tif(openTiff(input));
    if (!tif) {
      return failure(errors.first().empty() ? "cannot open as a TIFF file" : "cannot read");
    }
    std::unique_ptr<PageReader> reader = openPageReader(tif.get(), options.memoryBudget);
    const PageInfo& info = reader->info();
    const bool transposed = info.orientation >= 5;

    tempPath = folder + "/." + baseName(output) + ".XXXXXX";
    fd = mkstemp(tempPath.data());
    if (fd < 0) {
      tempPath.clear();
      return failure("cannot create a file in " + folder + ": " + std::strerror(errno));
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // mkstemp makes 0600; the JPEG gets ordinary permissions
    file = fdopen(fd, "wb");
    if (!file) return failure(std::string("cannot write: ") + std::strerror(errno));

    {
      JpegWriter jpeg;
      jpeg.start(file, transposed ? info.height : info.width, transposed ? info.width : info.height,
                 info, transposed);
      encodePage(*reader, jpeg, options.memoryBudget, folder);
      jpeg.finish();
    }
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int closed = std::fclose(file);
    file = nullptr;
    fd = -1;
    if (!flushed || closed != 0) return failure("cannot write " + output + ": disk full?");
    reader.reset();
    tif.reset();
    if (std::rename(tempPath.c_str(), output.c_str()) != 0) {
      return failure("cannot create " + output + ": " + std::strerror(errno));
    }
    tempPath.clear();
    return Result{true, {}};
  } catch (const ConvertError& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::length_error&) {
    return failure("out of memory");
  }
}

int runCommandLine(int argc, const char* const* argv) {
  const std::optional<std::string> input = parseCommandLine(argc, argv);
  if (!input) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const Result result = convertToJpeg(*input, outputPathFor(*input));
  if (!result.ok) {
    std::fprintf(stderr, "page2jpeg: %s: %s\n", input->c_str(), result.message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace p2j
