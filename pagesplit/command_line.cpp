/*
 * Runs the splitter: checks the arguments, silences libtiff's global handlers, splits the file
 * under the given or default prefix, then prints each collected problem and returns the split's
 * exit status.
 */
#include "pagesplit/command_line.h"

#include <tiffio.h>

#include <cstdio>
#include <new>
#include <string>

#include "pagesplit/splitter.h"

namespace pelloran::pagesplit {

int RunCommandLine(int argc, const char* const* argv) {
  // One or two arguments, neither an empty string; anything else prints the usage line.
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
    outcome = SplitFile(argv[1], prefix);
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere in the split is reported as pages missing, not as a usage
    // error.
    std::fprintf(stderr, "tiffsplit: %s: out of memory\n", argv[1]);
    return kSomePagesMissing;
  }
  for (const std::string& line : outcome.problems) {
    std::fprintf(stderr, "tiffsplit: %s\n", line.c_str());
  }
  return outcome.exitStatus;
}

}  // namespace pelloran::pagesplit
