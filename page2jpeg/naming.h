// File-naming rules of the page converter.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::page2jpeg {

// The JPEG written for `input`: same folder, file name up to its first '.', then ".jpg".
std::string OutputPathFor(std::string_view input);

// Folder part of a path ("." when there is none), used for temporary files.
std::string FolderOf(std::string_view path);

}  // namespace pelloran::page2jpeg
