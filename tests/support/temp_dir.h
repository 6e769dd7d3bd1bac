#pragma once

#include "support/qt_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelloran::testing {

// A fresh folder per test, removed afterwards: a tree of files to scan, a program
// folder, an output folder. Names are relative to it and may hold folders.
class TempDir {
 public:
  TempDir() { EXPECT_TRUE(dir_.isValid()); }
  bool ok() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  // Makes a folder (and the folders above it); returns its path.
  QString mkdir(const QString& name) const {
    QDir(dir_.path()).mkpath(name);
    return file(name);
  }
  // Makes a file with the bytes (and the folders above it); returns its path.
  QString write(const QString& name, const QByteArray& bytes = QByteArrayLiteral("x")) const {
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
      ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
  }
  // Makes a symbolic link to the target.
  bool link(const QString& target, const QString& name) const {
    return QFile::link(target, file(name));
  }
  QStringList entries() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
  }

 private:
  QTemporaryDir dir_;
};

// Keeps the TEMP variable as it was: what a test sets (the folder given here, or
// whatever it sets later) lasts only as long as the guard.
class TempVariableGuard {
 public:
  TempVariableGuard() : old_(qgetenv("TEMP")), had_(qEnvironmentVariableIsSet("TEMP")) {}
  explicit TempVariableGuard(const QString& folder) : TempVariableGuard() {
    qputenv("TEMP", QFile::encodeName(folder));
  }
  ~TempVariableGuard() {
    if (had_)
      qputenv("TEMP", old_);
    else
      qunsetenv("TEMP");
  }
  TempVariableGuard(const TempVariableGuard&) = delete;
  TempVariableGuard& operator=(const TempVariableGuard&) = delete;

 private:
  QByteArray old_;
  bool had_;
};

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

}  // namespace pelloran::testing
