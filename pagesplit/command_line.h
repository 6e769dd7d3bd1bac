// The splitter's command line: tiffsplit "<input.tif>" [prefix].
#pragma once

namespace pelloran::pagesplit {

// The one usage line printed when the arguments are not understood.
inline constexpr const char* kUsage = "usage: tiffsplit input.tif [prefix]";

// The whole program: arguments, the split, one stderr line per problem. Returns the exit
// status: 0 every page written, 1 some page not, 2 usage or a source that cannot be opened.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace pelloran::pagesplit
