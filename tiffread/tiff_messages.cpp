#include "tiffread/tiff_messages.h"

#include <cstdio>

namespace pelloran::page2jpeg {
namespace {

int KeepFileError(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  if (data) KeepFirstMessage(*static_cast<TiffMessages*>(data), module, fmt, ap);
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

}  // namespace

void KeepFirstMessage(TiffMessages& messages, const char* module, const char* fmt, va_list ap) {
  if (!messages.first.empty()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  messages.first = module && *module ? std::string(module) + ": " + text : text;
}

TiffOpenOptions OpenOptionsFor(TiffMessages& messages) {
  TiffOpenOptions options(TIFFOpenOptionsAlloc());
  if (!options) return options;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFileError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  return options;
}

std::string WithDetail(const std::string& what, const TiffMessages& messages) {
  if (messages.first.empty() || what.find(messages.first) != std::string::npos) return what;
  return what + " (" + messages.first + ")";
}

}  // namespace pelloran::page2jpeg
