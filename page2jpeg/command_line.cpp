#include "page2jpeg/command_line.h"

#include <cstdio>
#include <string_view>

#include "page2jpeg/converter.h"
#include "page2jpeg/naming.h"

namespace pelloran::page2jpeg {

std::optional<std::string> ParseCommandLine(int argc, const char* const* argv) {
  if (argc != 4 || argv == nullptr) return std::nullopt;
  if (std::string_view(argv[1]) != "-out" || std::string_view(argv[2]) != "jpeg") {
    return std::nullopt;
  }
  std::string input = argv[3];
  if (input.empty()) return std::nullopt;
  return input;
}

int RunCommandLine(int argc, const char* const* argv) {
  const std::optional<std::string> input = ParseCommandLine(argc, argv);
  if (!input) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const Result result = ConvertToJpeg(*input, OutputPathFor(*input));
  if (!result.ok) {
    std::fprintf(stderr, "page2jpeg: %s: %s\n", input->c_str(), result.message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pelloran::page2jpeg
