#include "os/paths.h"

#include <QDir>

namespace pelloran {

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.endsWith(kSeparator)) return folder + name;
  return folder + kSeparator + name;
}

QString WithTrailingSeparator(const QString& folder) {
  return folder.endsWith(kSeparator) ? folder : folder + kSeparator;
}

QString FileNamePart(const QString& path) {
  qsizetype at = path.lastIndexOf(kSeparator);
  return at < 0 ? path : path.mid(at + 1);
}

QString AbsolutePath(const QString& path) {
  // QDir's own absolute paths pass through the system's encoding, which turns bytes that
  // are no valid text into replacement characters: this is text alone.
  QString slashed = QDir::fromNativeSeparators(path);
  if (QDir::isRelativePath(slashed))
    slashed = QDir::fromNativeSeparators(CurrentFolder()) + u'/' + slashed;
  return QDir::toNativeSeparators(QDir::cleanPath(slashed));
}

QString FolderPart(const QString& path) {
  qsizetype at = path.lastIndexOf(kSeparator);
  if (at < 0) return QString();
  if (at == 0) return QString(kSeparator);
  // A drive root keeps its separator: "C:\name" lies in "C:\", not in "C:".
  if (kSeparator == u'\\' && at == 2 && path[1] == u':') return path.left(3);
  return path.left(at);
}

}  // namespace pelloran

namespace pelloran {

QString GetSpecialFolderPath(int folderId) {
  return folderId == 0 ? DesktopFolder() : QString();
}

QString DesktopFolderPath() {
  return WithTrailingSeparator(GetSpecialFolderPath(0));
}

}  // namespace pelloran
