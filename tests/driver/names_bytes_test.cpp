// The built driver with names that are no valid UTF-8 (Linux): arguments are passed as
// bytes, so the files are found and the outputs carry the same bytes; and the last line
// says what happened also when the run could not start.
#include "driver/command_line.h"
#include "support/temp_dir.h"

#include "driver_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pelloran::testing {
namespace {

struct ByteRun {
  int exitCode = -1;
  std::string out;
};

// Runs the driver with these exact argument bytes and TEMP.
ByteRun RunWithBytes(const std::vector<QByteArray>& args, const QByteArray& temp) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    ::setenv("TEMP", temp.constData(), 1);
    std::vector<char*> argv{const_cast<char*>(DRIVER_FILE)};
    for (const QByteArray& arg : args) argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    ::execv(DRIVER_FILE, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ByteRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

QString LastOutLine(const ByteRun& run) {
  return LastLine(QString::fromStdString(run.out));
}

TEST(DriverNames, FilesAndFoldersWhoseNamesAreNoTextAreFoundAndKeepTheirBytes) {
  TempDir temp, work;
  const QString sample = SampleFiles().value(0);
  ASSERT_FALSE(sample.isEmpty());
  const int pages = TiffPages(sample);
  QByteArray base = QFile::encodeName(work.path());
  QByteArray in = base + "/Bilder f\xfcr Oma", out = base + "/out\xe9";
  ASSERT_EQ(::mkdir(in.constData(), 0700), 0);
  ASSERT_EQ(::mkdir(out.constData(), 0700), 0);
  QByteArray source = in + "/scan\xe9.tif";
  ASSERT_TRUE(QFile::copy(sample, work.file("plain.tif")));
  ASSERT_EQ(::rename(QFile::encodeName(work.file("plain.tif")).constData(), source.constData()), 0);

  ByteRun run = RunWithBytes({out, source}, QFile::encodeName(temp.path()));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(LastOutLine(run), SummaryLine(pages, 0));
  for (int page = 1; page <= pages; ++page)
    EXPECT_EQ(::access((out + "/scan\xe9_" + QByteArray::number(page) + ".jpg").constData(), F_OK),
              0)
        << page;
}

TEST(DriverNames, ARunThatCannotStartSaysSoInItsLastLine) {
  TempDir temp, out;
  const QString sample = SampleFiles().value(0);
  temp.write("not a folder", "x");
  ByteRun run = RunWithBytes(
      {QFile::encodeName(out.path()), QFile::encodeName(sample), QFile::encodeName(sample)},
      QFile::encodeName(temp.file("not a folder")));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastOutLine(run), "0 pages delivered, 0 not delivered, 2 sources not started");
  EXPECT_TRUE(out.entries().isEmpty());
}

}  // namespace
}  // namespace pelloran::testing
