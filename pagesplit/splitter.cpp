#include "pagesplit/splitter.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "common/page_names.h"
#include "pagesplit/page_copy.h"
#include "pagesplit/page_files.h"
#include "tiffread/directory_chain.h"
#include "tiffread/directory_open.h"
#include "tiffread/jpeg_signature.h"
#include "tiffread/page_reader.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::pagesplit {
namespace {

using tiffread::OpenOptionsFor;
using tiffread::TiffMessages;
using tiffread::TiffOpenOptions;
using tiffread::TiffPtr;
using tiffread::WithDetail;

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

constexpr const char* kOverBudget = "the pages would hold far more than the file";

// One way of writing the current directory into a new file `name`; false (and no file)
// when it fails.
template <typename Write>
bool WriteTiffPage(const std::string& name, const char* mode, Write&& write, uint64_t& budget,
                   std::string& why) {  // write(TIFF* out, NewFile& page)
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
    write(out.get(), page);
    if (!TIFFWriteDirectory(out.get())) throw PageError("cannot write " + name);
    const uint64_t size = WrittenSize(out.get());
    if (size > budget) throw PageError(kOverBudget);
    budget -= size;
  } catch (const PageError& e) {
    why = page.SourceFailure().empty() ? WithDetail(e.what(), messages)
                                       : "cannot read the source: " + page.SourceFailure();
    return false;
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
  }
  out.reset();
  if (!page.Keep()) {
    why = page.SourceFailure().empty() ? page.Error()
                                       : "cannot read the source: " + page.SourceFailure();
    return false;
  }
  return true;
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
  // However many pages are missing, the lines about them stay few.
  uint64_t missing = 0;
  auto pageMissing = [&](uint64_t position, const std::string& why) {
    outcome.exitStatus = kSomePagesMissing;
    if (++missing <= kMaxPageLines) {
      outcome.problems.push_back(source + ": page " + std::to_string(position) +
                                 " not written: " + why);
    }
  };

  SourceFile file;
  std::string refusal;
  if (!file.Open(source, refusal)) return noSource("cannot open: " + refusal);
  unsigned char head[tiffread::kJpegSignatureSize] = {};
  if (file.Size() >= sizeof head && file.ReadAt(head, sizeof head, 0) &&
      tiffread::IsJpegSignature(head, sizeof head)) {
    outcome.pages = 1;
    std::string why;
    if (WriteJpegPage(file, PageName(prefix, 1), options, why)) {
      ++outcome.written;
    } else {
      pageMissing(1, why);
    }
    return outcome;
  }

  // The pages are the chain of directories, walked the way the run counts them.
  const tiffread::DirectoryChain chain(file);
  if (!chain.IsTiff()) return noSource("not a TIFF file");
  if (chain.Count() == 0) {
    return noSource(chain.End() == tiffread::ChainEnd::kBroken
                        ? "no page: the file ends before its first page"
                        : "no page");
  }
  outcome.pages = chain.Count();

  // All pages together hold at most this much: a copied page is no larger than the file, but
  // tag values shared by many directories, or a small file decoded to large pages, could
  // otherwise fill the disk.
  uint64_t budget = options.outputBudget ? options.outputBudget : OutputBudget(file.Size());

  // Pages keep the source's byte order (samples copied as stored are in it), and a
  // BigTIFF source gives BigTIFF pages.
  std::string mode = "w";
  mode += chain.IsBigEndian() ? 'b' : 'l';
  if (chain.IsBigTiff()) mode += '8';

  chain.ForEach([&](uint64_t position, uint64_t offset) {
    const std::string name = PageName(prefix, position);
    // Each directory is opened on its own, so libtiff holds one directory at a time.
    TiffMessages sourceMessages;
    TiffOpenOptions openOpts = MakeOpenOptions(sourceMessages);
    TiffPtr in(tiffread::OpenDirectoryAt(file, chain, offset, source, openOpts.get()));
    if (!in) {
      pageMissing(position, WithDetail("cannot read its directory", sourceMessages));
      return true;
    }
    std::string why;
    bool written = false;
    uint64_t storedBytes = 0;
    if (CanCopyAsStored(in.get(), file, why, storedBytes)) {
      // The copy holds at least its strips: past what is left of the bound, the page is
      // left out before they are read.
      if (storedBytes > budget) {
        ++outcome.unread;
        pageMissing(position, kOverBudget);
        return true;
      }
      written = WriteTiffPage(
          name, mode.c_str(),
          [&](TIFF* out, NewFile& page) {
            CopyAsStored(in.get(), file, out, options.copyChunk, page);
          },
          budget, why);
    }
    if (!written && why.rfind(kOverBudget, 0) != 0) {
      // Old-style JPEG, strips that share bytes, or a copy libtiff would not write: the
      // pixels, decoded.
      std::string decodedWhy;
      sourceMessages.first.clear();
      written = WriteTiffPage(
          name, mode.c_str(),
          [&](TIFF* out, NewFile&) { WriteDecoded(in.get(), out, options.memoryBudget, budget); },
          budget, decodedWhy);
      if (!written) {
        pageMissing(position, WithDetail(decodedWhy, sourceMessages));
        return true;
      }
      ++outcome.decoded;
    } else if (!written) {
      pageMissing(position, why);
      return true;
    }
    ++outcome.written;
    return true;
  });
  if (missing > kMaxPageLines) {
    outcome.problems.push_back(source + ": " + std::to_string(missing - kMaxPageLines) +
                               " more pages not written");
  }
  switch (chain.End()) {
    case tiffread::ChainEnd::kBroken:
      outcome.exitStatus = kSomePagesMissing;
      outcome.problems.push_back(source + ": the file ends early after page " +
                                 std::to_string(chain.Count()));
      break;
    case tiffread::ChainEnd::kTooLong:
      outcome.exitStatus = kSomePagesMissing;
      outcome.problems.push_back(source + ": more than " + std::to_string(chain.Count()) +
                                 " pages; the pages after page " + std::to_string(chain.Count()) +
                                 " are left out");
      break;
    case tiffread::ChainEnd::kLastLink:
    case tiffread::ChainEnd::kLoop:
      break;
  }
  return outcome;
}

}  // namespace pelloran::pagesplit
