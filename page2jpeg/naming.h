// File-naming rules of the page converter.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::page2jpeg {

// The JPEG written for `input`: same folder, file name up to its first '.', then ".jpg".
std::string OutputPathFor(std::string_view input);

// The status written beside `output` when its page is damaged or fails: the output's path
// with ".status" in place of ".jpg" (quillmereaab.jpg: quillmereaab.status).
std::string StatusPathFor(std::string_view output);

// Folder part of a path ("." when there is none), used for temporary files.
std::string FolderOf(std::string_view path);

}  // namespace pelloran::page2jpeg
