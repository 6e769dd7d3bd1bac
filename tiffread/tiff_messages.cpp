#include "tiffread/tiff_messages.h"

#include <cstdio>
#include <cstring>

namespace pelloran::tiffread {
namespace {

int KeepFileError(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  if (data) KeepFirstMessage(*static_cast<TiffMessages*>(data), module, fmt, ap);
  return 1;
}

// Warnings are dropped, except the fax decoders': a line of the wrong length or data that
// ends early means the rows from there on are spoiled, though libtiff decodes on.
int KeepDecodingWarning(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  if (data && module && std::strncmp(module, "Fax", 3) == 0)
    KeepFirstMessage(*static_cast<TiffMessages*>(data), module, fmt, ap);
  return 1;
}

}  // namespace

void KeepFirstMessage(TiffMessages& messages, const char* module, const char* fmt, va_list ap) {
  ++messages.errors;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  messages.latest = module && *module ? std::string(module) + ": " + text : text;
  if (messages.first.empty()) messages.first = messages.latest;
}

TiffOpenOptions OpenOptionsFor(TiffMessages& messages) {
  TiffOpenOptions options(TIFFOpenOptionsAlloc());
  if (!options) return options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFileError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), KeepDecodingWarning, &messages);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  return options;
}

std::string WithDetail(const std::string& what, const TiffMessages& messages) {
  if (messages.first.empty() || what.find(messages.first) != std::string::npos) return what;
  return what + " (" + messages.first + ")";
}

}  // namespace pelloran::tiffread
