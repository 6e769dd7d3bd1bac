// pelloran-convert OUTDIR FILE...
// Runs the conversion of "Start Converting" without a window: the files are the rows
// of the list, OUTDIR the output folder. Every message and error report goes to
// stderr. A development and benchmark tool; the program itself takes no arguments.
#include "convert/conversion_run.h"
#include "os/events.h"
#include "os/messages.h"
#include "os/shell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

class ListRows : public pelloran::SourceRows {
 public:
  explicit ListRows(QStringList rows) : rows_(std::move(rows)) {}
  int Count() const override { return static_cast<int>(rows_.size()); }
  QString Text(int index) const override { return rows_.at(index - 1); }

 private:
  QStringList rows_;
};

class NoDisplay : public pelloran::RunDisplay {
 public:
  void SetPointer(int) override {}
  void SetProgress(int) override {}
};

// Prints what a window would show and answers OK (and No to questions).
class StderrMessages : public pelloran::MessageBoxes {
 public:
  int MsgBox(const QString& text, int style, const QString& title) override {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(shown));
    return (style & 0x0F) == pelloran::kMbYesNo ? pelloran::kAnswerNo : pelloran::kAnswerOk;
  }
  QString InputBox(const QString&, const QString&, const QString&) override { return QString(); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: pelloran-convert OUTDIR FILE...\n");
    return 2;
  }
  QString outputFolder = args.takeFirst();
  ListRows rows(args);
  NoDisplay display;
  StderrMessages messages;
  pelloran::QtEventPump pump;
  pelloran::DesktopShell shell;
  pelloran::ConversionRun run(
      rows, [&] { return outputFolder; }, display, messages, pump, shell);

  QElapsedTimer timer;
  timer.start();
  if (!run.Run()) return 1;
  double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf("%d pages delivered\n%.3f s elapsed\n", run.pagesDelivered(), seconds);
  return 0;
}
