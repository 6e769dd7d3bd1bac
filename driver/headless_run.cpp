#include "driver/headless_run.h"

#include "convert/conversion_run.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/run_folder.h"
#include "os/shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace pelloran {
namespace {

class ListRows : public SourceRows {
 public:
  explicit ListRows(QStringList rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  QString Text(int index) const override { return rows_.at(index - 1); }

 private:
  QStringList rows_;
};

class NoDisplay : public RunDisplay {
 public:
  void SetPointer(int) override {}
  void SetProgress(int) override {}
};

// Prints what a window would show and answers OK (and No to questions).
class StderrMessages : public MessageBoxes {
 public:
  int MsgBox(const QString& text, int style, const QString& title) override {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(shown));
    return (style & 0x0F) == kMbYesNo ? kAnswerNo : kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return QString(); }
};

}  // namespace

int RunHeadless(int argc, char** argv, ShellService& shell, const char* programName) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", programName);
    return 2;
  }
  PrepareRunFolders();
  QString outputFolder = args.takeFirst();
  ListRows rows(args);
  NoDisplay display;
  StderrMessages messages;
  QtEventPump pump;
  ConversionRun run(
      rows, [&] { return outputFolder; }, display, messages, pump, shell);

  QElapsedTimer timer;
  timer.start();
  if (!run.Run()) return 1;
  double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf("%d pages delivered\n%.3f s elapsed\n", run.pagesDelivered(), seconds);
  return 0;
}

}  // namespace pelloran
