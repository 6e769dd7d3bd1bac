#pragma once

#include <QString>

namespace pelloran {

// The folder under an installation prefix that holds what the program ships beside
// itself: <prefix>/share/pelloran.
inline constexpr const char* kInstalledFilesFolder = "share/pelloran";

// The program's folder: where the files that lie "beside the program" are looked up
// (Samples, Splash, HAND-M.CUR, x/o.cjs), given the folder that holds the executable.
// An installed program lies in <prefix>/bin and its files in <prefix>/share/pelloran:
// when the executable's folder is named "bin" and that folder exists, it is the
// program's folder. Otherwise (the build tree, a copy run from anywhere) it is the
// executable's own folder, unchanged.
QString ProgramFolderFor(const QString& executableFolder);

// ProgramFolderFor the running executable's folder.
QString InstalledProgramFolder();

}  // namespace pelloran
