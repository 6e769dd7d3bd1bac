#include "driver/headless_run.h"

#include "common/version.h"
#include "convert/conversion_run.h"
#include "driver/command_line.h"
#include "driver/run_report.h"
#include "driver/terminal.h"
#include "driver/work_list.h"
#include "os/errors.h"
#include "os/events.h"
#include "os/logging.h"
#include "os/messages.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/run_folder.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace pelloran {
namespace {

// Standard error, shared by the progress line and the messages: a message never lands
// in the middle of a progress line.
class Stderr {
 public:
  explicit Stderr(bool terminal) : terminal_(terminal) {}
  bool terminal() const { return terminal_; }
  // Rewrites the open progress line (terminals only).
  void Progress(const QString& line) {
    std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
    std::fflush(stderr);
    lineOpen_ = true;
  }
  void EndProgress() {
    if (lineOpen_) std::fputc('\n', stderr);
    lineOpen_ = false;
  }
  void Line(const QString& line) {
    EndProgress();
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
  }

 private:
  bool terminal_;
  bool lineOpen_ = false;
};

// What one source gave, collected while the run works on it and written to the
// --report file when it is done with it.
class SourceRecorder {
 public:
  SourceRecorder(const WorkList& rows, Stderr& err, QString programName,
                 std::unique_ptr<ReportWriter> writer)
      : rows_(rows), err_(err), programName_(std::move(programName)), writer_(std::move(writer)) {}
  void Started() {
    record_ = SourceRecord();
    timer_.start();
    open_ = true;
  }
  void Failed(int step, const QString& message) {
    if (open_) record_.failures.append({step, message});
  }
  void Finished(int fileIndex, int pages, const QStringList& delivered) {
    open_ = false;
    if (!writer_) return;
    record_.source = RecordedSourcePath(rows_.Item(fileIndex));
    record_.pages = pages;
    for (const QString& file : delivered)
      record_.delivered.append({RecordedSourcePath(file), QFileInfo(file).size()});
    record_.seconds = static_cast<double>(timer_.nsecsElapsed()) / 1e9;
    try {
      writer_->Write(record_);
    } catch (const Failure& failure) {
      if (!writeFailed_)
        err_.Line(QStringLiteral("%1: error: %2").arg(programName_, failure.description()));
      writeFailed_ = true;
    }
  }
  bool writeFailed() const { return writeFailed_; }

 private:
  const WorkList& rows_;
  Stderr& err_;
  QString programName_;
  std::unique_ptr<ReportWriter> writer_;
  SourceRecord record_;
  QElapsedTimer timer_;
  bool open_ = false;
  bool writeFailed_ = false;
};

// No window: the pointer and the bar go nowhere; the page progress becomes one line per
// source on a terminal.
class ProgressDisplay : public RunDisplay {
 public:
  ProgressDisplay(Stderr& err, const SourceList& rows, SourceRecorder& recorder)
      : err_(err), rows_(rows), recorder_(recorder) {}
  void SetPointer(int) override {}
  void SetProgress(int) override {}
  void ShowPage(int fileIndex, int page, int pages) override {
    if (!err_.terminal()) return;
    if (fileIndex != shownFile_) err_.EndProgress();
    shownFile_ = fileIndex;
    err_.Progress(
        ProgressLine(fileIndex, rows_.Count(), os::ShownName(rows_.Item(fileIndex)), page, pages));
  }
  void SourceStarted(int) override { recorder_.Started(); }
  void SourceFinished(int fileIndex, int pages, const QStringList& delivered) override {
    recorder_.Finished(fileIndex, pages, delivered);
  }

 private:
  Stderr& err_;
  const SourceList& rows_;
  SourceRecorder& recorder_;
  int shownFile_ = 0;
};

// Prints what a window would show, one line each, and answers OK (and No to questions).
// An error report also goes to the record of the source being worked on.
class StderrMessages : public MessageBoxes {
 public:
  StderrMessages(Stderr& err, QString programName, SourceRecorder& recorder)
      : err_(err), programName_(std::move(programName)), recorder_(recorder) {}
  int MsgBox(const QString& text, int style, const QString& title) override {
    if (title == kErrorReportTitle) {
      ++reports_;
      int step = 0;
      QString description;
      ReportStepAndText(text, step, description);
      recorder_.Failed(step, description);
    }
    err_.Line(MessageLine(programName_, text, title));
    return (style & 0x0F) == kMbYesNo ? kAnswerNo : kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return QString(); }
  int reports() const { return reports_; }

 private:
  Stderr& err_;
  QString programName_;
  SourceRecorder& recorder_;
  int reports_ = 0;
};

// The sources of the command line and of its list, in list order, each named; this
// worker's part of them goes into rows unless a --resume report says it is done.
// Gives the number skipped so. Raises a Failure when the list cannot be read.
int ReadWorkList(const DriverCommand& command, const DeliveredSources& done, WorkList& rows) {
  // Names as typed ("/", drive-relative) take the platform's form before they are used.
  OutputNamer namer(ToPlatformPath(command.outputFolder), ToPlatformPath(command.treeRoot));
  qint64 position = 0;
  int skipped = 0;
  auto take = [&](const QString& typed) {
    const QString source = ToPlatformPath(typed);
    QString why;
    const QString outputBase = namer.Next(source, &why);
    if (position++ % command.shard.count != command.shard.index) return;
    if (done.size() > 0 && done.StillDelivered(RecordedSourcePath(source))) {
      ++skipped;
      return;
    }
    rows.Append(source, outputBase, why);
  };
  for (const QString& file : command.files) take(file);
  if (command.filesFrom.isEmpty()) return skipped;

  QFile list;
  const bool opened = command.filesFrom == QStringLiteral("-")
                          ? (StandardInputAsBytes(), list.open(0, QIODevice::ReadOnly))
                          : (list.setFileName(command.filesFrom), list.open(QIODevice::ReadOnly));
  if (!opened)
    throw Failure(QStringLiteral("the list %1 cannot be read: %2")
                      .arg(command.filesFrom, list.errorString()));
  ListReader reader(list, command.nulSeparated);
  QString source;
  while (reader.Next(source)) take(source);
  if (!reader.error().isEmpty())
    throw Failure(
        QStringLiteral("the list %1 cannot be read: %2").arg(command.filesFrom, reader.error()));
  return skipped;
}

}  // namespace

int RunHeadless(int argc, char** argv, ShellService& shell, const char* programName) {
  QCoreApplication app(argc, argv);
  const QString program = QString::fromLocal8Bit(programName);
  // The arguments as bytes: a name that is no valid text is still found.
  const DriverCommand command = ParseDriverArguments(os::DecodeArguments(argc, argv));
  switch (command.action) {
    case DriverCommand::Action::Help:
      std::printf("%s", qPrintable(HelpText(program)));
      return kExitAllDelivered;
    case DriverCommand::Action::Version:
      std::fputs(VersionText(programName).c_str(), stdout);
      return kExitAllDelivered;
    case DriverCommand::Action::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", programName, qPrintable(command.error),
                   qPrintable(UsageText(program)));
      return kExitUsage;
    case DriverCommand::Action::Convert:
      break;
  }
  SendLogToStandardError();
  if (command.verbose) EnableVerboseLogging();
  PrepareRunFolders();

  // The list is read, named and split before anything is converted: a list or a
  // report that cannot be read converts nothing.
  const QString outputFolder = ToPlatformPath(command.outputFolder);
  DeliveredSources done;
  std::unique_ptr<WorkList> list;
  std::unique_ptr<ReportWriter> writer;
  int skipped = 0;
  try {
    for (const QString& report : command.resumeReports) {
      // A report that is not there yet records nothing: the first try of a task that
      // is given the same file to resume from and to report to.
      if (QFileInfo::exists(report)) done.Load(report);
    }
    list = std::make_unique<WorkList>();
    skipped = ReadWorkList(command, done, *list);
    if (!command.reportFile.isEmpty()) writer = std::make_unique<ReportWriter>(command.reportFile);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", programName, qPrintable(failure.description()));
    return kExitUsage;
  }
  WorkList& rows = *list;
  Stderr err(StandardErrorIsTerminal());
  if (!command.resumeReports.isEmpty())
    err.Line(QStringLiteral("%1: %2 %3 already delivered, %4 to convert")
                 .arg(program)
                 .arg(skipped)
                 .arg(skipped == 1 ? QStringLiteral("source") : QStringLiteral("sources"))
                 .arg(rows.Count()));
  SourceRecorder recorder(rows, err, program, std::move(writer));
  ProgressDisplay display(err, rows, recorder);
  StderrMessages messages(err, program, recorder);
  QtEventPump pump;
  ConversionRun run(
      rows, [&] { return outputFolder; }, display, messages, pump, shell);
  if (command.jobs > 0) run.SetPagesAtOnce(command.jobs);
  // Every worker names the whole list the same way; the folders below OUTDIR that the
  // tree needs are made when their first source is taken up.
  run.SetOutputBaseFor([&](int fileIndex, const QString&) {
    const QString base = rows.OutputBase(fileIndex);
    if (!command.treeRoot.isEmpty()) {
      const QString folder = FolderPart(base);
      if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("The output folder cannot be made: ") + folder);
    }
    return base;
  });

  QElapsedTimer timer;
  timer.start();
  RunOutcome outcome;
  outcome.ran = run.Run();
  err.EndProgress();
  outcome.pagesNotDelivered = run.pagesNotDelivered();
  outcome.pagesDamaged = run.pagesDamaged();
  outcome.failuresReported = run.failuresReported();
  outcome.reportsShown = messages.reports() + (recorder.writeFailed() ? 1 : 0);
  double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf("%.3f s elapsed\n%s\n", seconds,
              qPrintable(SummaryLine(run.pagesDelivered(), run.pagesNotDelivered(),
                                     run.sourcesNotStarted(), run.pagesDamaged())));
  return DriverExitStatus(outcome);
}

}  // namespace pelloran
