/*
 * Maps the executable's folder to the folder holding the program's shipped files. It switches from
 * <prefix>/bin to the installed-files folder only when that folder exists.
 */
#include "os/program_folder.h"

#include "os/paths.h"

#include <QDir>
#include <QFileInfo>

namespace pelloran {

QString ProgramFolderFor(const QString& executableFolder) {
  if (FileNamePart(executableFolder) != QStringLiteral("bin")) return executableFolder;
  const QString prefix = FolderPart(executableFolder);
  if (prefix.isEmpty()) return executableFolder;
  const QString installed = JoinPath(prefix, QString::fromLatin1(kInstalledFilesFolder));
  // For example, /usr/bin gives /usr/share/pelloran when it is a folder, else /usr/bin unchanged.
  return QFileInfo(installed).isDir() ? installed : executableFolder;
}

QString InstalledProgramFolder() {
  return ProgramFolderFor(ProgramFolder());
}

}  // namespace pelloran
