// The driver on Windows: its refusal of an unusable temporary folder names the folder,
// --verbose writes where standard error leads, a UTF-16 list is read as the names it holds.
#include "driver/driver_run.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::RunDriver;
using testing::TempDir;
using testing::WriteTestTiff;

QString Native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

TEST(WindowsDriver, AnUnusableTemporaryFolderIsNamed) {
  TempDir dir;
  const QString missing = Native(dir.file("no such folder"));
  WriteTestTiff(dir.file("scan.tif"), 1);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The system's temporary folder is TMP's, else TEMP's.
  env.insert("TEMP", missing);
  env.insert("TMP", missing);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(DRIVER_FILE), {Native(dir.path()), Native(dir.file("scan.tif"))});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(err.contains(missing)) << err.toStdString();
}

TEST(WindowsDriver, VerboseWritesToStandardError) {
  TempDir temp, dir;
  ASSERT_TRUE(WriteTestTiff(dir.file("scan.tif"), 2));
  const auto quiet =
      RunDriver({Native(dir.path()), Native(dir.file("scan.tif"))}, Native(temp.path()));
  const auto verbose = RunDriver({"--verbose", Native(dir.path()), Native(dir.file("scan.tif"))},
                                 Native(temp.path()));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
  EXPECT_EQ(verbose.exitCode, 0) << verbose.err.toStdString();
  EXPECT_FALSE(quiet.err.contains("pelloran.")) << quiet.err.toStdString();
  EXPECT_TRUE(verbose.err.contains("pelloran.run")) << verbose.err.toStdString();
  EXPECT_TRUE(verbose.err.contains("pelloran.deliver")) << verbose.err.toStdString();
}

TEST(WindowsDriver, AUtf16ListAsPowerShellWritesIt) {
  TempDir temp, dir, out;
  const QString name = QString::fromUtf8("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe7\x94\xb0.tif");
  // libtiff opens names in the ANSI code page: the file is renamed afterwards.
  ASSERT_TRUE(WriteTestTiff(dir.file("plain.tif"), 2));
  ASSERT_TRUE(QFile::rename(dir.file("plain.tif"), dir.file(name)));
  QFile list(dir.file("list.txt"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  list.write(QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(Native(dir.file(name)) + "\r\n")));
  list.close();
  const auto r = RunDriver({"--files-from", Native(dir.file("list.txt")), Native(out.path())},
                           Native(temp.path()));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString base = name.left(name.size() - 4);
  EXPECT_EQ(out.entries(), QStringList({base + "_1.jpg", base + "_2.jpg"}));
}

// "dir /b | pelloran-convert --files-from - OUT": the list through a pipe on standard
// input, here in UTF-16 with CR LF, whose bytes text mode would have changed.
TEST(WindowsDriver, AListThroughAPipeOnStandardInput) {
  TempDir temp, dir, out;
  ASSERT_TRUE(WriteTestTiff(dir.file("scan.tif"), 2));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", Native(temp.path()));
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(DRIVER_FILE), {"--files-from", "-", Native(out.path())});
  ASSERT_TRUE(p.waitForStarted(60000));
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  p.write(QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(QStringLiteral("scan.tif\r\n"))));
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(out.entries(), QStringList({"scan_1.jpg", "scan_2.jpg"}));
}

}  // namespace
}  // namespace pelloran
