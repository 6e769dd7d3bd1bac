#include "driver/headless_run.h"

#include "common/version.h"
#include "convert/conversion_run.h"
#include "convert/list_plan.h"
#include "driver/command_line.h"
#include "driver/list_input.h"
#include "driver/progress_display.h"
#include "driver/run_report.h"
#include "driver/source_recorder.h"
#include "driver/terminal.h"
#include "driver/work_list.h"
#include "os/errors.h"
#include "os/events.h"
#include "os/fs.h"
#include "os/logging.h"
#include "os/messages.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/run_folder.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace pelloran {
namespace {

// Prints what a window would show, one line each, and answers OK (and No to questions).
// An error report also goes to the record of the source being worked on.
class StderrMessages : public MessageBoxes {
 public:
  StderrMessages(StderrLines& err, QString programName, SourceRecorder& recorder)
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
  StderrLines& err_;
  QString programName_;
  SourceRecorder& recorder_;
  int reports_ = 0;
};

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
  ListPlan plan(outputFolder, ToPlatformPath(command.treeRoot));
  DeliveredSources done;
  std::unique_ptr<WorkList> list;
  std::unique_ptr<ReportWriter> writer;
  int skipped = 0;
  try {
    for (const QString& report : command.resumeReports) {
      // A report that is not there yet records nothing: the first try of a task that
      // is given the same file to resume from and to report to.
      if (FileExists(report)) done.Load(report);
    }
    list = std::make_unique<WorkList>();
    skipped = ReadWholeList(command, done, plan, *list);
    if (!command.reportFile.isEmpty()) writer = std::make_unique<ReportWriter>(command.reportFile);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", programName, qPrintable(failure.description()));
    return kExitUsage;
  }
  WorkList& rows = *list;
  StderrLines err(StandardErrorIsTerminal());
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
  // Every worker names the whole list the same way and protects all of its files; the
  // folders below OUTDIR that the tree needs are made when their first source is taken up.
  run.UseListPlan(plan, [&](int fileIndex) {
    const QString base = rows.OutputBase(fileIndex);
    if (!command.treeRoot.isEmpty()) MakeFolderPath(FolderPart(base));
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
