/*
 * Writes one tool file with its execute permission, picks the folder where installed tools lie,
 * and names the installed programs that stand for resources 101 and 102.
 */
#include "convert/toolset.h"

#include "os/fs.h"
#include "os/paths.h"

#include <QFileInfo>

namespace pelloran {

void WriteToolFile(const ToolFile& tool, const QByteArray& bytes, const QString& path) {
  WriteBytesToFile(bytes, path);
  if (tool.executable) MakeExecutable(path);
}

QString InstalledToolFolderFor(const QString& executableFolder, const QString& toolFolder) {
  if (FileNamePart(executableFolder) != QStringLiteral("bin")) return executableFolder;
  const QString prefix = FolderPart(executableFolder);
  // A "bin" folder with no parent has no prefix to look under, so the executable's own folder
  // stays the answer.
  if (prefix.isEmpty()) return executableFolder;
  const QString installed = JoinPath(prefix, toolFolder);
  return QFileInfo(installed).isDir() ? installed : executableFolder;
}

QString InstalledToolName(int id) {
  switch (id) {
    case 101:
      return QStringLiteral("page2jpeg");
    case 102:
      return QStringLiteral("pagesplit");
    default:
      return {};
  }
}

}  // namespace pelloran
