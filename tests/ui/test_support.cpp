/*
 * Test helpers for the window tests: a temporary folder that gets subfolders and files on demand,
 * and an in-memory PNG of one solid colour.
 */
#include "tests/ui/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace pelloran::testing {

QString ProgramFolderFixture::Make(const QString& relative) const {
  QDir(dir_.path()).mkpath(relative);
  return dir_.filePath(relative);
}

QString ProgramFolderFixture::Write(const QString& relative, const QByteArray& bytes) const {
  QString path = dir_.filePath(relative);
  // Parent folders are made first, so a relative path several levels deep can be written into the
  // fresh folder.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A short write fails too, so a test never goes on with a truncated file.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw Failure(QStringLiteral("cannot write ") + path);
  return path;
}

QByteArray PngPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace pelloran::testing
