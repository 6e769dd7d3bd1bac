#pragma once

#include <string>
#include <string_view>

namespace pelloran {

// The release, e.g. "1.0".
std::string_view ReleaseVersion();

// What `--version` prints, for both programs, in the form GNU tools use: the program
// and release on the first line, then the copyright and licence lines. Plain C++, so a
// program can print it before it sets up Qt or looks for a display.
std::string VersionText(std::string_view program);

}  // namespace pelloran
