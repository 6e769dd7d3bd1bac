// Where things are on POSIX desktops: the temporary folder, the program folder and
// the desktop folder.
#include "os/paths.h"

#include "os/errors.h"
#include "os/native_path.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace pelloran {
namespace {

// A folder we may keep executables in: a real folder (not a link), ours, and closed
// to everyone else.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat st;
  if (::lstat(path.constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString ToPlatformPath(const QString& typed) {
  return typed;
}

QString CurrentFolder() {
  QByteArray buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), static_cast<size_t>(buffer.size())) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1 << 20)) return QDir::currentPath();
    buffer.resize(buffer.size() * 2);
  }
  return os::FromNativePath(QByteArray(buffer.constData()));
}

QString PrivateTempFolderIn(const QString& base) {
  QByteArray root = os::ToNativePath(base);
  QByteArray candidate = root + "/pelloran-" + QByteArray::number(::getuid());
  if (::mkdir(candidate.constData(), 0700) != 0 && errno != EEXIST) candidate.clear();
  if (!candidate.isEmpty() && IsPrivateFolder(candidate)) return os::FromNativePath(candidate);
  // Someone else holds the usual name, or it is open to others: take a fresh one.
  QByteArray templ = root + "/pelloran-" + QByteArray::number(::getuid()) + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr)
    throw Failure(QStringLiteral("No private temporary folder can be created in ") + base);
  return os::FromNativePath(templ);
}

QString TempFolder() {
  const char* temp = std::getenv("TEMP");
  if (temp && *temp) {
    // A relative TEMP would mean something else in every folder a tool starts in.
    QString value = os::FromNativePath(QByteArray(temp));
    return value.startsWith(u'/') ? value : JoinPath(CurrentFolder(), value);
  }
  // Without TEMP the tools would otherwise land in the root folder: use a folder of
  // our own instead, found once per program run.
  static const QString fallback = PrivateTempFolderIn(QDir::tempPath());
  return fallback;
}

QString ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return CurrentFolder();
  QString exe = os::FromNativePath(QByteArray(buffer, static_cast<int>(n)));
  qsizetype at = exe.lastIndexOf(u'/');
  return at <= 0 ? QStringLiteral("/") : exe.left(at);
}

QString DesktopFolder() {
  // XDG names the desktop folder in user-dirs.dirs; Qt reads it. When there is no
  // such folder, the home folder stands in, as file managers do.
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QDir(desktop).exists()) return desktop;
  QString home = QDir::homePath();
  return home.isEmpty() ? QStringLiteral("/") : home;
}

}  // namespace pelloran
