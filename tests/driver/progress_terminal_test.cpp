// The progress line appears when standard error is a terminal: the driver runs on a
// pseudo-terminal here.
#include "driver_run.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace pelloran::testing {
namespace {

// The driver runs on the child side of a pseudo-terminal, so its standard error is a terminal. The
// test checks every page line of a multi-page sample, the single line of a one-page "Gray" sample,
// and the line ends that close each source's line.
TEST(DriverProgress, OnATerminalOneLinePerSourceCountsItsPages) {
  TempDir temp, out;
  QString document;
  // Keeps the last sample with more than one page; it is given first, so its lines carry "[1/2]".
  for (const QString& s : SampleFiles())
    if (TiffPages(s) > 1) document = s;
  ASSERT_FALSE(document.isEmpty()) << "a multi-page sample";
  const int pages = TiffPages(document);
  const QString single = SampleFiles().filter(QStringLiteral("Gray")).value(0);
  ASSERT_FALSE(single.isEmpty());

  // Every byte string the child needs is built before forkpty, so between fork and exec the child
  // only sets TEMP and calls execl.
  const QByteArray driver = QByteArrayLiteral(DRIVER_FILE);
  const QByteArray outDir = QFile::encodeName(out.path());
  const QByteArray a = QFile::encodeName(document), b = QFile::encodeName(single);
  const QByteArray tempDir = QFile::encodeName(temp.path());
  int master = -1;
  // forkpty makes the new terminal the child's standard input, output and error, and hands the
  // parent the master side in `master`.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TEMP", tempDir.constData(), 1);
    ::execl(driver.constData(), driver.constData(), outDir.constData(), a.constData(),
            b.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  QByteArray seen;
  char buffer[4096];
  // Everything the child writes is drained before waitpid, so the child cannot stall on a full
  // terminal buffer while the parent waits for it.
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<int>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen.constData();

  const QString text = QString::fromLocal8Bit(seen);
  // With three pages this expects "[1/2] <path>: page 1 of 3", "page 2 of 3" and "page 3 of 3"
  // somewhere in the text; their order is not checked.
  for (int k = 1; k <= pages; ++k)
    EXPECT_TRUE(
        text.contains(QStringLiteral("[1/2] %1: page %2 of %3").arg(document).arg(k).arg(pages)))
        << k << ": " << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[2/2] %1: page 1 of 1").arg(single)))
      << text.toStdString();
  // Each source's line is ended before the next one and before the closing message.
  EXPECT_TRUE(text.contains(QStringLiteral("page %1 of %1\r\n").arg(pages))) << text.toStdString();
  // The expected line ends are "\r\n" as read from the master side.
  EXPECT_TRUE(text.contains(QStringLiteral("page 1 of 1\r\npelloran-convert: Done.")))
      << text.toStdString();
}

}  // namespace
}  // namespace pelloran::testing
