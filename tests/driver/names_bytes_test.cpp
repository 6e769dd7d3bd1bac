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

#include <algorithm>
#include <string>
#include <vector>

namespace pelloran::testing {
namespace {

struct ByteRun {
  int exitCode = -1;
  std::string out, err;
};

// Runs the driver with these exact argument bytes and TEMP, in the working folder `cwd`
// (when given), with `input` on its standard input.
ByteRun RunWithBytes(const std::vector<QByteArray>& args, const QByteArray& temp,
                     const QByteArray& cwd = {}, const QByteArray& input = {}) {
  int outFds[2], errFds[2], inFds[2];
  if (::pipe(outFds) != 0 || ::pipe(errFds) != 0 || ::pipe(inFds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outFds[1], STDOUT_FILENO);
    ::dup2(errFds[1], STDERR_FILENO);
    ::dup2(inFds[0], STDIN_FILENO);
    ::close(inFds[1]);
    ::setenv("TEMP", temp.constData(), 1);
    if (!cwd.isEmpty() && ::chdir(cwd.constData()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(DRIVER_FILE)};
    for (const QByteArray& arg : args) argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    ::execv(DRIVER_FILE, argv.data());
    ::_exit(127);
  }
  ::close(outFds[1]);
  ::close(errFds[1]);
  ::close(inFds[0]);
  // The list is short: it fits the pipe, so writing it all first cannot block.
  if (::write(inFds[1], input.constData(), static_cast<size_t>(input.size())) != input.size())
    ADD_FAILURE() << "the list was not written";
  ::close(inFds[1]);
  ByteRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(outFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  for (ssize_t n; (n = ::read(errFds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  ::close(outFds[0]);
  ::close(errFds[0]);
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

// What `find . -print0` gives, relative names whose bytes are no valid UTF-8, with the
// tree kept below the working folder, through a TEMP whose name is no valid UTF-8 either:
// two files that differ only in such bytes are two sources, the folders made below OUTDIR
// keep their bytes, the report records every byte, and a resume finds them all again.
TEST(DriverNames, RelativeNamesTreesTempAndReportsKeepEveryByte) {
  TempDir work;
  const QString sample = SampleFiles().value(0);
  ASSERT_FALSE(sample.isEmpty());
  const int pages = TiffPages(sample);
  const QByteArray base = QFile::encodeName(work.path());
  const QByteArray temp = base + "/tmp\xff", archive = base + "/archive", out = base + "/out";
  for (const QByteArray& folder : {temp, archive, archive + "/caf\xe9", out})
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  const std::vector<QByteArray> sources{"./caf\xe9/r\xe9sum\xe9.tif", "./caf\xe9/r\xe8sum\xe8.tif"};
  QByteArray list;
  for (const QByteArray& source : sources) {
    ASSERT_TRUE(QFile::copy(sample, work.file("plain.tif")));
    ASSERT_EQ(::rename(QFile::encodeName(work.file("plain.tif")).constData(),
                       (archive + "/" + source).constData()),
              0);
    list += source + '\0';
  }
  const QByteArray report = base + "/report\xe9.jsonl";
  const std::vector<QByteArray> args{"--files-from", "-",    "-0", "--keep-tree", ".",
                                     "--report",     report, out};
  ByteRun run = RunWithBytes(args, temp, archive, list);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LastOutLine(run), SummaryLine(2 * pages, 0));
  std::vector<QByteArray> expected;
  for (const char* stem : {"caf\xe9/r\xe8sum\xe8_", "caf\xe9/r\xe9sum\xe9_"})
    for (int page = 1; page <= pages; ++page)
      expected.push_back(stem + QByteArray::number(page) + ".jpg");
  std::sort(expected.begin(), expected.end());
  std::vector<QByteArray> delivered;
  for (const auto& [name, bytes] : FilesBelow(out)) delivered.push_back(name);
  EXPECT_EQ(delivered, expected);

  // The report names the sources as they are; a resume from it converts nothing again.
  std::vector<QByteArray> resume = args;
  resume.insert(resume.begin(), {"--resume", report});
  run = RunWithBytes(resume, temp, archive, list);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("2 sources already delivered, 0 to convert"), std::string::npos)
      << run.err;
}

// A delivery that cannot be made names its file shown escaped: no byte of a name reaches
// a terminal that could move its cursor or rewrite its title.
TEST(DriverNames, AFailedDeliveryShowsItsNameEscaped) {
  TempDir temp, work;
  const QString sample = SampleFiles().value(0);
  const QByteArray base = QFile::encodeName(work.path());
  const QByteArray source = base + "/x\x1b]0;owned\x07.tif", out = base + "/out";
  ASSERT_TRUE(QFile::copy(sample, work.file("plain.tif")));
  ASSERT_EQ(::rename(QFile::encodeName(work.file("plain.tif")).constData(), source.constData()), 0);
  ASSERT_EQ(::mkdir(out.constData(), 0700), 0);
  // The first page's output name is taken by a folder: its delivery fails.
  ASSERT_EQ(::mkdir((out + "/x\x1b]0;owned\x07_1.jpg").constData(), 0700), 0);
  ByteRun run = RunWithBytes({out, source}, QFile::encodeName(temp.path()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(": 198: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("x\\e]0;owned\\x07_1.jpg"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape byte: " << run.err;
}

}  // namespace
}  // namespace pelloran::testing
