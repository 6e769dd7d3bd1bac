#pragma once

#include <QString>
#include <QStringList>

namespace pelloran {

// One worker's part of the list: the sources at positions (from 0) that are `index`
// modulo `count`.
struct Shard {
  qint64 index = 0;
  qint64 count = 1;
};

// What a pelloran-convert command line asks for.
struct DriverCommand {
  enum class Action { Convert, Help, Version, UsageError };
  Action action = Action::UsageError;
  QString outputFolder;       // Convert: OUTDIR
  QStringList files;          // Convert: FILE..., in the order given
  QString filesFrom;          // --files-from: a list file, "-" for standard input; "" for none
  bool nulSeparated = false;  // -0: the list's names end with NUL, not with a line break
  Shard shard;                // --shard K/N
  QString treeRoot;           // --keep-tree ROOT; "" for one flat output folder
  QString reportFile;         // --report FILE; "" for none
  QStringList resumeReports;  // --resume REPORT, in the order given
  bool verbose = false;       // --verbose
  int jobs = 0;               // --jobs N: pages converted at once, 1 to 8; 0 for the default
  QString error;              // UsageError: what is wrong, one line
};

// Reads the arguments after the program name:
//   pelloran-convert [OPTIONS] [--] OUTDIR [FILE...]
//   pelloran-convert --help | -h
//   pelloran-convert --version
// Options come before the operands; "--" ends them, so a file may begin with "-". A lone
// "-" is an operand. An unknown option, an option without its value, a malformed
// --shard, a --jobs other than 1 to 8, -0 without --files-from, and a command line without OUTDIR
// and at least one FILE or a --files-from list are usage errors. --help and --version win over
// everything else; the one given first wins over the other.
DriverCommand ParseDriverArguments(const QStringList& args);

// "K/N" as a shard: 0 <= K < N. Gives false for anything else.
bool ParseShard(const QString& text, Shard& shard);

// The counts of a finished run that decide the exit status.
struct RunOutcome {
  bool ran = false;           // the run started and came to its end
  int pagesNotDelivered = 0;  // pages of the sources that gave no JPEG
  int pagesDamaged = 0;       // pages delivered with only what could be read
  int failuresReported = 0;   // failures the run counted as reported
  int reportsShown = 0;       // error reports the driver printed
};

// Exit statuses.
inline constexpr int kExitAllDelivered = 0;
inline constexpr int kExitSomethingReported = 1;
inline constexpr int kExitUsage = 2;

// 0 only when the run ended with every page delivered and nothing reported; 1 otherwise.
int DriverExitStatus(const RunOutcome& outcome);

// The last line on standard output: "12 pages delivered, 0 not delivered" (singular
// "page" for one; " (1 damaged)" after "delivered" when some pages were delivered only in
// part), then ", 2 sources not started" when the run ended before some.
QString SummaryLine(int delivered, int notDelivered, int sourcesNotStarted = 0, int damaged = 0);

// The one-line usage, and the whole --help text.
QString UsageText(const QString& programName);
QString HelpText(const QString& programName);

// A message the run shows, as one line on standard error that a script can read:
//   <program>: error: <step>: <description>   an error report
//   <program>: <text>                         any other message ("Done.")
// Line breaks inside the text become single blanks.
QString MessageLine(const QString& programName, const QString& text, const QString& title);

// The step and the description, on one line, of an error report's text; false, with
// step 0 and the whole text on one line, for a text of another form.
bool ReportStepAndText(const QString& text, int& step, QString& description);

// The progress line of source fileIndex of fileCount while page `page` of `pages` is
// worked on: "[2/5] scan.tif: page 3 of 12".
QString ProgressLine(int fileIndex, int fileCount, const QString& source, int page, int pages);

}  // namespace pelloran
