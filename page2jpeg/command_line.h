// The converter's command line: page2jpeg -out jpeg "<input.tif>".
#pragma once

#include <optional>
#include <string>

namespace pelloran::page2jpeg {

// The one usage line printed when the arguments are not understood.
inline constexpr const char* kUsage = "usage: page2jpeg -out jpeg \"<input.tif>\"";

// Returns the input path when the arguments are exactly `-out jpeg <input>`.
std::optional<std::string> ParseCommandLine(int argc, const char* const* argv);

inline constexpr int kExitConverted = 0;
inline constexpr int kExitNotConverted = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDamaged = 3;  // written with the rows that could be read

// Writes the one status line beside `output` (StatusPathFor), through a temporary name:
// "failed <reason>" when no JPEG was written, "damaged <row> <reason>" when the page was
// written but could not be read from stored row <row> (counted from 1) on. The run reads it
// to tell the user why. False when it cannot be written.
bool WriteStatus(const std::string& output, const std::string& line);

// The whole program: arguments, naming, conversion, the one stderr line and the status
// file. Returns kExitConverted, kExitNotConverted, kExitUsage or kExitDamaged.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace pelloran::page2jpeg
