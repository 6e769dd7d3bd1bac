#include "pagesplit/splitter.h"

#include <cstdio>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "common/page_names.h"
#include "page2jpeg/converter.h"
#include "pagesplit/page_copy.h"
#include "pagesplit/page_files.h"
#include "tiffread/page_reader.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::pagesplit {
namespace {

using page2jpeg::OpenOptionsFor;
using page2jpeg::TiffMessages;
using page2jpeg::TiffOpenOptions;
using page2jpeg::TiffPtr;
using page2jpeg::WithDetail;

TiffOpenOptions MakeOpenOptions(TiffMessages& messages) {
  TiffOpenOptions options = OpenOptionsFor(messages);
  if (!options) throw std::bad_alloc();
  return options;
}

// A JPEG file is a page of its own: its bytes, unchanged, under the first page name.
bool WriteJpegPage(const SourceFile& source, const std::string& name, const Options& options,
                   std::string& why) {
  NewFile page(name);
  if (!page.Ok()) {
    why = page.Error();
    return false;
  }
  std::vector<unsigned char> buffer(std::max<size_t>(options.copyChunk, 1));
  for (uint64_t done = 0; done < source.Size();) {
    const size_t len = static_cast<size_t>(std::min<uint64_t>(buffer.size(), source.Size() - done));
    if (!source.ReadAt(buffer.data(), len, done)) {
      why = "cannot read the source: " + LastSystemError();
      return false;
    }
    if (!page.Write(buffer.data(), len)) {
      why = page.Error();
      return false;
    }
    done += len;
  }
  if (!page.Close() || !page.Keep()) {
    why = page.Error();
    return false;
  }
  return true;
}

// One way of writing the current directory into a new file `name`; false (and no file)
// when it fails.
template <typename Write>
bool WriteTiffPage(const std::string& name, const char* mode, Write&& write, std::string& why) {
  TiffMessages messages;
  NewFile page(name);
  if (!page.Ok()) {
    why = page.Error();
    return false;
  }
  TiffOpenOptions options = MakeOpenOptions(messages);
  TiffPtr out(page.OpenTiff(mode, options.get()));
  if (!out) {
    why = WithDetail("cannot write " + name, messages);
    return false;
  }
  try {
    write(out.get());
    if (!TIFFWriteDirectory(out.get())) throw PageError("cannot write " + name);
  } catch (const PageError& e) {
    why = WithDetail(e.what(), messages);
    return false;
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
  }
  out.reset();
  if (!page.Keep()) {
    why = page.Error();
    return false;
  }
  return true;
}

// The offsets of the source's directories in chain order, read from the file itself: the
// walk ends at the end of the chain, at a link that cannot be read, or at a directory already
// seen (a chain that loops). Reading directory k by its offset costs the same for every k;
// libtiff's TIFFSetDirectory walks the chain from the start each time.
std::vector<uint64_t> DirectoryOffsets(const SourceFile& file) {
  std::vector<uint64_t> offsets;
  unsigned char header[16] = {};
  if (file.Size() < 8 || !file.ReadAt(header, 8, 0)) return offsets;
  const bool big = header[0] == 'M';
  auto value = [big](const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= uint64_t{p[big ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
    return v;
  };
  const bool bigTiff = value(header + 2, 2) == 43;
  if (bigTiff && !file.ReadAt(header, 16, 0)) return offsets;
  const int countBytes = bigTiff ? 8 : 2;
  const int entryBytes = bigTiff ? 20 : 12;
  const int linkBytes = bigTiff ? 8 : 4;
  std::unordered_set<uint64_t> seen;
  unsigned char buffer[8];
  for (uint64_t at = bigTiff ? value(header + 8, 8) : value(header + 4, 4); at != 0;) {
    if (!seen.insert(at).second) break;
    if (at > file.Size() || !file.ReadAt(buffer, static_cast<size_t>(countBytes), at)) break;
    const uint64_t entries = value(buffer, countBytes);
    if (entries > file.Size() / static_cast<uint64_t>(entryBytes)) break;
    const uint64_t link = at + static_cast<uint64_t>(countBytes) + entries * entryBytes;
    offsets.push_back(at);
    if (!file.ReadAt(buffer, static_cast<size_t>(linkBytes), link)) break;
    at = value(buffer, linkBytes);
  }
  return offsets;
}

}  // namespace

std::string PageName(const std::string& prefix, uint64_t position) {
  return prefix + pelloran::PageSuffix(position) + ".tif";
}

Outcome SplitFile(const std::string& source, const std::string& prefix, const Options& options) {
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
  if (!file.Open(source)) return noSource("cannot open: " + LastSystemError());
  unsigned char head[3] = {};
  if (file.Size() >= 3 && file.ReadAt(head, 3, 0) && page2jpeg::IsJpegSignature(head, 3)) {
    outcome.pages = 1;
    std::string why;
    if (WriteJpegPage(file, PageName(prefix, 1), options, why)) {
      ++outcome.written;
    } else {
      pageMissing(1, why);
    }
    return outcome;
  }

  TiffMessages sourceMessages;
  TiffOpenOptions openOpts = MakeOpenOptions(sourceMessages);
  // The header only: a first directory that cannot be read is page 1 missing, not the end.
  // "m": no memory mapping, so the resident set stays small whatever the file's size.
  TiffPtr in(file.OpenTiff(source, "rmh", openOpts.get()));
  if (!in) return noSource(WithDetail("not a TIFF file", sourceMessages));
  // The chain of directories; libtiff's own walk also tells it which number each offset has.
  const std::vector<uint64_t> directories = DirectoryOffsets(file);
  TIFFNumberOfDirectories(in.get());
  if (directories.empty()) return noSource(WithDetail("no page", sourceMessages));
  outcome.pages = directories.size();

  // Pages keep the source's byte order (samples copied as stored are in it), and a
  // BigTIFF source gives BigTIFF pages.
  std::string mode = "w";
  mode += TIFFIsBigEndian(in.get()) ? 'b' : 'l';
  if (TIFFIsBigTIFF(in.get())) mode += '8';

  for (size_t k = 0; k < directories.size(); ++k) {
    const uint64_t position = uint64_t{k} + 1;
    const std::string name = PageName(prefix, position);
    sourceMessages.first.clear();
    if (!TIFFSetSubDirectory(in.get(), directories[k])) {
      pageMissing(position, WithDetail("cannot read its directory", sourceMessages));
      continue;
    }
    std::string why;
    bool written = false;
    if (CanCopyAsStored(in.get(), file, why)) {
      written = WriteTiffPage(
          name, mode.c_str(),
          [&](TIFF* out) { CopyAsStored(in.get(), file, out, options.copyChunk); }, why);
    }
    if (!written) {
      // Old-style JPEG, strips that do not fit the page, or a copy libtiff would not
      // write: the pixels, decoded.
      std::string decodedWhy;
      sourceMessages.first.clear();
      written = WriteTiffPage(
          name, mode.c_str(), [&](TIFF* out) { WriteDecoded(in.get(), out, options.memoryBudget); },
          decodedWhy);
      if (written) {
        ++outcome.decoded;
      } else {
        pageMissing(position, WithDetail(decodedWhy, sourceMessages));
        continue;
      }
    }
    ++outcome.written;
  }
  return outcome;
}

}  // namespace pelloran::pagesplit
