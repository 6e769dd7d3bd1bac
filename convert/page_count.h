#pragma once

#include <QString>

namespace pelloran {

// How many pages a source holds: the directories of a TIFF file (a circular or
// endless chain of directories ends), 1 for a JPEG file, 0 for anything else and for
// a file that cannot be read. Only the file's structure is read, no image data.
int CountSourcePages(const QString& path);

}  // namespace pelloran
