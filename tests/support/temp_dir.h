#pragma once

#include "support/qt_print.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelloran::testing {

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() { EXPECT_TRUE(dir_.isValid()); }
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  QString mkdir(const QString& name) const {
    QDir(dir_.path()).mkpath(name);
    return dir_.filePath(name);
  }
  void write(const QString& name, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(file(name)).path());
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QStringList entries() const {
    return QDir(dir_.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
  }

 private:
  QTemporaryDir dir_;
};

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

}  // namespace pelloran::testing
