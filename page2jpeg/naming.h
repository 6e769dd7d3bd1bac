// Command-line and file-naming rules of the page converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelloran::page2jpeg {

// The one usage line printed when the arguments are not understood.
inline constexpr const char* kUsage = "usage: page2jpeg -out jpeg \"<input.tif>\"";

// Returns the input path when the arguments are exactly `-out jpeg <input>`.
std::optional<std::string> ParseCommandLine(int argc, const char* const* argv);

// The JPEG written for `input`: same folder, file name up to its first '.', then ".jpg".
std::string OutputPathFor(std::string_view input);

// Folder part of a path ("." when there is none), used for temporary files.
std::string FolderOf(std::string_view path);

}  // namespace pelloran::page2jpeg
