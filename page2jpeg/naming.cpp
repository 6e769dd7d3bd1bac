/*
 * Derives the converter's file names from a path by plain string slicing: the JPEG beside its
 * input, the status file beside the JPEG, and the folder part of a path. Separators are any
 * character of kPathSeparators.
 */
#include "page2jpeg/naming.h"

#include "page2jpeg/tool_files.h"

namespace pelloran::page2jpeg {

std::string OutputPathFor(std::string_view input) {
  const size_t slash = input.find_last_of(kPathSeparators);
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = input.substr(nameStart);
  // The first '.' of the name, not the last: scans/page.v2.tif gives scans/page.jpg.
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string out(input.substr(0, nameStart));
  out += name;
  out += ".jpg";
  return out;
}

std::string StatusPathFor(std::string_view output) {
  std::string_view stem = output;
  // A path not ending in ".jpg" keeps its whole name and gains ".status".
  if (stem.size() >= 4 && stem.substr(stem.size() - 4) == ".jpg") stem.remove_suffix(4);
  return std::string(stem) + ".status";
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string_view::npos) return ".";
  // When the only separator is at the start, the separator itself is the folder: "/x.jpg" gives
  // "/".
  if (slash == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, slash));
}

}  // namespace pelloran::page2jpeg
