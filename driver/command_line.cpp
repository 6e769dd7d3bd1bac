/*
 * Turns the pelloran-convert command line into a DriverCommand, and formats what the driver
 * prints: the usage and help text, message lines, progress lines, the summary line and the exit
 * status. ParseDriverArguments runs Qt's parser and lets help or version end parsing before
 * anything else. It then checks each option in a fixed order and returns at the first error,
 * leaving the action as UsageError; only a line that passes every check becomes Convert.
 * MessageLine uses ReportStepAndText to split an error report into its step and description, and
 * OneLine folds each message onto one line.
 */
#include "driver/command_line.h"

#include "os/native_path.h"

#include "convert/conversion_run.h"
#include "report/error_report.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

namespace pelloran {

namespace {

// The option as the user typed it, for the message about it: "-x", "--bogus".
QString TypedOption(const QStringList& args, const QString& name) {
  // Finds the option as the user typed it, so that the message repeats it. Scanning stops at "--"
  // because every later argument is a name. E.g. for the unknown name "bogus" typed as
  // "--bogus=1", this gives "--bogus".
  for (const QString& arg : args) {
    if (arg == QStringLiteral("--")) break;
    for (const QString& dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
      const QString typed = dashes + name;
      if (arg == typed || arg.startsWith(typed + u'=')) return typed;
    }
  }
  // When the option is not found as typed, a one-letter name is shown with one dash and a longer
  // name with two.
  return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

}  // namespace

bool ParseShard(const QString& text, Shard& shard) {
  // One to nine digits on each side, so both numbers fit a qint64. "0/0" and "3/3" match this form
  // but fail the range check below.
  static const QRegularExpression form(QStringLiteral("^(\\d{1,9})/(\\d{1,9})$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return false;
  const qint64 index = m.captured(1).toLongLong(), count = m.captured(2).toLongLong();
  // E.g. "2/5" gives index 2 and count 5, while "5/5" is refused because the index must be below
  // the count. On failure, `shard` is left untouched.
  if (count < 1 || index >= count) return false;
  shard = {index, count};
  return true;
}

DriverCommand ParseDriverArguments(const QStringList& args) {
  DriverCommand command;
  QCommandLineParser parser;
  // "-0" and "-h" are options of their own; "-abc" is never read as "-a -b -c".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // The first operand ends the options: everything after it is a name.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption verbose(QStringLiteral("verbose"));
  const QCommandLineOption filesFrom(QStringLiteral("files-from"), QString(),
                                     QStringLiteral("FILE"));
  const QCommandLineOption nul(QStringList{QStringLiteral("0"), QStringLiteral("null")});
  const QCommandLineOption shard(QStringLiteral("shard"), QString(), QStringLiteral("K/N"));
  const QCommandLineOption keepTree(QStringLiteral("keep-tree"), QString(), QStringLiteral("ROOT"));
  const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption resume(QStringLiteral("resume"), QString(), QStringLiteral("REPORT"));
  const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")}, QString(),
                                QStringLiteral("N"));
  parser.addOptions(
      {help, version, verbose, filesFrom, nul, shard, keepTree, report, resume, jobs});
  // The parser reads a program name first.
  const bool parsed = parser.parse(QStringList{QStringLiteral("pelloran-convert")} + args);

  // --help and --version answer whatever else the line holds; the first one given wins.
  for (const QString& name : parser.optionNames()) {
    if (name == QStringLiteral("h") || name == QStringLiteral("help")) {
      command.action = DriverCommand::Action::Help;
      return command;
    }
    if (name == QStringLiteral("version")) {
      command.action = DriverCommand::Action::Version;
      return command;
    }
  }
  // The parser reports one failure at a time. An unknown option is named first; otherwise the
  // parser's own text is used, such as a missing value.
  if (!parsed) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      // unknownOptionNames gives the name without its dashes, so TypedOption restores the form the
      // user typed.
      command.error = QStringLiteral("unknown option '%1'")
                          .arg(os::ShownName(TypedOption(args, unknown.first())));
    } else {
      // "Missing value after '--report'." and the like, as one line of ours.
      QString text = parser.errorText().trimmed();
      // "Missing value after '--report'." becomes "missing value after '--report'", matching the
      // lowercase, dotless form of the other errors.
      if (text.endsWith(u'.')) text.chop(1);
      if (!text.isEmpty()) text[0] = text[0].toLower();
      command.error = os::ShownName(text);
    }
    return command;
  }

  command.verbose = parser.isSet(verbose);
  command.nulSeparated = parser.isSet(nul);
  if (parser.isSet(filesFrom)) {
    // When an option is given more than once, the last value wins. The same holds for --shard,
    // --jobs, --keep-tree and --report.
    command.filesFrom = parser.values(filesFrom).last();
    if (command.filesFrom.isEmpty()) {
      command.error = QStringLiteral("the list file of --files-from is an empty name");
      return command;
    }
  } else if (command.nulSeparated) {
    command.error = QStringLiteral("-0 reads the list of --files-from, and none is given");
    return command;
  }
  if (parser.isSet(shard) && !ParseShard(parser.values(shard).last(), command.shard)) {
    command.error = QStringLiteral("--shard takes K/N with 0 <= K < N, not '%1'")
                        .arg(os::ShownName(parser.values(shard).last()));
    return command;
  }
  if (parser.isSet(jobs)) {
    bool number = false;
    const QString text = parser.values(jobs).last();
    command.jobs = text.toInt(&number);
    // The trimmed comparison refuses a value with surrounding blanks, such as " 4", whatever toInt
    // makes of it. "0" and "9" fail the range check.
    if (!number || command.jobs < 1 || command.jobs > 8 || text.trimmed() != text) {
      command.error =
          QStringLiteral("--jobs takes a number from 1 to 8, not '%1'").arg(os::ShownName(text));
      return command;
    }
  }
  if (parser.isSet(keepTree)) {
    command.treeRoot = parser.values(keepTree).last();
    if (command.treeRoot.isEmpty()) {
      command.error = QStringLiteral("the folder of --keep-tree is an empty name");
      return command;
    }
  }
  if (parser.isSet(report)) {
    command.reportFile = parser.values(report).last();
    if (command.reportFile.isEmpty()) {
      command.error = QStringLiteral("the file of --report is an empty name");
      return command;
    }
  }
  // --resume may be repeated, so every value is kept in the order given. An empty name is an
  // error, as it is for the other file options.
  command.resumeReports = parser.values(resume);
  if (command.resumeReports.contains(QString())) {
    command.error = QStringLiteral("a report of --resume is an empty name");
    return command;
  }

  QStringList operands = parser.positionalArguments();
  if (operands.isEmpty()) {
    command.error = QStringLiteral("no output folder and no files given");
    return command;
  }
  // A lone OUTDIR is enough only when a --files-from list supplies the sources.
  if (operands.size() < 2 && command.filesFrom.isEmpty()) {
    command.error = QStringLiteral("no files given");
    return command;
  }
  if (operands.first().isEmpty()) {
    command.error = QStringLiteral("the output folder is an empty name");
    return command;
  }
  command.action = DriverCommand::Action::Convert;
  // takeFirst removes OUTDIR, so `files` holds only the FILE operands, in the order given; it may
  // be empty when a list is used.
  command.outputFolder = operands.takeFirst();
  command.files = operands;
  return command;
}

int DriverExitStatus(const RunOutcome& outcome) {
  // A run that never came to its end exits with 1 whatever its counts, so 0 needs both a finished
  // run and all four counts at zero.
  if (!outcome.ran) return kExitSomethingReported;
  if (outcome.pagesNotDelivered > 0 || outcome.pagesDamaged > 0 || outcome.failuresReported > 0 ||
      outcome.reportsShown > 0)
    return kExitSomethingReported;
  return kExitAllDelivered;
}

QString SummaryLine(int delivered, int notDelivered, int sourcesNotStarted, int damaged) {
  return RunSummaryText(delivered, notDelivered, sourcesNotStarted, damaged);
}

QString UsageText(const QString& programName) {
  return QStringLiteral(
             "usage: %1 [OPTIONS] [--] OUTDIR FILE...\n"
             "       %1 [OPTIONS] --files-from LIST [--] OUTDIR [FILE...]\n"
             "       %1 --help | --version\n")
      .arg(programName);
}

QString HelpText(const QString& programName) {
  // arg fills every %1, so the message formats in the help text show the program name just as the
  // usage lines do.
  return UsageText(programName) + QStringLiteral(R"(
Converts every page of every TIFF FILE into a JPEG file in the folder OUTDIR, the same
conversion that Pelloran's "Start Converting" button runs: scan.tif gives scan_1.jpg,
scan_2.jpg, ... Existing JPEG files of those names are replaced. Two different sources
with one base name give scan_1.jpg and "scan (2)_1.jpg", in list order.

Options:
  -h, --help           show this help and exit
      --version        show the version and exit
      --verbose        log each batch line, each tool's exit code and messages and each
                       delivery on standard error (as QT_LOGGING_RULES="pelloran.*=true")
      --files-from LIST  read more sources from the file LIST ("-": standard input), one
                       name a line, after the FILE arguments and in the list's order;
                       LIST is UTF-8, with or without a byte-order mark, or UTF-16
                       with one (what PowerShell 5 writes with ">")
  -0, --null           the names in LIST end with a NUL character (find -print0), not
                       with a line break; only then may a name hold a line break
      --shard K/N      convert only the sources whose position in the whole list,
                       counted from 0, is K modulo N (0 <= K < N): N workers given the
                       same list and K = 0 ... N-1 share it without overlap
  -j, --jobs N         convert N pages of a source at once, each by a converter of its
                       own (1 to 8; by default one more than the cores it may use)
      --keep-tree ROOT the outputs of ROOT/a/b/scan.tif go to OUTDIR/a/b/scan_1.jpg,
                       folders made as needed; a source outside ROOT is reported
      --report FILE    add one JSON line per finished source to FILE: its path, pages
                       counted, outputs delivered with their sizes, failures with step
                       and message, seconds; each line is written whole and flushed
      --resume REPORT  skip the sources that REPORT records as fully delivered and whose
                       outputs still exist with the recorded sizes (may be repeated)
  --                   end of options: every later argument is a name, even one that
                       begins with "-"

Output names never depend on K and N or on what a report lets skip: every worker
names the whole list the same way, so N workers never write to the same file.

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
  2  the command line or the list was wrong (nothing was converted)
)")
                                      .arg(programName);
}

namespace {

// Each CR LF, CR or LF becomes a blank. simplified then trims the ends and collapses runs of
// whitespace, so "a\r\n\r\nb" becomes "a b".
QString OneLine(QString s) {
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  s.replace(u'\r', u' ').replace(u'\n', u' ');
  return s.simplified();
}

}  // namespace

bool ReportStepAndText(const QString& text, int& step, QString& description) {
  // The report reads: description, CR LF, location "at line " step, CR CR, the
  // request for a screenshot. The description itself may hold line breaks.
  static const QRegularExpression report(
      QStringLiteral("^(.*)\\r\\n[^\\r\\n]*at line (\\d+)\\r\\r"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = report.match(text);
  // A text of any other form still yields its description on one line, with step 0.
  if (!m.hasMatch()) {
    step = 0;
    description = OneLine(text);
    return false;
  }
  step = m.captured(2).toInt();
  description = OneLine(m.captured(1));
  return true;
}

QString MessageLine(const QString& programName, const QString& text, const QString& title) {
  // Only a message titled as an error report gets the "error:" prefix. A report whose text does
  // not parse keeps that prefix but shows no step.
  if (title == kErrorReportTitle) {
    int step = 0;
    QString description;
    if (ReportStepAndText(text, step, description))
      return QStringLiteral("%1: error: %2: %3").arg(programName).arg(step).arg(description);
    return QStringLiteral("%1: error: %2").arg(programName, description);
  }
  return QStringLiteral("%1: %2").arg(programName, OneLine(text));
}

// Each arg call fills the lowest remaining placeholder, so (2, 5, "scan.tif", 3, 12) gives "[2/5]
// scan.tif: page 3 of 12".
QString ProgressLine(int fileIndex, int fileCount, const QString& source, int page, int pages) {
  return QStringLiteral("[%1/%2] %3: page %4 of %5")
      .arg(fileIndex)
      .arg(fileCount)
      .arg(source)
      .arg(page)
      .arg(pages);
}

}  // namespace pelloran
