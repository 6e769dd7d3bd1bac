// The headless driver over the public TIFF corpus: every readable file, every page,
// with the right names; the malformed ones neither hang nor leave files behind.
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <tiffio.h>

namespace pelloran {
namespace {

using testing::ReadJpegSummary;
using testing::TempDir;

// "Readable": an independent decoder (ImageMagick) decodes the first page.
bool ReferenceDecoderReads(const QString& file) {
  QProcess p;
  p.start("/usr/bin/convert", {"-quiet", file + "[0]", "ppm:/dev/null"});
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The pages of a TIFF file as libtiff walks its chain of images.
int PageCount(const QString& file) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
  if (!tif) return 0;
  int pages = 1;
  while (pages < 20000 && TIFFReadDirectory(tif)) ++pages;
  TIFFClose(tif);
  return pages;
}

TEST(DriverOverCorpus, EveryReadableFileEveryPageWithItsName) {
  QDir corpus(QStringLiteral(CORPUS_DIR));
  if (!corpus.exists()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  if (!QFile::exists("/usr/bin/convert")) GTEST_SKIP() << "no reference decoder";
  QStringList files;
  for (const QString& name : corpus.entryList({"*.tif", "*.tiff"}, QDir::Files, QDir::Name))
    files << corpus.filePath(name);
  ASSERT_GT(files.size(), 50);

  TempDir temp, out;
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", temp.path());
  driver.setProcessEnvironment(env);
  driver.start(DRIVER_FILE, QStringList{out.path()} + files);
  ASSERT_TRUE(driver.waitForFinished(600000)) << "the run did not end";
  ASSERT_EQ(driver.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(driver.exitCode() == 0 || driver.exitCode() == 1) << driver.exitCode();
  QString printed = QString::fromLocal8Bit(driver.readAllStandardOutput());
  EXPECT_TRUE(printed.contains(" pages delivered")) << printed;
  QString messages = QString::fromLocal8Bit(driver.readAllStandardError());
  EXPECT_TRUE(messages.trimmed().endsWith("Done.")) << messages;
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ");

  QStringList outputs = out.entries();
  int readable = 0, pagesChecked = 0;
  for (const QString& file : files) {
    QString name = QFileInfo(file).fileName();
    QString base = name.left(name.lastIndexOf('.'));
    QRegularExpression mine("^" + QRegularExpression::escape(base) + "_(\\d+)\\.jpg$");
    QStringList produced = outputs.filter(mine);
    if (!ReferenceDecoderReads(file)) continue;
    ++readable;
    // Every page has its own number; a page that could not be converted leaves a gap
    // and is reported, and the first page, which the reference decoder reads, is there.
    int pages = PageCount(file);
    EXPECT_TRUE(produced.contains(base + "_1.jpg")) << name;
    for (const QString& jpegName : produced) {
      int n = mine.match(jpegName).captured(1).toInt();
      EXPECT_TRUE(n >= 1 && n <= pages) << jpegName;
      int w = 0, h = 0;
      double rgb[3];
      EXPECT_TRUE(ReadJpegSummary(out.file(jpegName), w, h, rgb) && w > 0 && h > 0) << jpegName;
      ++pagesChecked;
    }
    if (produced.size() < pages) {
      EXPECT_TRUE(messages.contains(" of " + name + " could not be converted")) << name;
    }
  }
  EXPECT_GT(readable, 80);
  RecordProperty("readable_files", readable);
  RecordProperty("pages_checked", pagesChecked);
}

}  // namespace
}  // namespace pelloran
