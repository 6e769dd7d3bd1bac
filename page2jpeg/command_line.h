// The converter's command line: page2jpeg -out jpeg "<input.tif>".
#pragma once

#include <optional>
#include <string>

namespace pelloran::page2jpeg {

// The one usage line printed when the arguments are not understood.
inline constexpr const char* kUsage = "usage: page2jpeg -out jpeg \"<input.tif>\"";

// Returns the input path when the arguments are exactly `-out jpeg <input>`.
std::optional<std::string> ParseCommandLine(int argc, const char* const* argv);

// The whole program: arguments, naming, conversion, the one stderr line. Returns the exit
// code: 0 converted, 1 the page could not be converted, 2 usage.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace pelloran::page2jpeg
