#pragma once

#include <QString>

namespace pelloran {

// The pages of a source, as the splitter finds them.
struct SourcePages {
  int count = 0;           // pages the splitter is asked for
  bool endsEarly = false;  // the chain of directories breaks after page `count`
};

// How many pages a source holds: the directories of a TIFF file, each counted once (a chain
// that loops ends; one longer than the tools read is cut at their limit), 1 for a JPEG file,
// 0 for anything else and for a file that cannot be read. Only the file's structure is
// read, no image data; the splitter walks the chain with the same code.
SourcePages ReadSourcePages(const QString& path);

inline int CountSourcePages(const QString& path) {
  return ReadSourcePages(path).count;
}

}  // namespace pelloran
