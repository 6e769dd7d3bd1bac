// Benchmark of the folder scan: "Add All TIFF File(s) In Folder" and a folder drop
// over a generated tree of 100,000 files in 10,000 folders. Reports the time of each
// run, the peak memory of the process, how often the scan handed window events on,
// how many timer events the event loop handled meanwhile and the longest stretch
// without handing events on.
//
//   filelist_scan_bench [folders=10000] [files per folder=10] [runs=3]
#include "filelist/file_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelloran;

namespace {

class Rows : public SourceList {
 public:
  QStringList rows;
  void Add(const QString& text) override { rows << text; }
  int Count() const override { return static_cast<int>(rows.size()); }
  QString Item(int index) const override { return rows.at(index - 1); }
  void Remove(int index) override { rows.removeAt(index - 1); }
  void Clear() override { rows.clear(); }
  int SelectedIndex() const override { return 0; }
};

class Answers : public MessageBoxes {
 public:
  QString extension;
  int MsgBox(const QString& text, int, const QString&) override {
    std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
    return kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return extension; }
};

class Folder : public Dialogs {
 public:
  QString folder;
  QString BrowseForFolder(quintptr, const QString&) override { return folder; }
  QString ShowOpen(const FileOpenRequest&) override { return QString(); }
};

class NoSettings : public SettingsStore {
 public:
  QString GetSetting(const QString&, const QString&, const QString&, const QString& d) override {
    return d;
  }
  void SaveSetting(const QString&, const QString&, const QString&, const QString&) override {}
};

class NoShell : public ShellService {
 public:
  ShellStart Execute(quintptr, const QString&, const QString&, const QString&, const QString&,
                     int) override {
    return {};
  }
};

class BusyPointer : public PointerValue {
 public:
  int value = 0;
  int Pointer() const override { return value; }
  void SetPointer(int v) override { value = v; }
};

// The real event loop, counted and timed.
class MeasuredPump : public EventPump {
 public:
  long calls = 0;
  qint64 longestGapNs = 0;
  void Start() {
    calls = 0;
    longestGapNs = 0;
    clock_.start();
    last_ = 0;
  }
  void Stop() { Note(); }
  void ProcessEvents() override {
    Note();
    ++calls;
    pump_.ProcessEvents();
    last_ = clock_.nsecsElapsed();
  }
  void WaitForEvents(int ms) override { pump_.WaitForEvents(ms); }

 private:
  void Note() { longestGapNs = std::max(longestGapNs, clock_.nsecsElapsed() - last_); }
  QtEventPump pump_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
};

// Peak resident memory of the process in KiB, and its reset (Linux /proc).
long PeakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}
bool ResetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Folders in breadth-first order, ten below each, until there are `folders` of them;
// each holds the same files: tif pages, one text file and one "~" lock file.
const char* const kFileNames[] = {"page0.tif", "page1.tif", "page2.tif", "page3.tif", "page4.tif",
                                  "page5.tif", "page6.tif", "page7.tif", "notes.txt", "~lock.tif"};
QStringList MakeTree(const QString& root, int folders, int filesPerFolder) {
  QStringList made{root};
  for (int i = 0; made.size() < folders; ++i)
    for (int k = 0; k < 10 && made.size() < folders; ++k)
      made << made.at(i) + QStringLiteral("/f%1").arg(k);
  for (const QString& folder : made) {
    QDir().mkpath(folder);
    for (int f = 0; f < filesPerFolder; ++f) {
      QString name =
          f < 10 ? QString::fromLatin1(kFileNames[f]) : QStringLiteral("extra%1.tif").arg(f);
      QFile file(folder + u'/' + name);
      if (!file.open(QIODevice::WriteOnly)) return {};
    }
  }
  return made;
}

struct Result {
  double seconds;
  long rows, calls, ticks, baseKiB, peakKiB;
  double longestGapMs;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int folders = argc > 1 ? std::atoi(argv[1]) : 10000;
  int filesPerFolder = argc > 2 ? std::atoi(argv[2]) : 10;
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;

  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelloran-scan-bench-XXXXXX"));
  QString root = dir.path() + QStringLiteral("/tree");
  QElapsedTimer clock;
  clock.start();
  QStringList made = MakeTree(root, folders, filesPerFolder);
  if (made.size() != folders) {
    std::fprintf(stderr, "could not make the tree\n");
    return 1;
  }
  std::printf("tree: %d folders, %d files (%.1f s to make)\n", folders, folders * filesPerFolder,
              clock.elapsed() / 1000.0);
  // Rows each run should give: every file but "~lock.tif", or only the .tif ones.
  long tildeFiles = filesPerFolder >= 10 ? 1 : 0, textFiles = filesPerFolder >= 9 ? 1 : 0;
  long expectAll = static_cast<long>(folders) * (filesPerFolder - tildeFiles);
  long expectTif = static_cast<long>(folders) * (filesPerFolder - tildeFiles - textFiles);

  // A window's timer keeps firing; the scan must let it through.
  long ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);

  bool ok = true;
  std::printf("%-16s %8s %7s %7s %6s %7s %9s %9s\n", "run", "seconds", "rows", "yields", "ticks",
              "gap ms", "base MiB", "peak MiB");
  for (const char* what : {"add folder, *", "add folder, tif", "drop folder"}) {
    std::vector<Result> results;
    for (int r = 0; r < runs; ++r) {
      Rows rows;
      Answers boxes;
      Folder dialogs;
      NoSettings settings;
      NoShell shell;
      MeasuredPump pump;
      BusyPointer pointer;
      FileListHandlers handlers(
          FileListContext{rows, boxes, dialogs, settings, shell, pump, pointer, QString(), 0});
      boxes.extension =
          QString::fromLatin1(what).endsWith(u"tif") ? QStringLiteral("tif") : QStringLiteral("*");
      dialogs.folder = root;
      ResetPeak();
      long baseKiB = PeakKiB();
      ticks = 0;
      pump.Start();
      clock.restart();
      if (QString::fromLatin1(what).startsWith(u"drop"))
        handlers.onFilesDropped({root});
      else
        handlers.onAddFolder();
      pump.Stop();
      double seconds = clock.nsecsElapsed() / 1e9;
      results.push_back({seconds, static_cast<long>(rows.rows.size()), pump.calls, ticks, baseKiB,
                         PeakKiB(), pump.longestGapNs / 1e6});
      long expected = boxes.extension == u"tif" ? expectTif : expectAll;
      if (rows.rows.size() != expected || pointer.value != 0) {
        std::fprintf(stderr, "%s: %lld rows, expected %ld; pointer %d\n", what,
                     static_cast<long long>(rows.rows.size()), expected, pointer.value);
        ok = false;
      }
    }
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    const Result& m = results[results.size() / 2];  // the median run
    std::printf("%-16s %8.3f %7ld %7ld %6ld %7.1f %9.1f %9.1f\n", what, m.seconds, m.rows, m.calls,
                m.ticks, m.longestGapMs, m.baseKiB / 1024.0, m.peakKiB / 1024.0);
  }
  return ok ? 0 : 1;
}
