// The built pelloran-convert from the outside: help, version, usage errors, and runs
// over the samples with their exit statuses and output.
#include "driver_run.h"

#include "common/durable_file.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

TEST(DriverCli, HelpAndVersionGoToStdoutAndExitZero) {
  TempDir temp;
  DriverResult help = RunDriver({QStringLiteral("--help")}, temp.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: pelloran-convert"))) << help.out;
  EXPECT_TRUE(help.out.contains(QStringLiteral("Exit status:"))) << help.out;
  EXPECT_TRUE(help.err.isEmpty()) << help.err;

  DriverResult version = RunDriver({QStringLiteral("--version")}, temp.path());
  EXPECT_EQ(version.exitCode, 0);
  // GNU tools' form: program and release, then the copyright and the licence.
  EXPECT_TRUE(
      version.out.startsWith(QStringLiteral("pelloran-convert (Pelloran) " PELLORAN_VERSION "\n")))
      << version.out;
  EXPECT_TRUE(version.out.contains(QStringLiteral("\nLicense GPLv3+: GNU GPL version 3 or later")))
      << version.out;
  EXPECT_TRUE(temp.entries().isEmpty()) << "nothing is deployed for --help or --version";
}

TEST(DriverCli, UsageErrorsExitTwoAndConvertNothing) {
  TempDir temp, out;
  const QString sample = SampleFiles().value(0);
  ASSERT_FALSE(sample.isEmpty());
  for (const QStringList& args : {QStringList{}, QStringList{out.path()},
                                  QStringList{QStringLiteral("--bogus"), out.path(), sample}}) {
    DriverResult r = RunDriver(args, temp.path());
    EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pelloran-convert: "))) << r.err;
    EXPECT_TRUE(r.err.contains(QStringLiteral("usage: pelloran-convert"))) << r.err;
    EXPECT_TRUE(r.out.isEmpty()) << r.out;
  }
  EXPECT_TRUE(out.entries().isEmpty());
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(DriverCli, EveryPageOfTheSamplesDeliveredExitsZeroAndSaysSo) {
  TempDir temp, out;
  const QStringList samples = SampleFiles();
  ASSERT_GE(samples.size(), 4);
  int pages = 0;
  for (const QString& s : samples) pages += TiffPages(s);
  DriverResult r = RunDriver(QStringList{out.path()} + samples, temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastLine(r.out), QStringLiteral("%1 pages delivered, 0 not delivered").arg(pages));
  // Not a terminal: no progress, only the closing message.
  EXPECT_EQ(r.err, QStringLiteral("pelloran-convert: Done.\n"));
  EXPECT_EQ(out.entries().size(), pages);
  EXPECT_TRUE(out.entries().contains(QStringLiteral("Document, 3 pages_3.jpg")));
}

// A shard takes the sources at its positions of the whole list and no other; the usage
// error about a malformed one shows what was typed escaped.
TEST(DriverCli, AShardConvertsExactlyItsPositionsOfTheList) {
  TempDir temp, in, out;
  const QString sample = SampleFiles().value(0);
  ASSERT_FALSE(sample.isEmpty());
  QStringList sources;
  for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"}) {
    ASSERT_TRUE(QFile::copy(sample, in.file(name)));
    sources << in.file(name);
  }
  const int pages = TiffPages(sample);
  DriverResult r =
      RunDriver(QStringList{QStringLiteral("--shard"), QStringLiteral("0/2"), out.path()} + sources,
                temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  QStringList expected;
  for (const char* stem : {"a_", "c_"})
    for (int page = 1; page <= pages; ++page) expected << stem + QString::number(page) + ".jpg";
  expected.sort();
  EXPECT_EQ(out.entries(), expected);

  r = RunDriver({QStringLiteral("--shard"), QStringLiteral("1/\x1b[2J"), out.path(), sources[0]},
                temp.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("not '1/\\e[2J'"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QChar(0x1b))) << r.err.toStdString();
}

#ifndef _WIN32
// Before its first delivery into a folder, the tree's folders included, a run removes the
// partial files a killed delivery of this host left there, and never another host's.
TEST(DriverCli, EveryFolderDeliveredIntoLosesThisHostsLeftOverPartialFiles) {
  TempDir temp, root, out;
  const QString sample = SampleFiles().value(0);
  ASSERT_FALSE(sample.isEmpty());
  ASSERT_TRUE(QDir().mkpath(root.file("a/b")));
  ASSERT_TRUE(QFile::copy(sample, root.file("a/b/scan.tif")));
  const QString ours = QString::fromStdString(durable::PartialNameStem()) + "AbCdEf.part";
  const QString theirs = ".pelloran-elsewhere.example-77-AbCdEf.part";
  out.write("a/b/" + ours, "left by a delivery killed on this host");
  out.write("a/b/" + theirs, "another host's, perhaps still written");
  DriverResult r =
      RunDriver({"--keep-tree", root.path(), out.path(), root.file("a/b/scan.tif")}, temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(QFileInfo::exists(out.file("a/b/" + ours)));
  EXPECT_TRUE(QFileInfo::exists(out.file("a/b/" + theirs)));
  EXPECT_TRUE(QFileInfo::exists(out.file("a/b/scan_1.jpg")));
}
#endif

// Off unless asked for: --verbose turns every category on, QT_LOGGING_RULES one of them.
TEST(DriverCli, VerboseLogsEachBatchLineToolExitAndDelivery) {
  TempDir temp, out;
  const QString sample = SampleFiles().value(0);
  const int pages = TiffPages(sample);
  ASSERT_GE(pages, 1);
  auto linesOf = [](const QString& err, const QString& category) {
    return err.split(u'\n').filter(QRegularExpression(u'^' + category + u':')).size();
  };
  DriverResult r = RunDriver({QStringLiteral("--verbose"), out.path(), sample}, temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesOf(r.err, "pelloran.deliver"), pages) << r.err;
  // The splitter (not for a file of one page), then the pages.
  const int batches = pages + (pages > 1 ? 1 : 0);
  EXPECT_EQ(r.err.count(QStringLiteral("exited with code 0")), batches) << r.err;
  EXPECT_GE(linesOf(r.err, "pelloran.shell"), 2 * batches) << "two lines a batch";
  EXPECT_EQ(linesOf(r.err, "pelloran.run"), 1);
  // --jobs: a three-page document in one slot, or in three.
  const QString document = SampleFiles().filter(QStringLiteral("3 pages")).value(0);
  ASSERT_EQ(TiffPages(document), 3);
  r = RunDriver({QStringLiteral("--verbose"), QStringLiteral("-j"), QStringLiteral("1"), out.path(),
                 document},
                temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(r.err.contains(QStringLiteral("nconvert2.bat"))) << r.err;
  r = RunDriver({QStringLiteral("--verbose"), QStringLiteral("--jobs=8"), out.path(), document},
                temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.contains(QStringLiteral("nconvert3.bat"))) << r.err;

  r = RunDriver({out.path(), sample}, temp.path(), QStringLiteral("pelloran.deliver=true"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesOf(r.err, "pelloran.deliver"), pages) << r.err;
  EXPECT_EQ(linesOf(r.err, "pelloran.shell") + linesOf(r.err, "pelloran.tools"), 0) << r.err;
}

TEST(DriverCli, AReportedFailureExitsOneWithAReadableLine) {
  TempDir temp, out;
  const QString sample = SampleFiles().value(0);
  const QString missing = out.file(QStringLiteral("no such file.tif"));
  DriverResult r = RunDriver({out.path(), missing, sample}, temp.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  static const QRegularExpression report(QStringLiteral("^pelloran-convert: error: \\d+: .+$"),
                                         QRegularExpression::MultilineOption);
  EXPECT_TRUE(report.match(r.err).hasMatch()) << r.err;
  for (const QString& line : r.err.split(u'\n', Qt::SkipEmptyParts))
    EXPECT_TRUE(line.startsWith(QStringLiteral("pelloran-convert: "))) << line;
  // The good source is still converted.
  const int pages = TiffPages(sample);
  EXPECT_TRUE(LastLine(r.out).startsWith(QStringLiteral("%1 page").arg(pages))) << r.out;
}

}  // namespace
}  // namespace pelloran::testing
