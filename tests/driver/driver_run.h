#pragma once

#include "support/temp_dir.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <tiffio.h>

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
  env.remove(QStringLiteral("QT_LOGGING_RULES"));
  if (!loggingRules.isEmpty()) env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(DRIVER_FILE), args);
  DriverResult r;
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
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
  int pages = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return pages;
}

inline QString LastLine(const QString& text) {
  return text.trimmed().split(u'\n').last();
}

}  // namespace pelloran::testing
