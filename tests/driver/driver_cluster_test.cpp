// pelloran-convert as the worker of a batch engine: lists, shards of one list run
// side by side, the output tree, a worker killed midway and resumed, GNU parallel.
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include "driver_run.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteTestTiff;

// An archive whose files share base names: in different folders, and two in one
// folder (scan.tif, scan.tiff), a folder with a line break in its name.
struct Archive {
  TempDir root;
  QStringList sources;  // in list order
  int pages = 0;
  explicit Archive(int copies = 1) {
    int n = 0;
    for (int copy = 0; copy < copies; ++copy) {
      const QString top = copies > 1 ? QStringLiteral("box%1/").arg(copy) : QString();
      for (const char* name :
           {"a/scan.tif", "a/scan.tiff", "b/scan.tif", "b/c/scan.tif", "b/c/page.tif",
            "line\nbreak/scan.tif", "d/scan (2).tif", "top.tif"}) {
        const QString path = root.file(top + QString::fromUtf8(name));
        QDir().mkpath(QFileInfo(path).path());
        const int count = 1 + n % 3;
        EXPECT_TRUE(WriteTestTiff(path, count, 40 + n, 30));
        sources << path;
        pages += count;
        ++n;
      }
    }
  }
  QByteArray List(char separator) const {
    QByteArray list;
    for (const QString& s : sources) list += QFile::encodeName(s) + separator;
    return list;
  }
};

struct Worker {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  int exitCode = -1;
  QString err;
};

void Start(Worker& w, const QString& temp, const QStringList& args, const QByteArray& input = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", temp);
  w.process->setProcessEnvironment(env);
  w.process->start(DRIVER_FILE, args);
  ASSERT_TRUE(w.process->waitForStarted());
  if (!input.isEmpty()) {
    w.process->write(input);
    while (w.process->bytesToWrite() > 0 && w.process->waitForBytesWritten(600000)) {
    }
  }
  w.process->closeWriteChannel();
}

void Finish(Worker& w) {
  ASSERT_TRUE(w.process->waitForFinished(600000));
  if (w.process->exitStatus() == QProcess::NormalExit) w.exitCode = w.process->exitCode();
  w.err = QString::fromLocal8Bit(w.process->readAllStandardError());
}

Worker RunWorker(const QString& temp, const QStringList& args, const QByteArray& input = {}) {
  Worker w;
  Start(w, temp, args, input);
  Finish(w);
  return w;
}

// Every file below a folder, by its path relative to it, with its bytes.
QHash<QString, QByteArray> Tree(const QString& folder, bool withReports = false) {
  QHash<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!withReports && path.endsWith(".jsonl")) continue;
    files.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
  }
  return files;
}

// The records of a report; *cut is set when its last line was cut off.
QList<QJsonObject> Records(const QString& report, bool* cut = nullptr) {
  QList<QJsonObject> records;
  const QByteArray text = ReadAll(report);
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].isEmpty()) continue;
    const QJsonDocument d = QJsonDocument::fromJson(lines[i]);
    if (i == lines.size() - 1 && !text.endsWith('\n')) {
      if (cut) *cut = true;
      continue;  // the one line a kill may cut
    }
    EXPECT_TRUE(d.isObject()) << "not a record: " << lines[i].toStdString();
    records << d.object();
  }
  return records;
}

QStringList SourcesOf(const QList<QJsonObject>& records, bool completeOnly = false) {
  QStringList sources;
  for (const QJsonObject& r : records)
    if (!completeOnly || r.value("complete").toBool()) sources << r.value("source").toString();
  return sources;
}

// Waits until the condition holds, looking again whenever the worker's output moves
// on or a short while passed; false when the worker ended first or after ten minutes.
template <typename Condition>
bool WaitUntil(QProcess& worker, Condition condition) {
  QDeadlineTimer deadline(600000);
  while (!condition()) {
    if (deadline.hasExpired() || worker.state() != QProcess::Running) return false;
    worker.waitForReadyRead(20);
  }
  return true;
}

TEST(DriverWorker, ListsOfLinesAndOfNulEntriesGiveTheSameOutputs) {
  Archive archive;
  TempDir temp, outArgs, outLines, outNul;
  // The names as arguments: the reference.
  Worker w = RunWorker(temp.path(), QStringList{outArgs.path()} + archive.sources);
  EXPECT_EQ(w.exitCode, 0) << w.err.toStdString();
  const auto expected = Tree(outArgs.path());
  EXPECT_EQ(expected.size(), archive.pages);

  // One a line, from a file: the name with a line break cannot be written so; it is
  // given as an argument, which comes before the list.
  QStringList lineSources = archive.sources, arguments;
  for (const QString& s : archive.sources)
    if (s.contains('\n')) arguments << s;
  QByteArray lines;
  for (const QString& s : archive.sources)
    if (!s.contains('\n')) lines += QFile::encodeName(s) + "\r\n\n";
  const QString listFile = temp.file("../list.txt");
  {
    QFile f(listFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines);
  }
  w = RunWorker(temp.path(), QStringList{"--files-from", listFile, outLines.path()} + arguments);
  QFile::remove(listFile);
  EXPECT_EQ(w.exitCode, 0) << w.err.toStdString();
  EXPECT_EQ(Tree(outLines.path()).keys().size(), archive.pages);

  // NUL-separated on standard input, as find -print0 writes: every name, in order.
  w = RunWorker(temp.path(), {"--files-from", "-", "-0", outNul.path()}, archive.List('\0'));
  EXPECT_EQ(w.exitCode, 0) << w.err.toStdString();
  EXPECT_EQ(Tree(outNul.path()), expected);

  // A list that cannot be read converts nothing and is a command-line error.
  TempDir outMissing;
  w = RunWorker(temp.path(), {"--files-from", temp.file("no-such-list"), outMissing.path()});
  EXPECT_EQ(w.exitCode, 2);
  EXPECT_TRUE(w.err.contains("cannot be read")) << w.err.toStdString();
  EXPECT_TRUE(outMissing.entries().isEmpty());
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(DriverWorker, ShardsOfOneListCoverEverySourceOnceAndNeverShareAnOutput) {
  Archive archive;
  TempDir temp, reference;
  const QByteArray list = archive.List('\0');
  Worker w = RunWorker(temp.path(), {"--files-from", "-", "-0", reference.path()}, list);
  ASSERT_EQ(w.exitCode, 0) << w.err.toStdString();
  const auto expected = Tree(reference.path());
  ASSERT_EQ(expected.size(), archive.pages);
  for (int n : {2, 3, 5, 11}) {
    // All shards at once into one flat folder, each with its own report.
    TempDir out;
    std::vector<Worker> workers(n);
    for (int k = 0; k < n; ++k)
      Start(workers[k], temp.path(),
            {"--files-from", "-", "-0", "--shard", QStringLiteral("%1/%2").arg(k).arg(n),
             "--report", out.file(QStringLiteral("r%1.jsonl").arg(k)), out.path()},
            list);
    QStringList reported;
    for (int k = 0; k < n; ++k) {
      Finish(workers[k]);
      EXPECT_EQ(workers[k].exitCode, 0) << workers[k].err.toStdString();
      reported += SourcesOf(Records(out.file(QStringLiteral("r%1.jsonl").arg(k))), true);
    }
    reported.sort();
    QStringList all = archive.sources;
    all.sort();
    EXPECT_EQ(reported, all) << n << " shards: every source once";
    EXPECT_EQ(Tree(out.path()), expected) << n << " shards: the outputs of one run";
  }
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(DriverWorker, KeepTreeMirrorsFoldersWithEqualBaseNames) {
  Archive archive;
  TempDir temp, out, elsewhere;
  ASSERT_TRUE(WriteTestTiff(elsewhere.file("outside.tif"), 1));
  Worker w =
      RunWorker(temp.path(), QStringList{"--keep-tree", archive.root.path(), out.path()} +
                                 archive.sources + QStringList{elsewhere.file("outside.tif")});
  EXPECT_EQ(w.exitCode, 1) << "a source outside the tree is reported";
  EXPECT_TRUE(w.err.contains("outside.tif is not inside the folder")) << w.err.toStdString();
  const auto tree = Tree(out.path());
  EXPECT_EQ(tree.size(), archive.pages);
  for (const char* name :
       {"a/scan_1.jpg", "a/scan (2)_1.jpg", "a/scan (2)_2.jpg", "b/scan_1.jpg", "b/c/scan_1.jpg",
        "b/c/page_1.jpg", "line\nbreak/scan_1.jpg", "d/scan (2)_1.jpg", "top_1.jpg"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(name))) << name;
  // The pages of b/c/scan.tif (width 43) are its own, not another scan's.
  int width = 0, height = 0;
  double rgb[3];
  ASSERT_TRUE(testing::ReadJpegSummary(out.file("b/c/scan_1.jpg"), width, height, rgb));
  EXPECT_EQ(width, 43);
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST(DriverWorker, AKilledWorkerLeavesWholeRecordsAndResumeConvertsExactlyWhatIsMissing) {
  Archive archive(6);  // 48 sources
  TempDir temp, out;
  const QString report = out.file("report.jsonl");
  const QStringList options{"--files-from",      "-",        "-0",  "--keep-tree",
                            archive.root.path(), "--report", report};
  Worker w;
  Start(w, temp.path(), options + QStringList{out.path()}, archive.List('\0'));
  ASSERT_TRUE(WaitUntil(*w.process, [&] { return ReadAll(report).count('\n') >= 5; }));
  ASSERT_EQ(w.process->state(), QProcess::Running) << "the worker ended before it was killed";
  ::kill(static_cast<pid_t>(w.process->processId()), SIGKILL);
  Finish(w);
  EXPECT_EQ(w.exitCode, -1) << "killed";

  // What the killed worker recorded: whole records, each with its outputs there.
  const QList<QJsonObject> before = Records(report);
  const QStringList done = SourcesOf(before, true);
  ASSERT_GE(done.size(), 5);
  ASSERT_LT(done.size(), archive.sources.size()) << "the kill came too late to test anything";
  // An output of a recorded source lost afterwards: that source is converted again.
  const QString lost =
      before.first().value("delivered").toArray().first().toObject().value("file").toString();
  ASSERT_TRUE(QFile::remove(lost));

  const QString report2 = out.file("report2.jsonl");
  w = RunWorker(temp.path(),
                QStringList{"--files-from", "-", "-0", "--keep-tree", archive.root.path(),
                            "--resume", report, "--report", report2, out.path()},
                archive.List('\0'));
  EXPECT_EQ(w.exitCode, 0) << w.err.toStdString();
  QStringList expected;
  for (const QString& s : archive.sources)
    if (!done.contains(s) || s == before.first().value("source").toString()) expected << s;
  EXPECT_EQ(SourcesOf(Records(report2)), expected) << "exactly the missing ones, in list order";
  EXPECT_TRUE(w.err.contains(QStringLiteral("%1 sources already delivered, %2 to convert")
                                 .arg(done.size() - 1)
                                 .arg(expected.size())))
      << w.err.toStdString();

  // Together: every page of the archive, once, under its name.
  TempDir reference;
  Worker ref =
      RunWorker(temp.path(), options.mid(0, 5) + QStringList{reference.path()}, archive.List('\0'));
  ASSERT_EQ(ref.exitCode, 0);
  EXPECT_EQ(Tree(out.path()), Tree(reference.path()));
}

// A new user's archive, as found: JPEGs of their own beside the TIFFs and listed with
// them, names that are no valid UTF-8, the list as `find . -print0` writes it (relative
// names), converted into the archive itself by two shards, one of them killed midway and
// resumed. Every file of the list stays as it was, whichever worker's part it is in, and
// the outputs are those of one worker over the whole list, byte for byte.
struct UsersArchive {
  TempDir root;
  QByteArray list;  // NUL-separated, relative, in list order
  std::map<QByteArray, QByteArray> listedJpegs;
  explicit UsersArchive(int boxes) {
    const QByteArray base = QFile::encodeName(root.path());
    int n = 0;
    for (int box = 0; box < boxes; ++box) {
      const QByteArray top = "box" + QByteArray::number(box) + "/";
      for (const QByteArray& folder : {top, top + "a/", top + "caf\xe9/"})
        EXPECT_EQ(::mkdir((base + "/" + folder).constData(), 0755), 0);
      for (const QByteArray& tiff :
           {top + "a/scan.tif", top + "scan.tif", top + "caf\xe9/r\xe9sum\xe9.tif",
            top + "caf\xe9/r\xe8sum\xe8.tif", top + "a/scan.tiff"}) {
        EXPECT_TRUE(WriteTestTiff(root.file("plain.tif"), 1 + n % 3, 40 + n, 30));
        EXPECT_EQ(::rename(QFile::encodeName(root.file("plain.tif")).constData(),
                           (base + "/" + tiff).constData()),
                  0);
        list += "./" + tiff + '\0';
        ++n;
      }
      // The user's own pictures under names the outputs take, listed too: one beside its
      // TIFF, one whose TIFF is listed in the other shard.
      for (const QByteArray& jpeg :
           {top + "a/scan_1.jpg", top + "scan_2.jpg", top + "caf\xe9/r\xe8sum\xe8_1.jpg"}) {
        const QByteArray bytes = "the user's own picture " + jpeg;
        QFile file(root.file("x"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_EQ(::rename(QFile::encodeName(file.fileName()).constData(),
                           (base + "/" + jpeg).constData()),
                  0);
        listedJpegs[jpeg] = bytes;
        list += "./" + jpeg + '\0';
      }
    }
  }
  void ExpectListedFilesUnchanged() const {
    const std::map<QByteArray, QByteArray> now =
        testing::FilesBelow(QFile::encodeName(root.path()));
    for (const auto& [name, bytes] : listedJpegs) {
      const auto found = now.find(name);
      ASSERT_NE(found, now.end()) << name.toStdString();
      EXPECT_EQ(found->second, bytes) << name.toStdString() << " was replaced";
    }
  }
};

TEST(DriverWorker, ANewUsersArchiveThroughShardsAKillAndAResumeKeepsEveryListedFile) {
  UsersArchive archive(8), reference(8);
  TempDir temp, reports;
  auto options = [&](const QString& report) {
    return QStringList{"--files-from", "-", "-0", "--keep-tree", ".", "--report", report};
  };
  auto start = [&](Worker& w, const UsersArchive& where, const QStringList& args) {
    w.process->setWorkingDirectory(where.root.path());
    Start(w, temp.path(), args, where.list);
  };
  // One worker over the whole list: what the shards must give together.
  Worker whole;
  start(whole, reference, options(reports.file("whole.jsonl")) + QStringList{"."});
  Finish(whole);
  EXPECT_EQ(whole.exitCode, 1) << "listed files kept from being replaced are reported";
  EXPECT_TRUE(whole.err.contains("is in the list and was not replaced")) << whole.err.toStdString();
  reference.ExpectListedFilesUnchanged();

  // Shard 0 killed once it is under way, then resumed from its own report; shard 1 whole.
  const QString report0 = reports.file("0.jsonl"), report1 = reports.file("1.jsonl");
  Worker w0;
  start(w0, archive, options(report0) + QStringList{"--shard", "0/2", "."});
  ASSERT_TRUE(WaitUntil(*w0.process, [&] { return ReadAll(report0).count('\n') >= 2; }));
  ASSERT_EQ(w0.process->state(), QProcess::Running) << "the worker ended before it was killed";
  ::kill(static_cast<pid_t>(w0.process->processId()), SIGKILL);
  Finish(w0);
  Worker w1, again;
  start(w1, archive, options(report1) + QStringList{"--shard", "1/2", "."});
  Finish(w1);
  start(again, archive, options(report0) + QStringList{"--resume", report0, "--shard", "0/2", "."});
  Finish(again);
  EXPECT_TRUE(again.err.contains("already delivered")) << again.err.toStdString();
  archive.ExpectListedFilesUnchanged();
  EXPECT_EQ(testing::FilesBelow(QFile::encodeName(archive.root.path())),
            testing::FilesBelow(QFile::encodeName(reference.root.path())));
}

TEST(DriverWorker, GnuParallelWithTwoWorkersDeliversEveryPageOnce) {
  const QString parallel = QStandardPaths::findExecutable("parallel");
  if (parallel.isEmpty()) GTEST_SKIP() << "GNU parallel is not installed";
  Archive archive(2);
  TempDir temp, out, reference;
  const QString list = temp.file("../archive.list");
  {
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(archive.List('\0'));
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", temp.path());
  env.insert("HOME", temp.path() + "/..");  // parallel keeps its notes under $HOME
  p.setProcessEnvironment(env);
  p.start(parallel, {"--will-cite", "--halt", "never", "-j2", DRIVER_FILE, "--files-from", list,
                     "-0", "--keep-tree", archive.root.path(), "--shard", "{}/2", "--report",
                     out.file("report-{}.jsonl"), out.path(), ":::", "0", "1"});
  ASSERT_TRUE(p.waitForFinished(600000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QFile::remove(list);
  QStringList reported = SourcesOf(Records(out.file("report-0.jsonl")), true) +
                         SourcesOf(Records(out.file("report-1.jsonl")), true);
  reported.sort();
  QStringList all = archive.sources;
  all.sort();
  EXPECT_EQ(reported, all);
  const auto tree = Tree(out.path());
  EXPECT_EQ(tree.size(), archive.pages) << "every page once";
  Worker w =
      RunWorker(temp.path(), QStringList{"--keep-tree", archive.root.path(), reference.path()} +
                                 archive.sources);
  EXPECT_EQ(tree, Tree(reference.path()));
}

}  // namespace
}  // namespace pelloran
