// Opening TIFF files for the tools: libtiff's first error message about a file is kept for
// the one line a failure gives, its warnings are dropped, and no single buffer may exceed
// 256 MiB whatever the file claims. Shared by the converter and the splitter.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelloran::tiffread {

// libtiff's messages about one file (or one conversion).
struct TiffMessages {
  std::string first;    // the first error, "module: text"; empty while there is none
  std::string latest;   // the latest error
  uint64_t errors = 0;  // errors so far, also those libtiff recovered from
  // Of these, libjpeg's "extraneous bytes before marker": a strip decoded from fewer bytes
  // than it holds, so that its rows did not follow its data (tables that do not fit it).
  uint64_t strayData = 0;
};

// Counts the message and keeps it as the latest, and as the first when it is.
void KeepFirstMessage(TiffMessages& messages, const char* module, const char* fmt, va_list ap);

// Whether a warning of libjpeg's says the compressed data is damaged (corrupt data, a
// premature end), so that the rows decoded from there on are not what was stored.
bool JpegDataWarning(std::string_view text);

struct TiffOpenOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using TiffOpenOptions = std::unique_ptr<TIFFOpenOptions, TiffOpenOptionsFree>;

// Options for TIFFOpenExt / TIFFFdOpenExt that report a file's errors into `messages` and
// drop its warnings, except those of the fax decoders about spoiled lines and libjpeg's about
// corrupt or missing data in the JPEG codec (counted as errors: libtiff decodes on, the rows
// are wrong); null when libtiff cannot allocate them.
TiffOpenOptions OpenOptionsFor(TiffMessages& messages);

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// `what`, followed by libtiff's first message in parentheses unless it says that already.
std::string WithDetail(const std::string& what, const TiffMessages& messages);

}  // namespace pelloran::tiffread
