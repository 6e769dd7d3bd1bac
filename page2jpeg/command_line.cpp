/*
 * Runs the converter from its arguments. ParseCommandLine takes the input path, and RunCommandLine
 * names the output and converts it. On failure or damage it prints one stderr line and writes a
 * status file through WriteStatus, which uses PendingOutput just as the JPEG does.
 */
#include "page2jpeg/command_line.h"

#include <cstdio>
#include <string_view>

#include "page2jpeg/converter.h"
#include "page2jpeg/naming.h"
#include "page2jpeg/tool_files.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

std::optional<std::string> ParseCommandLine(int argc, const char* const* argv) {
  if (argc != 4 || argv == nullptr) return std::nullopt;
  if (std::string_view(argv[1]) != "-out" || std::string_view(argv[2]) != "jpeg") {
    return std::nullopt;
  }
  std::string input = argv[3];
  // An empty input path is refused along with a wrong argument count or wrong flags.
  if (input.empty()) return std::nullopt;
  return input;
}

bool WriteStatus(const std::string& output, const std::string& line) {
  try {
    const std::string path = StatusPathFor(output);
    // PendingOutput takes a folder and a bare name, so the status path is cut at its last
    // separator. A path with no separator is a name alone.
    const size_t slash = path.find_last_of(kPathSeparators);
    PendingOutput pending(FolderOf(path),
                          slash == std::string::npos ? path : path.substr(slash + 1));
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), pending.Stream()) != text.size()) return false;
    // Commit is reached only when Close succeeds, because the && stops at the first false.
    return pending.Close() && pending.Commit();
  } catch (const ConvertError&) {
    return false;
  }
}

int RunCommandLine(int argc, const char* const* argv) {
  const std::optional<std::string> input = ParseCommandLine(argc, argv);
  if (!input) {
    std::fprintf(stderr, "%s\n", kUsage);
    return kExitUsage;
  }
  const std::string output = OutputPathFor(*input);
  const Result result = ConvertToJpeg(*input, output);
  if (!result.ok) {
    std::fprintf(stderr, "page2jpeg: %s: %s\n", input->c_str(), result.message.c_str());
    // The status write's own result is not checked, so the exit code still reports the page as not
    // converted.
    WriteStatus(output, "failed " + result.message);
    return kExitNotConverted;
  }
  if (result.damagedFromRow) {
    // damagedFromRow counts from 0 and the +1 reports it from 1, so a stored row of 0 is printed
    // as row 1.
    std::fprintf(stderr, "page2jpeg: %s: damaged from row %u: %s\n", input->c_str(),
                 *result.damagedFromRow + 1, result.message.c_str());
    WriteStatus(output,
                "damaged " + std::to_string(*result.damagedFromRow + 1) + " " + result.message);
    return kExitDamaged;
  }
  return kExitConverted;
}

}  // namespace pelloran::page2jpeg
