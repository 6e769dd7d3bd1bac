#include "driver/headless_run.h"

#include "convert/conversion_run.h"
#include "driver/command_line.h"
#include "driver/terminal.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/run_folder.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace pelloran {
namespace {

// The files of the command line as the source list.
class ListRows : public SourceList {
 public:
  explicit ListRows(QStringList rows) : rows_(std::move(rows)) {}
  void Add(const QString& text) override { rows_ << text; }
  int Count() const override { return static_cast<int>(rows_.size()); }
  QString Item(int index) const override { return rows_.at(index - 1); }
  void Remove(int index) override { rows_.removeAt(index - 1); }
  void Clear() override { rows_.clear(); }
  int SelectedIndex() const override { return 0; }

 private:
  QStringList rows_;
};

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

// No window: the pointer and the bar go nowhere; the page progress becomes one line per
// source on a terminal.
class ProgressDisplay : public RunDisplay {
 public:
  ProgressDisplay(Stderr& err, const SourceList& rows) : err_(err), rows_(rows) {}
  void SetPointer(int) override {}
  void SetProgress(int) override {}
  void ShowPage(int fileIndex, int page, int pages) override {
    if (!err_.terminal()) return;
    if (fileIndex != shownFile_) err_.EndProgress();
    shownFile_ = fileIndex;
    err_.Progress(ProgressLine(fileIndex, rows_.Count(), rows_.Item(fileIndex), page, pages));
  }

 private:
  Stderr& err_;
  const SourceList& rows_;
  int shownFile_ = 0;
};

// Prints what a window would show, one line each, and answers OK (and No to questions).
class StderrMessages : public MessageBoxes {
 public:
  StderrMessages(Stderr& err, QString programName)
      : err_(err), programName_(std::move(programName)) {}
  int MsgBox(const QString& text, int style, const QString& title) override {
    if (title == kErrorReportTitle) ++reports_;
    err_.Line(MessageLine(programName_, text, title));
    return (style & 0x0F) == kMbYesNo ? kAnswerNo : kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return QString(); }
  int reports() const { return reports_; }

 private:
  Stderr& err_;
  QString programName_;
  int reports_ = 0;
};

}  // namespace

int RunHeadless(int argc, char** argv, ShellService& shell, const char* programName) {
  QCoreApplication app(argc, argv);
  const QString program = QString::fromLocal8Bit(programName);
  const DriverCommand command = ParseDriverArguments(QCoreApplication::arguments().mid(1));
  switch (command.action) {
    case DriverCommand::Action::Help:
      std::printf("%s", qPrintable(HelpText(program)));
      return kExitAllDelivered;
    case DriverCommand::Action::Version:
      std::printf("%s %s\n", programName, PELLORAN_VERSION);
      return kExitAllDelivered;
    case DriverCommand::Action::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", programName, qPrintable(command.error),
                   qPrintable(UsageText(program)));
      return kExitUsage;
    case DriverCommand::Action::Convert:
      break;
  }
  PrepareRunFolders();

  const QString outputFolder = command.outputFolder;
  ListRows rows(command.files);
  Stderr err(StandardErrorIsTerminal());
  ProgressDisplay display(err, rows);
  StderrMessages messages(err, program);
  QtEventPump pump;
  ConversionRun run(
      rows, [&] { return outputFolder; }, display, messages, pump, shell);

  QElapsedTimer timer;
  timer.start();
  RunOutcome outcome;
  outcome.ran = run.Run();
  err.EndProgress();
  outcome.pagesNotDelivered = run.pagesNotDelivered();
  outcome.pagesDamaged = run.pagesDamaged();
  outcome.failuresReported = run.failuresReported();
  outcome.reportsShown = messages.reports();
  double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf(
      "%.3f s elapsed\n%s\n", seconds,
      qPrintable(SummaryLine(run.pagesDelivered(), run.pagesNotDelivered(), run.pagesDamaged())));
  return DriverExitStatus(outcome);
}

}  // namespace pelloran
