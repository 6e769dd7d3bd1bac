#include "page2jpeg/converter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "page2jpeg/band_pipeline.h"
#include "page2jpeg/exif_block.h"
#include "page2jpeg/jpeg_writer.h"
#include "page2jpeg/naming.h"
#include "page2jpeg/page_store.h"
#include "page2jpeg/split_encoder.h"
#include "page2jpeg/tool_files.h"
#include "page2jpeg/transposed_store.h"
#include "tiffread/damage_check.h"
#include "tiffread/jpeg_signature.h"
#include "tiffread/output_bound.h"
#include "tiffread/page_reader.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of
namespace {

// libtiff reports through callbacks. A file's errors go to the conversion's messages through
// its open options; errors libtiff reports without a file go to the messages of the
// conversion running on this thread (the decoding thread of a pipeline is set to it too).
thread_local TiffMessages* tlMessages = nullptr;

void GlobalTiffError(const char* module, const char* fmt, va_list ap) {
  if (tlMessages) KeepFirstMessage(*tlMessages, module, fmt, ap);
}

// Warnings without a file are dropped so stderr is not flooded (a file's own warnings go
// through its open options, OpenOptionsFor).
class TiffErrorScope {
 public:
  TiffErrorScope() : previous_(tlMessages) {
    tlMessages = &messages_;
    TIFFSetErrorHandler(GlobalTiffError);
    TIFFSetWarningHandler(nullptr);
  }
  ~TiffErrorScope() { tlMessages = previous_; }
  TiffErrorScope(const TiffErrorScope&) = delete;
  TiffErrorScope& operator=(const TiffErrorScope&) = delete;
  TiffMessages& Messages() { return messages_; }
  const std::string& First() const { return messages_.first; }

 private:
  TiffMessages messages_;
  TiffMessages* previous_;
};

// "m": no memory mapping, so reading a large file does not grow the resident set.
TIFF* OpenTiff(const std::string& path, const char* mode, TiffMessages& messages,
               std::string& refusal) {
  TiffOpenOptions options = OpenOptionsFor(messages);
  if (!options) return nullptr;
  return OpenTiffFile(path, mode, options.get(), refusal);
}

void ReversePixels(const uint8_t* src, uint8_t* dst, uint32_t width, int comps) {
  if (comps == 1) {
    // Eight bytes at a time, byte-swapped.
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      uint64_t v;
      std::memcpy(&v, src + width - x - 8, 8);
      v = __builtin_bswap64(v);
      std::memcpy(dst + x, &v, 8);
    }
    for (; x < width; ++x) dst[x] = src[width - 1 - x];
    return;
  }
  const uint8_t* s = src + size_t{width} * comps;
  for (uint32_t x = 0; x < width; ++x) {
    s -= comps;
    for (int k = 0; k < comps; ++k) dst[k] = s[k];
    dst += comps;
  }
}

// Where a page stopped decoding: that stored row and the reason.
struct Damage {
  uint32_t row = 0;
  std::string why;
};

// The stored rows of a page, top to bottom. A row that cannot be decoded ends the reading:
// it and every row after it are white, and `damage` says from where. When not even the first
// row decodes there is no page, and the error goes on.
class RowsOrWhite {
 public:
  RowsOrWhite(PageReader& reader, std::optional<Damage>& damage)
      : reader_(reader),
        damage_(damage),
        white_(static_cast<size_t>(
                   CheckedMul(reader.Info().width, uint64_t(reader.Info().RowComponents()))),
               0xFF) {}

  const uint8_t* Next() {
    const uint32_t row = row_++;
    if (damage_) return white_.data();
    try {
      return reader_.NextRow();
    } catch (const UntrustedPage&) {
      throw;  // not even the rows handed out already
    } catch (const ConvertError& e) {
      if (row == 0) throw;
      damage_ = Damage{row, e.what()};
      return white_.data();
    }
  }

 private:
  PageReader& reader_;
  std::optional<Damage>& damage_;
  std::vector<uint8_t> white_;
  uint32_t row_ = 0;
};

// Feeds the encoder the page as it should be seen, applying the Orientation tag.
void EncodePage(PageReader& pageReader, JpegWriter& jpeg, uint64_t budget,
                const std::string& folder, std::optional<Damage>& damage) {
  const PageInfo& info = pageReader.Info();
  RowsOrWhite reader(pageReader, damage);
  const uint32_t w = info.width, h = info.height;
  const int c = info.components;
  const int o = info.orientation;
  const bool transpose = o >= 5;
  // After the optional transpose: which axes are mirrored.
  const bool flipX = o == 2 || o == 3 || o == 6 || o == 7;
  const bool flipY = o == 3 || o == 4 || o == 7 || o == 8;
  const uint32_t outW = transpose ? h : w;
  const uint32_t outH = transpose ? w : h;
  const uint64_t rowBytes = CheckedMul(w, c);
  std::vector<uint8_t> out(static_cast<size_t>(CheckedMul(outW, c)));

  if (!transpose && !flipY) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = reader.Next();
      if (flipX) {
        ReversePixels(row, out.data(), w, c);
        row = out.data();
      }
      jpeg.Write(row);
    }
    return;
  }

  if (!transpose) {
    PageStore store(rowBytes, h, budget, folder);
    for (uint32_t y = 0; y < h; ++y) store.WriteRow(y, reader.Next());
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < outH; ++y) {
      store.Read(flipY ? h - 1 - y : y, 0, rowBytes, row.data());
      if (flipX) {
        ReversePixels(row.data(), out.data(), w, c);
        jpeg.Write(out.data());
      } else {
        jpeg.Write(row.data());
      }
    }
    return;
  }

  // Output row y is stored column (flipY ? w-1-y : y), read bottom to top when flipX.
  TransposedStore store(w, h, c, info.bilevel, flipX, budget, folder);
  for (uint32_t y = 0; y < h; ++y) store.WriteRow(reader.Next());
  for (uint32_t y = 0; y < outH; ++y) {
    store.ReadColumn(flipY ? w - 1 - y : y, out.data());
    jpeg.Write(out.data());
  }
}

// Pages of at least this many decoded bytes are cut in two halves on two processors; below
// that the second handle, thread and encoder cost about what they save.
constexpr uint64_t kSplitMinPageBytes = uint64_t{1} << 19;

// The top half's share of the rows when the page is one strip (or one row of tiles) and is
// cut all the same (`Options::split` 2): the bottom half's handle then decodes the top
// half's rows again before its own, so the top half takes more of the encoding; chosen from
// the decoding and encoding times of A4 pages in CCITT G4 (decoding about a third of
// encoding).
constexpr double kDecodeAgainTopShare = 0.58;

// Whether the page is cut in two halves (each decoded through its own handle and encoded on
// its own thread), and where. Upright pages only (mirrored or not): the others are held
// whole before they are encoded.
SplitPlan PlanHalves(TIFF* tif, const PageReader& reader, const Options& options) {
  const PageInfo& info = reader.Info();
  if (options.threads == 1 || options.split == 1 || info.orientation > 2) return {};
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_OJPEG) return {};  // one JPEG stream through every strip
  // Two readers and the bottom half's bytes within half the budget, beside the coefficients.
  if (reader.BufferBytes() > options.memoryBudget / 8) return {};
  if (options.split != 2) {
    const uint64_t bytes = uint64_t{info.width} * info.height * info.components;
    if (bytes < kSplitMinPageBytes || std::thread::hardware_concurrency() < 2) return {};
  }
  uint32_t chunkRows = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunkRows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunkRows);
  }
  const bool decodeAgain = chunkRows >= info.height;
  // Decoding rows twice costs more than the halves save wherever the other processor has
  // pages of its own, as in every run of more than one page: such pages go in bands.
  if (decodeAgain && options.split != 2) return {};
  return PlanSplit(info.width, info.height, decodeAgain ? kDecodeAgainTopShare : 0.5);
}

// Rows [first, first + count) of `reader` to `jpeg`, mirrored for orientation 2.
void FeedRows(PageReader& reader, JpegWriter& jpeg, uint32_t count, std::vector<uint8_t>& out,
              const std::atomic<bool>* cancelled) {
  const PageInfo& info = reader.Info();
  for (uint32_t y = 0; y < count; ++y) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) {
      throw ConvertError("stopped");
    }
    const uint8_t* row = reader.NextRow();
    if (info.orientation == 2) {
      ReversePixels(row, out.data(), info.width, info.components);
      row = out.data();
    }
    jpeg.Write(row);
  }
}

// Optimised Huffman tables need every coefficient of the page in memory (two bytes a sample):
// they are made when those fit the memory bound, whatever the orientation, so a turned page
// and its upright twin are the same file. With a turned page held in memory (at most half
// the bound then) the process holds at most one and a half times the bound.
bool OptimizedTablesFit(const PageInfo& info, uint64_t budget) {
  return CoefficientBytes(info.width, info.height, info.components) <= budget;
}

// The rows of the page's first strip, or of its first row of tiles.
uint32_t FirstStripRows(TIFF* tif) {
  uint32_t rows = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  return std::min(rows, height);
}

std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The input's bytes when it is a JPEG file (FF D8 FF) and not a TIFF; nothing otherwise,
// with `refusal` set when the input is no regular file or cannot be opened at all.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenIfJpeg(const std::string& input, std::string& refusal) {
  FilePtr f(OpenInput(input, refusal));
  if (!f) return nullptr;
  unsigned char head[3] = {};
  if (std::fread(head, 1, 3, f.get()) != 3 || !tiffread::IsJpegSignature(head, 3)) return nullptr;
  std::rewind(f.get());
  return f;
}

// The JPEG written out unchanged, through a temporary name like every output.
Result PassJpegThrough(std::FILE* in, const std::string& output, const std::string& folder) {
  PendingOutput pending(folder, BaseName(output));
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (std::fwrite(buffer.data(), 1, n, pending.Stream()) != n) {
      return Result{false, "cannot write " + output + ": disk full?", {}};
    }
  }
  if (std::ferror(in)) return Result{false, "cannot read the input", {}};
  if (!pending.Close()) return Result{false, "cannot write " + output + ": disk full?", {}};
  if (!pending.Commit()) {
    return Result{false, "cannot create " + output + ": " + LastSystemError(), {}};
  }
  return Result{true, {}, {}};
}

}  // namespace

Result ConvertToJpeg(const std::string& input, const std::string& output, const Options& options) {
  TiffErrorScope errors;
  const std::string folder = FolderOf(output);
  auto failure = [&](const std::string& what) {
    return Result{false, OneLine(WithDetail(what, errors.Messages())), {}};
  };

  try {
    // A JPEG under a TIFF name is the picture it is: its own bytes are the output.
    // Nothing but a regular file is opened: a pipe would keep the converter waiting.
    std::string refusal;
    if (FilePtr jpeg = OpenIfJpeg(input, refusal)) {
      if (options.directory != 0) return failure("a JPEG file has one page only");
      return PassJpegThrough(jpeg.get(), output, folder);
    }
    if (!refusal.empty()) return failure("cannot open: " + refusal);
    // Another page than the first: the header alone, then that directory, so a broken
    // first directory does not keep the others from being read.
    TiffPtr tif(OpenTiff(input, options.directory == 0 ? "rm" : "rmh", errors.Messages(), refusal));
    if (!refusal.empty()) return failure("cannot open: " + refusal);
    if (!tif) {
      return failure(errors.First().empty() ? "cannot open as a TIFF file" : "cannot read");
    }
    if (options.directory != 0 && !TIFFSetDirectory(tif.get(), options.directory)) {
      return failure("cannot read page " + std::to_string(uint64_t{options.directory} + 1));
    }
    // The page's description for the EXIF block, read before the reader sets the page up.
    PageMetadata metadata;
    if (!ReadPageMetadata(tif.get(), metadata)) return failure("cannot read the page again");
    // Errors libtiff recovers from while decoding count as damage from that row on.
    std::unique_ptr<PageReader> opened = OpenPageReader(tif.get(), options.memoryBudget);
    // A page that reads the same stored bytes again and again is held, before any of it is
    // decoded, to the bound the splitter holds its pages to: a source of one page is handed
    // to the converter as it is.
    CheckOutputBound(tif.get(), opened->Info());
    std::unique_ptr<PageReader> reader =
        CheckRecoveredErrors(std::move(opened), errors.Messages(), FirstStripRows(tif.get()));

    // A large upright page: the bottom half through a second handle of its own, opened here
    // so that a file that will not open twice is simply converted on one thread.
    SplitPlan plan = PlanHalves(tif.get(), *reader, options);
    TiffMessages bottomMessages;
    TiffPtr bottomTif;
    std::unique_ptr<PageReader> bottomReader;
    if (plan.splitRow != 0) {
      try {
        std::string bottomRefusal;
        bottomTif.reset(
            OpenTiff(input, options.directory == 0 ? "rm" : "rmh", bottomMessages, bottomRefusal));
        if (bottomTif &&
            (options.directory == 0 || TIFFSetDirectory(bottomTif.get(), options.directory))) {
          bottomReader = CheckRecoveredErrors(OpenPageReader(bottomTif.get(), options.memoryBudget),
                                              bottomMessages);
        }
      } catch (const ConvertError&) {
        bottomReader.reset();
      }
      if (!bottomReader) plan = {};
    }
    if (plan.splitRow == 0 && UsePipeline(reader->Info(), options.threads)) {
      // The decoding thread reports libtiff's errors into this conversion's message.
      const uint32_t bandRows =
          PipelineBandRows(reader->Info(), options.memoryBudget, options.bandRows);
      reader = StartPipeline(
          std::move(reader), bandRows, [messages = tlMessages] { tlMessages = messages; },
          options.threadStarter);
    }
    const PageInfo& info = reader->Info();
    const bool transposed = info.orientation >= 5;
    JpegExtras extras;
    extras.exif = BuildExifBlock(std::move(metadata));
    extras.optimizeCoding = OptimizedTablesFit(info, options.memoryBudget);

    // Written under a temporary name, so a failure half-way leaves no output behind.
    PendingOutput pending(folder, BaseName(output));
    bool written = false;
    std::optional<Damage> damage;
    if (plan.splitRow != 0) {
      std::vector<uint8_t> topRow(static_cast<size_t>(CheckedMul(info.width, info.components)));
      std::vector<uint8_t> bottomRow(topRow.size());
      auto feedTop = [&](JpegWriter& jpeg) {
        FeedRows(*reader, jpeg, plan.splitRow, topRow, nullptr);
      };
      auto feedBottom = [&](JpegWriter& jpeg, const std::atomic<bool>& cancelled) {
        tlMessages = &bottomMessages;  // libtiff's errors on this thread are the bottom's
        try {
          bottomReader->SkipRows(plan.splitRow);
          FeedRows(*bottomReader, jpeg, info.height - plan.splitRow, bottomRow, &cancelled);
        } catch (const ConvertError& e) {
          throw ConvertError(WithDetail(e.what(), bottomMessages));
        }
      };
      try {
        written = EncodeInHalves(pending.Stream(), info.width, info.height, info, false, plan,
                                 feedTop, feedBottom, extras, options.memoryBudget / 8, folder,
                                 options.threadStarter) == SplitOutcome::kWritten;
      } catch (const ConvertError&) {
        // A page that fails in either half is converted again on one thread, which decides
        // what a failing page gives and says why, as for any page.
        bottomReader.reset();
        bottomTif.reset();
        reader.reset();
        tif.reset();
        Options again = options;
        again.split = 1;
        return ConvertToJpeg(input, output, again);
      }
    }
    if (!written) {
      const uint32_t outWidth = transposed ? info.height : info.width;
      const uint32_t outHeight = transposed ? info.width : info.height;
      auto feed = [&](JpegWriter& jpeg) {
        EncodePage(*reader, jpeg, options.memoryBudget, folder, damage);
      };
      if (extras.optimizeCoding) {
        EncodeWithOptimalTables(pending.Stream(), outWidth, outHeight, info, transposed, feed,
                                extras, folder);
      } else {
        JpegWriter jpeg;
        jpeg.Start(pending.Stream(), outWidth, outHeight, info, transposed, extras);
        feed(jpeg);
        jpeg.Finish();
      }
    }
    if (!pending.Close()) return failure("cannot write " + output + ": disk full?");
    reader.reset();
    tif.reset();
    bottomReader.reset();
    bottomTif.reset();
    if (!pending.Commit()) {
      return failure("cannot create " + output + ": " + LastSystemError());
    }
    if (damage) {
      std::string why = damage->why;
      const std::string& latest = errors.Messages().latest;
      if (!latest.empty() && why.find(latest) == std::string::npos) why += " (" + latest + ")";
      return Result{true, OneLine(why), damage->row};
    }
    return Result{true, {}, {}};
  } catch (const ConvertError& e) {
    return failure(e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::length_error&) {
    return failure("out of memory");
  }
}

}  // namespace pelloran::page2jpeg
