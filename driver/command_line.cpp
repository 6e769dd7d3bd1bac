#include "driver/command_line.h"

#include "report/error_report.h"

#include <QRegularExpression>

namespace pelloran {

DriverCommand ParseDriverArguments(const QStringList& args) {
  DriverCommand command;
  QStringList operands;
  bool options = true;
  for (const QString& arg : args) {
    if (options && arg == QStringLiteral("--")) {
      options = false;
    } else if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
      command.action = DriverCommand::Action::Help;
      return command;
    } else if (options && arg == QStringLiteral("--version")) {
      command.action = DriverCommand::Action::Version;
      return command;
    } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
      command.error = QStringLiteral("unknown option '%1'").arg(arg);
      return command;
    } else {
      // The first operand ends the options: everything after it is a name.
      options = false;
      operands << arg;
    }
  }
  if (operands.isEmpty()) {
    command.error = QStringLiteral("no output folder and no files given");
    return command;
  }
  if (operands.size() < 2) {
    command.error = QStringLiteral("no files given");
    return command;
  }
  if (operands.first().isEmpty()) {
    command.error = QStringLiteral("the output folder is an empty name");
    return command;
  }
  command.action = DriverCommand::Action::Convert;
  command.outputFolder = operands.takeFirst();
  command.files = operands;
  return command;
}

int DriverExitStatus(const RunOutcome& outcome) {
  if (!outcome.ran) return kExitSomethingReported;
  if (outcome.pagesNotDelivered > 0 || outcome.pagesDamaged > 0 || outcome.failuresReported > 0 ||
      outcome.reportsShown > 0)
    return kExitSomethingReported;
  return kExitAllDelivered;
}

QString SummaryLine(int delivered, int notDelivered, int damaged) {
  return QStringLiteral("%1 %2 delivered%3, %4 not delivered")
      .arg(delivered)
      .arg(delivered == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
      .arg(damaged > 0 ? QStringLiteral(" (%1 damaged)").arg(damaged) : QString())
      .arg(notDelivered);
}

QString UsageText(const QString& programName) {
  return QStringLiteral("usage: %1 [--] OUTDIR FILE...\n       %1 --help | --version\n")
      .arg(programName);
}

QString HelpText(const QString& programName) {
  return UsageText(programName) + QStringLiteral(R"(
Converts every page of every TIFF FILE into a JPEG file in the folder OUTDIR, the same
conversion that Pelloran's "Start Converting" button runs: scan.tif gives scan_1.jpg,
scan_2.jpg, ... Existing JPEG files of those names are replaced.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit
  --             end of options: every later argument is a name, even one that
                 begins with "-"

While it works, and when standard error is a terminal, one line per source shows
which page it is on ("[2/5] scan.tif: page 3 of 12").

What the conversion reports goes to standard error, one line each:
  %1: error: STEP: TEXT   a failure, with the step of the run that failed
  %1: TEXT                any other message, e.g. "Done." at the end
The last line on standard output counts the pages, e.g.
  12 pages delivered, 0 not delivered

Exit status:
  0  every page of every FILE was delivered and nothing was reported
  1  something was reported, or some page was not delivered
  2  the command line was wrong (nothing was converted)
)")
                                      .arg(programName);
}

QString MessageLine(const QString& programName, const QString& text, const QString& title) {
  auto oneLine = [](QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ').replace(u'\n', u' ');
    return s.simplified();
  };
  if (title == kErrorReportTitle) {
    // The report reads: description, CR LF, location "at line " step, CR CR, the
    // request for a screenshot. The description itself may hold line breaks.
    static const QRegularExpression report(
        QStringLiteral("^(.*)\\r\\n[^\\r\\n]*at line (\\d+)\\r\\r"),
        QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch m = report.match(text);
    if (m.hasMatch())
      return QStringLiteral("%1: error: %2: %3")
          .arg(programName, m.captured(2), oneLine(m.captured(1)));
    return QStringLiteral("%1: error: %2").arg(programName, oneLine(text));
  }
  return QStringLiteral("%1: %2").arg(programName, oneLine(text));
}

QString ProgressLine(int fileIndex, int fileCount, const QString& source, int page, int pages) {
  return QStringLiteral("[%1/%2] %3: page %4 of %5")
      .arg(fileIndex)
      .arg(fileCount)
      .arg(source)
      .arg(page)
      .arg(pages);
}

}  // namespace pelloran
