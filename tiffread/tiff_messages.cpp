#include "tiffread/tiff_messages.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace pelloran::tiffread {
namespace {

int KeepFileError(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  if (data) KeepFirstMessage(*static_cast<TiffMessages*>(data), module, fmt, ap);
  return 1;
}

std::string Format(const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return text;
}

void Keep(TiffMessages& messages, const char* module, const std::string& text) {
  ++messages.errors;
  messages.latest = module && *module ? std::string(module) + ": " + text : text;
  if (messages.first.empty()) messages.first = messages.latest;
}

}  // namespace

bool JpegDataWarning(std::string_view text) {
  return text.starts_with("Corrupt JPEG data") || text.starts_with("Premature end of JPEG") ||
         text.starts_with("Invalid SOS parameters") ||
         text.starts_with("Inconsistent progression sequence");
}

namespace {

// Warnings are dropped, except those that say the rows from there on are spoiled though
// libtiff decodes on: the fax decoders' (a line of the wrong length, data that ends early)
// and libjpeg's inside the JPEG codec (corrupt data, premature end of the data).
int KeepDecodingWarning(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  if (!data || !module) return 1;
  auto& messages = *static_cast<TiffMessages*>(data);
  if (std::strncmp(module, "Fax", 3) == 0) {
    KeepFirstMessage(messages, module, fmt, ap);
  } else if (std::strcmp(module, "JPEGLib") == 0) {
    const std::string text = Format(fmt, ap);
    if (!JpegDataWarning(text)) return 1;
    if (text.find("extraneous bytes before marker") != std::string::npos) ++messages.strayData;
    Keep(messages, module, text);
  }
  return 1;
}

}  // namespace

void KeepFirstMessage(TiffMessages& messages, const char* module, const char* fmt, va_list ap) {
  Keep(messages, module, Format(fmt, ap));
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
