/*
 * Helpers shared by the driver tests. RunDriver starts the built driver with TEMP set to a folder
 * the caller owns and collects its exit code and both output streams. The other helpers list the
 * sample TIFFs, count a file's pages with libtiff, snapshot a folder tree as a map from raw path
 * bytes to file bytes, and take the last line of printed text. Each helper stands alone, so they
 * can be called in any order.
 */
#pragma once

#include "support/temp_dir.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <tiffio.h>

#include <map>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace pelloran::testing {

// One run of the built driver, with TEMP pointing at a fresh folder.
struct DriverResult {
  int exitCode = -1;
  QString out, err;
};

inline DriverResult RunDriver(const QStringList& args, const QString& temp,
                              const QString& loggingRules = QString()) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TEMP"), temp);
  // An inherited QT_LOGGING_RULES is removed so the caller's environment cannot change what the
  // driver prints to standard error. Only the rules passed in here apply.
  env.remove(QStringLiteral("QT_LOGGING_RULES"));
  if (!loggingRules.isEmpty()) env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(DRIVER_FILE), args);
  DriverResult r;
  // A driver still running after five minutes is killed. The result keeps exitCode -1 and empty
  // out and err, so a hung run fails the caller's checks instead of blocking the suite.
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // A crash or a signal leaves exitCode at -1, a value a normal exit never gives here, so callers
  // can tell the two apart.
  if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// The built sample files, and how many pages each has.
inline QStringList SampleFiles() {
  QDir dir(QStringLiteral(SAMPLES_DIR));
  QStringList files;
  for (const QString& name : dir.entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name))
    files << dir.filePath(name);
  return files;
}

inline int TiffPages(const QString& file) {
  TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
  if (!tif) return 0;
  // A file libtiff cannot open counts as 0 pages, the same as a file with no images.
  int pages = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return pages;
}

#ifndef _WIN32
// The files below a folder with their bytes, by their path's bytes relative to it (names
// that are no valid UTF-8 kept apart, as the system keeps them).
inline std::map<QByteArray, QByteArray> FilesBelow(const QByteArray& folder,
                                                   const QByteArray& prefix = {}) {
  std::map<QByteArray, QByteArray> files;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return files;
  while (dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is not descended into. Entries
    // that cannot be examined are skipped.
    if (::lstat(path.constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Each level extends the prefix, for example "box0/" and then "box0/a/". Keys from different
      // folders therefore never collide when merged.
      files.merge(FilesBelow(path, prefix + name + "/"));
    } else {
      QFile file;
      const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
      // A file that cannot be opened is still listed, with a placeholder as its bytes, so
      // comparing two trees still shows it.
      files[prefix + name] = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)
                                 ? file.readAll()
                                 : QByteArray("(unreadable)");
    }
  }
  ::closedir(dir);
  return files;
}
#endif

inline QString LastLine(const QString& text) {
  // Trimming first drops the final line break, so "12 pages\n3 done\n" gives "3 done" rather than
  // an empty string.
  return text.trimmed().split(u'\n').last();
}

}  // namespace pelloran::testing
