// The driver as users start it: two at once over the same temporary folder, and one
// ended by a signal in the middle of its work.
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

namespace pelloran {
namespace {

using testing::ReadJpegSummary;
using testing::TempDir;
using testing::WriteTestTiff;

// Every run gets TEMP pointed at the folder the test owns, so afterwards the test can check that
// the driver removed its run folder there. The ASSERT only ends this helper, so callers go on even
// when the start failed.
void StartDriver(QProcess& driver, const QString& temp, const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", temp);
  driver.setProcessEnvironment(env);
  driver.start(DRIVER_FILE, arguments);
  ASSERT_TRUE(driver.waitForStarted());
}

// Waits (without a fixed pause) until the condition holds or ten minutes passed.
template <typename Condition>
bool WaitUntil(Condition condition) {
  QDeadlineTimer deadline(600000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::yieldCurrentThread();
  }
  return true;
}

// Both runs share one TEMP folder, and their sources have the same base name. The page widths, 64
// and 80, tell which run a delivered page came from.
TEST(DriverSafety, TwoRunsAtOnceEachDeliverExactlyTheirOwnPages) {
  TempDir temp, in, outA, outB;
  ASSERT_TRUE(WriteTestTiff(in.file("fax.tif"), 15, 64, 48));
  in.mkdir("other");
  ASSERT_TRUE(WriteTestTiff(in.file("other/fax.tif"), 12, 80, 40));
  QProcess a, b;
  StartDriver(a, temp.path(), {outA.path(), in.file("fax.tif")});
  StartDriver(b, temp.path(), {outB.path(), in.file("other/fax.tif")});
  ASSERT_TRUE(a.waitForFinished(600000));
  ASSERT_TRUE(b.waitForFinished(600000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  // Each output folder must hold exactly fax_1.jpg up to fax_N.jpg, and every page must have its
  // own run's width.
  for (auto [out, pages, width] : {std::tuple{&outA, 15, 64}, std::tuple{&outB, 12, 80}}) {
    QStringList expected;
    for (int n = 1; n <= pages; ++n) expected << QString("fax_%1.jpg").arg(n);
    QStringList produced = out->entries();
    produced.sort();
    expected.sort();
    EXPECT_EQ(produced, expected);
    for (const QString& name : produced) {
      int w = 0, h = 0;
      double rgb[3];
      EXPECT_TRUE(ReadJpegSummary(out->file(name), w, h, rgb) && w == width)
          << name.toStdString() << " is another run's page";
    }
  }
  // Neither run may leave anything in the shared TEMP folder.
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
}

// The middle page of wide.tif is 70000 pixels wide and is expected to be missing, so its outputs
// skip wide_2.jpg. notes.tif is text and counts as one page not delivered. Any page not delivered
// makes the exit code 1.
TEST(DriverSafety, ExitsZeroOnlyWhenEveryPageWasDelivered) {
  TempDir temp, in, out;
  ASSERT_TRUE(testing::WriteTestTiffPages(in.file("wide.tif"), {{64, 48}, {70000, 1}, {64, 48}}));
  ASSERT_TRUE(WriteTestTiff(in.file("fine.tif"), 2));
  in.write("notes.tif", "words, not a picture");
  struct Case {
    QStringList files;
    int exitCode;
    QString lastLine;
    QStringList outputs;
  };
  const Case cases[] = {
      {{in.file("fine.tif")},
       0,
       "2 pages delivered, 0 not delivered",
       {"fine_1.jpg", "fine_2.jpg"}},
      {{in.file("wide.tif")},
       1,
       "2 pages delivered, 1 not delivered",
       {"wide_1.jpg", "wide_3.jpg"}},
      {{in.file("notes.tif"), in.file("fine.tif")},
       1,
       "2 pages delivered, 1 not delivered",
       {"fine_1.jpg", "fine_2.jpg"}},
  };
  for (const Case& c : cases) {
    TempDir caseOut;
    QProcess driver;
    StartDriver(driver, temp.path(), QStringList{caseOut.path()} + c.files);
    ASSERT_TRUE(driver.waitForFinished(600000));
    QString printed = QString::fromLocal8Bit(driver.readAllStandardOutput()).trimmed();
    EXPECT_EQ(driver.exitCode(), c.exitCode) << c.files.join(" ").toStdString();
    EXPECT_EQ(printed.split('\n').last(), c.lastLine);
    EXPECT_EQ(caseOut.entries(), c.outputs);
  }
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(DriverSafety, EndedBySigtermMidRunItLeavesNoRunFolder) {
  TempDir temp, in, out;
  // With 400 pages, the run lasts long enough for the signal to arrive while pages are still being
  // written.
  ASSERT_TRUE(WriteTestTiff(in.file("long.tif"), 400, 32, 32));
  QProcess driver;
  StartDriver(driver, temp.path(), {out.path(), in.file("long.tif")});
  // Mid-run: the run folder exists and pages are arriving.
  ASSERT_TRUE(WaitUntil([&] { return !temp.entries().isEmpty() && out.entries().size() >= 3; }))
      << "the run never got going";
  // Had the driver already ended, the signal would test nothing, or could reach a reused process
  // id.
  ASSERT_EQ(driver.state(), QProcess::Running) << "the run ended before the signal";
  ::kill(static_cast<pid_t>(driver.processId()), SIGTERM);
  ASSERT_TRUE(driver.waitForFinished(600000));
  // Being ended by SIGTERM, rather than returning from main, is expected to show as a crash exit.
  EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit) << "ended by the signal";
  // Fewer than 400 outputs proves the signal landed mid-run.
  EXPECT_LT(out.entries().size(), 400) << "the signal came too late to test anything";
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
  // Names beginning with a dot are treated as partial output files, and none may remain.
  for (const QString& name : out.entries())
    EXPECT_FALSE(name.startsWith(".")) << "a partial output file was left: " << name.toStdString();
}

}  // namespace
}  // namespace pelloran
