#include "splitter.hpp"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "common/page_names.h"
#include "converter.hpp"
#include "page_copy.hpp"
#include "page_files.hpp"
#include "page_reader.hpp"

namespace psplit {
namespace {

// libtiff's messages about one file: the first error is kept for the page's line, warnings
// are dropped.
struct TiffMessages {
  std::string first;
};

int keepFirstError(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  auto* messages = static_cast<TiffMessages*>(data);
  if (!messages || !messages->first.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  messages->first = module && *module ? std::string(module) + ": " + text : text;
  return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using OpenOptions = std::unique_ptr<TIFFOpenOptions, OptionsFree>;

OpenOptions openOptions(TiffMessages& messages) {
  OpenOptions options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepFirstError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropWarning, nullptr);
  // No single libtiff buffer may exceed this, whatever the file claims.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  return options;
}

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

std::string withDetail(const std::string& what, const TiffMessages& messages) {
  if (messages.first.empty() || what.find(messages.first) != std::string::npos) return what;
  return what + " (" + messages.first + ")";
}

// A JPEG file is a page of its own: its bytes, unchanged, under the first page name.
bool writeJpegPage(const SourceFile& source, const std::string& name, const Options& options,
                   std::string& why) {
  NewFile page(name);
  if (!page.ok()) {
    why = page.error();
    return false;
  }
  std::vector<unsigned char> buffer(std::max<size_t>(options.copyChunk, 1));
  for (uint64_t done = 0; done < source.size();) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(buffer.size(), source.size() - done));
    if (!source.readAt(buffer.data(), len, done)) {
      why = "cannot read the source: " + lastSystemError();
      return false;
    }
    if (!page.write(buffer.data(), len)) {
      why = page.error();
      return false;
    }
    done += len;
  }
  if (!page.close()) {
    why = page.error();
    return false;
  }
  page.keep();
  return true;
}

// One way of writing the current directory into a new file `name`; false (and no file)
// when it fails.
template <typename Write>
bool writeTiffPage(const std::string& name, const char* mode, Write&& write, std::string& why) {
  TiffMessages messages;
  NewFile page(name);
  if (!page.ok()) {
    why = page.error();
    return false;
  }
  OpenOptions options = openOptions(messages);
  TiffPtr out(page.openTiff(mode, options.get()));
  if (!out) {
    why = withDetail("cannot write " + name, messages);
    return false;
  }
  try {
    write(out.get());
    if (!TIFFWriteDirectory(out.get())) throw PageError("cannot write " + name);
  } catch (const PageError& e) {
    why = withDetail(e.what(), messages);
    return false;
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
  }
  out.reset();
  page.keep();
  return true;
}

// The offsets of the source's directories in chain order, read from the file itself: the
// walk ends at the end of the chain, at a link that cannot be read, or at a directory already
// seen (a chain that loops). Reading directory k by its offset costs the same for every k;
// libtiff's TIFFSetDirectory walks the chain from the start each time.
std::vector<uint64_t> directoryOffsets(const SourceFile& file) {
  std::vector<uint64_t> offsets;
  unsigned char header[16] = {};
  if (file.size() < 8 || !file.readAt(header, 8, 0)) return offsets;
  const bool big = header[0] == 'M';
  auto value = [big](const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= uint64_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
    return v;
  };
  const bool bigTiff = value(header + 2, 2) == 43;
  if (bigTiff && !file.readAt(header, 16, 0)) return offsets;
  const int countBytes = bigTiff ? 8 : 2;
  const int entryBytes = bigTiff ? 20 : 12;
  const int linkBytes = bigTiff ? 8 : 4;
  std::unordered_set<uint64_t> seen;
  unsigned char buffer[8];
  for (uint64_t at = bigTiff ? value(header + 8, 8) : value(header + 4, 4); at != 0;) {
    if (!seen.insert(at).second) break;
    if (at > file.size() || !file.readAt(buffer, static_cast<size_t>(countBytes), at)) break;
    const uint64_t entries = value(buffer, countBytes);
    if (entries > file.size() / static_cast<uint64_t>(entryBytes)) break;
    const uint64_t link = at + static_cast<uint64_t>(countBytes) + entries * entryBytes;
    offsets.push_back(at);
    if (!file.readAt(buffer, static_cast<size_t>(linkBytes), link)) break;
    at = value(buffer, linkBytes);
  }
  return offsets;
}

}  // namespace

std::string pageName(const std::string& prefix, uint64_t position) {
  return prefix + pelloran::PageSuffix(position) + ".tif";
}

Outcome splitFile(const std::string& source, const std::string& prefix, const Options& options) {
  Outcome outcome;
  auto noSource = [&](const std::string& why) {
    outcome.exitStatus = kUsageOrNoSource;
    outcome.problems.push_back(source + ": " + why);
    return outcome;
  };
  auto pageMissing = [&](uint64_t position, const std::string& why) {
    outcome.exitStatus = kSomePagesMissing;
    outcome.problems.push_back(source + ": page " + std::to_string(position) +
                               " not written: " + why);
  };

  SourceFile file;
  if (!file.open(source)) return noSource("cannot open: " + lastSystemError());
  unsigned char head[3] = {};
  if (file.size() >= 3 && file.readAt(head, 3, 0) && p2j::isJpegSignature(head, 3)) {
    outcome.pages = 1;
    std::string why;
    if (writeJpegPage(file, pageName(prefix, 1), options, why)) {
      ++outcome.written;
    } else {
      pageMissing(1, why);
    }
    return outcome;
  }

  TiffMessages sourceMessages;
  OpenOptions openOpts = openOptions(sourceMessages);
  // The header only: a first directory that cannot be read is page 1 missing, not the end.
  // "m": no memory mapping, so the resident set stays small whatever the file's size.
  TiffPtr in(file.openTiff(source, "rmh", openOpts.get()));
  if (!in) return noSource(withDetail("not a TIFF file", sourceMessages));
  // The chain of directories; libtiff's own walk also tells it which number each offset has.
  const std::vector<uint64_t> directories = directoryOffsets(file);
  TIFFNumberOfDirectories(in.get());
  if (directories.empty()) return noSource(withDetail("no page", sourceMessages));
  outcome.pages = directories.size();

  // Pages keep the source's byte order (samples copied as stored are in it), and a
  // BigTIFF source gives BigTIFF pages.
  std::string mode = "w";
  mode += TIFFIsBigEndian(in.get()) ? 'b' : 'l';
  if (TIFFIsBigTIFF(in.get())) mode += '8';

  for (size_t k = 0; k < directories.size(); ++k) {
    const uint64_t position = uint64_t{k} + 1;
    const std::string name = pageName(prefix, position);
    sourceMessages.first.clear();
    if (!TIFFSetSubDirectory(in.get(), directories[k])) {
      pageMissing(position, withDetail("cannot read its directory", sourceMessages));
      continue;
    }
    std::string why;
    bool written = false;
    if (canCopyAsStored(in.get(), file, why)) {
      written = writeTiffPage(
          name, mode.c_str(),
          [&](TIFF* out) { copyAsStored(in.get(), file, out, options.copyChunk); }, why);
    }
    if (!written) {
      // Old-style JPEG, strips that do not fit the page, or a copy libtiff would not
      // write: the pixels, decoded.
      std::string decodedWhy;
      sourceMessages.first.clear();
      written = writeTiffPage(
          name, mode.c_str(), [&](TIFF* out) { writeDecoded(in.get(), out, options.memoryBudget); },
          decodedWhy);
      if (written) {
        ++outcome.decoded;
      } else {
        pageMissing(position, withDetail(decodedWhy, sourceMessages));
        continue;
      }
    }
    ++outcome.written;
  }
  return outcome;
}

int runCommandLine(int argc, const char* const* argv) {
  if (argc < 2 || argc > 3 || argv[1][0] == '\0' || (argc == 3 && argv[2][0] == '\0')) {
    std::fprintf(stderr, "%s\n", kUsage);
    return kUsageOrNoSource;
  }
  // Messages without a file go nowhere; those about a file are collected per page.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  const std::string prefix = argc == 3 ? argv[2] : kDefaultPrefix;
  Outcome outcome;
  try {
    outcome = splitFile(argv[1], prefix);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tiffsplit: %s: out of memory\n", argv[1]);
    return kSomePagesMissing;
  }
  for (const std::string& line : outcome.problems) {
    std::fprintf(stderr, "tiffsplit: %s\n", line.c_str());
  }
  return outcome.exitStatus;
}

}  // namespace psplit
