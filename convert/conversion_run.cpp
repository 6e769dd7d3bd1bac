#include "convert/conversion_run.h"

#include "app/error_report.h"
#include "convert/batch.h"
#include "convert/toolset.h"
#include "os/errors.h"
#include "os/events.h"
#include "os/fs.h"
#include "os/messages.h"
#include "os/paths.h"
#include "os/shell.h"

#include <QHash>

#include <cmath>

namespace pelloran {
namespace {

bool g_runInProgress = false;

// Marks a run as in progress for as long as it lasts.
class InProgressGuard {
 public:
  InProgressGuard() { g_runInProgress = true; }
  ~InProgressGuard() { g_runInProgress = false; }
  InProgressGuard(const InProgressGuard&) = delete;
  InProgressGuard& operator=(const InProgressGuard&) = delete;
};

// The part of a file name before its first ".", which is how the converter names
// its JPEG.
QString NameBeforeFirstDot(const QString& fileName) {
  return fileName.section(u'.', 0, 0);
}

}  // namespace

QString SourceBaseName(const QString& fileName) {
  qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) return fileName;
  return fileName.left(dot);
}

int ProgressValue(int fileIndex, int count) {
  if (count <= 0) return 0;
  double value = static_cast<double>(fileIndex) / static_cast<double>(count) * 100.0;
  // Round half to even, as the progress bar's value property does.
  return static_cast<int>(std::nearbyint(value));
}

ConversionRun::ConversionRun(const SourceRows& rows, std::function<QString()> outputFolderText,
                             RunDisplay& display, MessageBoxes& boxes, EventPump& pump,
                             ShellService& shell)
    : rows_(rows),
      outputFolderText_(std::move(outputFolderText)),
      display_(display),
      boxes_(boxes),
      pump_(pump),
      shellService_(shell) {}

bool ConversionRun::InProgress() {
  return g_runInProgress;
}

QString ConversionRun::Temp() const {
  return TempFolder();
}

bool ConversionRun::IsProtected(const QString& nameInTemp) const {
  return protectedNames_.contains(nameInTemp);
}

QString ConversionRun::OutputFile(const QString& outputBase, int pageNumber) const {
  if (outputBase.isEmpty()) throw Failure(QStringLiteral("No output folder is set."));
  return outputBase + u'_' + QString::number(pageNumber) + QStringLiteral(".jpg");
}

bool ConversionRun::Run() {
  if (g_runInProgress) return false;
  InProgressGuard guard;
  pagesDelivered_ = 0;
  ErrorTrap trap(boxes_, location::kPushButton2);
  Shell32 shell(shellService_, pump_);

  // 100: an empty list only says so.
  bool haveRows = true;
  trap.Step(100, [&] { haveRows = rows_.Count() >= 1; });
  if (!haveRows) {
    trap.Step(276,
              [&] { boxes_.MsgBox(QStringLiteral("No files added."), kMbOk, kApplicationTitle); });
    return true;
  }

  // 102 to 120: the tool set goes into T, once per run.
  int step = 102;
  for (const ToolFile& tool : kToolSet) {
    QByteArray bytes;
    trap.Step(step, [&] { bytes = LoadCustomResource(tool.resourceId); });
    trap.Step(step + 2, [&] {
      WriteToolFile(tool, bytes, JoinPath(Temp(), QString::fromLatin1(tool.fileName)));
    });
    step += 4;
  }

  // Sources that lie in T themselves are the user's files: keep them safe.
  protectedNames_.clear();
  int count = 0;
  trap.Step(122, [&] {
    count = rows_.Count();
    QString temp = Temp();
    for (int i = 1; i <= count; ++i) {
      QString source = rows_.Text(i);
      if (SameFile(FolderPart(source), temp)) protectedNames_.insert(FileNamePart(source));
    }
  });
  for (int fileIndex = 1; fileIndex <= count; ++fileIndex) ConvertSource(trap, shell, fileIndex);

  // 242 to 268: clean up T.
  step = 242;
  for (const char* name : kCleanupNames) {
    QString path;
    bool exists = true;
    trap.Step(step, [&] {
      path = JoinPath(Temp(), QString::fromLatin1(name));
      exists = PlainFileExists(path);
    });
    if (exists) trap.Step(step + 2, [&] { DeleteFile(path); });
    step += 4;
  }

  trap.Step(270, [&] { display_.SetPointer(kPointerDefault); });
  trap.Step(272, [&] { display_.SetProgress(0); });
  trap.Step(274, [&] { boxes_.MsgBox(QStringLiteral("Done."), kMbOk, kApplicationTitle); });
  return true;
}

bool ConversionRun::LaunchBatch(Shell32& shell, const QString& batchName) {
  QString temp = Temp();
  shell.ShellOpenAndWait(JoinPath(temp, batchName), kSwHide, temp);
  lastBatchEnded_ = shell.lastFailure().has_value() || shell.lastProgramEnded();
  return !shell.lastFailure().has_value();
}

void ConversionRun::WaitForMarker(ErrorTrap& trap, Shell32& shell, int testStep) {
  for (;;) {
    bool exists = true;
    if (!trap.Step(testStep, [&] { exists = PlainFileExists(JoinPath(Temp(), kMarkerName)); }))
      return;  // reported once; waiting on would only report it again
    if (!exists) return;
    if (lastBatchEnded_) {
      // The batch is over (or never started) and the marker is still there: it will
      // not go away by itself.
      QString why = shell.lastFailure()
                        ? shell.lastFailure()->description
                        : QStringLiteral("The conversion tool ended without finishing its work.");
      trap.Report(testStep, why);
      return;
    }
    pump_.WaitForEvents(10);  // 166, 192, 222: hand window events on meanwhile
  }
}

void ConversionRun::ConvertSource(ErrorTrap& trap, Shell32& shell, int fileIndex) {
  trap.Step(124, [&] { display_.SetPointer(kPointerBusy); });
  trap.Step(126, [&] { display_.SetProgress(ProgressValue(fileIndex, rows_.Count())); });

  QString sourcePath;
  trap.Step(128, [&] { sourcePath = rows_.Text(fileIndex); });
  QString temp;
  trap.Step(130, [&] { temp = Temp(); });
  if (temp.isEmpty()) return;  // without T every path would point into the root folder
  trap.Step(132, [&] { CreateMarker(temp); });

  // 134 to 144: page files left over from an earlier run go first.
  FileList leftovers;
  trap.Step(134, [&] { leftovers = ListFolderFiles(temp, kPagePattern); });
  for (int j = 1; j <= leftovers.UpperBound(); ++j) {
    if (IsProtected(leftovers[j])) continue;
    QString pagePath;
    trap.Step(138, [&] { pagePath = JoinPath(temp, leftovers[j]); });
    bool exists = true;
    trap.Step(140, [&] { exists = PlainFileExists(pagePath); });
    if (exists) DeleteFileQuietly(pagePath);  // 142
  }
  // Whatever could not be deleted is no page of this source.
  QHash<QString, FileStamp> stale;
  for (int j = 1; j <= leftovers.UpperBound(); ++j) {
    FileStamp stamp = StampOf(JoinPath(temp, leftovers[j]));
    if (stamp.exists) stale.insert(leftovers[j], stamp);
  }

  QString tempSource;
  trap.Step(146, [&] { tempSource = JoinPath(temp, FileNamePart(sourcePath)); });
  // A source that cannot be copied is not worked on: whatever copy of that name is in
  // T is not this source.
  bool sourceUsable = trap.Step(148, [&] {
    if (SameFile(sourcePath, tempSource)) return;  // the source lies in T already
    if (IsProtected(FileNamePart(tempSource))) {
      throw Failure(QStringLiteral("A file of the same name in the temporary folder is in the "
                                   "list itself and is not replaced: ") +
                    sourcePath);
    }
    CopyFile(sourcePath, tempSource);
  });

  QString toolPart, argumentPart, batchText, outputBase;
  trap.Step(152, [&] { toolPart = SplitToolPart(temp); });
  trap.Step(154, [&] {
    outputBase.clear();
    QString folder = outputFolderText_();
    if (folder.isEmpty()) throw Failure(QStringLiteral("No output folder is set."));
    outputBase = WithTrailingSeparator(folder) + SourceBaseName(FileNamePart(tempSource));
  });
  if (!sourceUsable) {
    DeleteFileQuietly(JoinPath(temp, kMarkerName));  // no batch will remove it
    return;
  }

  trap.Step(156, [&] { argumentPart = SplitArgumentPart(tempSource); });
  trap.Step(158, [&] { batchText = JoinBatch(toolPart, argumentPart, temp); });
  trap.Step(160, [&] {
    WriteToolBatch(batchText, JoinPath(temp, kSplitBatchName), JoinPath(temp, kMarkerName),
                   {temp, tempSource});
  });
  LaunchBatch(shell, kSplitBatchName);  // 162
  WaitForMarker(trap, shell, 164);

  // 168: the pages just written, in page order.
  FileList listed;
  trap.Step(168, [&] { listed = ListFolderFiles(temp, kPagePattern); });
  QStringList pages;
  for (int k = 1; k <= listed.UpperBound(); ++k) {
    const QString& name = listed[k];
    if (IsProtected(name) || name == FileNamePart(tempSource)) continue;
    auto old = stale.constFind(name);
    if (old != stale.constEnd() && *old == StampOf(JoinPath(temp, name))) continue;
    pages << name;
  }

  int pageNumber = 1;  // 170
  bool fallbackBlocked = false;
  int pageIndex = 0;  // progress display only
  for (const QString& page : pages) {
    display_.ShowPage(fileIndex, ++pageIndex, static_cast<int>(pages.size()));
    bool skip = false;
    trap.Step(174, [&] { skip = page.startsWith(u'~'); });
    if (skip) continue;

    QString pagePath = JoinPath(temp, page);
    QString pageJpeg = JoinPath(temp, NameBeforeFirstDot(page) + QStringLiteral(".jpg"));
    DeleteFileQuietly(pageJpeg);  // a JPEG left by an interrupted run is no result of this page
    trap.Step(176, [&] { CreateMarker(temp); });
    trap.Step(178, [&] { pagePath = JoinPath(temp, page); });
    trap.Step(180, [&] { toolPart = ConvertToolPart(temp); });
    trap.Step(182, [&] { argumentPart = ConvertArgumentPart(pagePath); });
    trap.Step(184, [&] { batchText = JoinBatch(toolPart, argumentPart, temp); });
    trap.Step(186, [&] {
      WriteToolBatch(batchText, JoinPath(temp, kConvertBatchName), JoinPath(temp, kMarkerName),
                     {temp, pagePath});
    });
    LaunchBatch(shell, kConvertBatchName);  // 188
    WaitForMarker(trap, shell, 190);

    bool delivered = true;
    trap.Step(196, [&] { delivered = PlainFileExists(pageJpeg); });
    if (delivered) {
      trap.Step(198, [&] {
        CopyFile(pageJpeg, OutputFile(outputBase, pageNumber));
        ++pagesDelivered_;
      });
      trap.Step(200, [&] { DeleteFile(pageJpeg); });
      trap.Step(202, [&] { ++pageNumber; });
    } else {
      // 204 to 230: the page gave no JPEG; convert the whole source copy instead.
      QString sourceName = FileNamePart(tempSource);
      QString fallbackJpeg =
          JoinPath(temp, NameBeforeFirstDot(sourceName) + QStringLiteral(".jpg"));
      bool launched = false;
      trap.Step(204, [&] {
        // A JPEG of that name that is already in T is not ours to replace.
        if (PlainFileExists(fallbackJpeg)) {
          bool first = !fallbackBlocked;
          fallbackBlocked = true;
          if (first)
            throw Failure(QStringLiteral("A file in the temporary folder is in the way and is "
                                         "left as it is: ") +
                          fallbackJpeg);
        }
      });
      if (!fallbackBlocked) {
        trap.Step(208, [&] { CreateMarker(temp); });
        trap.Step(210, [&] { toolPart = ConvertToolPart(temp); });
        trap.Step(212, [&] { argumentPart = ConvertArgumentPart(tempSource); });
        trap.Step(214, [&] { batchText = JoinBatch(toolPart, argumentPart, temp); });
        trap.Step(216, [&] {
          WriteToolBatch(batchText, JoinPath(temp, kConvertBatchName), JoinPath(temp, kMarkerName),
                         {temp, tempSource});
        });
        launched = LaunchBatch(shell, kConvertBatchName);  // 218
        WaitForMarker(trap, shell, 220);
      }
      bool exists = true;
      trap.Step(224, [&] { exists = launched && PlainFileExists(fallbackJpeg); });
      if (exists) {
        trap.Step(226, [&] {
          CopyFile(fallbackJpeg, OutputFile(outputBase, pageNumber));
          ++pagesDelivered_;
        });
        trap.Step(228, [&] { DeleteFile(fallbackJpeg); });
        trap.Step(230, [&] { ++pageNumber; });
      }
    }
    DeleteFileQuietly(pagePath);  // 232: the page goes whether or not it gave a JPEG
  }

  bool copyExists = true;
  trap.Step(236, [&] {
    copyExists = PlainFileExists(tempSource) && !IsProtected(FileNamePart(tempSource)) &&
                 !SameFile(sourcePath, tempSource);
  });
  if (copyExists) trap.Step(238, [&] { DeleteFile(tempSource); });
}

}  // namespace pelloran
