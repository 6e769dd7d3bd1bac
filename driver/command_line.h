#pragma once

#include <QString>
#include <QStringList>

namespace pelloran {

// What a pelloran-convert command line asks for.
struct DriverCommand {
  enum class Action { Convert, Help, Version, UsageError };
  Action action = Action::UsageError;
  QString outputFolder;  // Convert: OUTDIR
  QStringList files;     // Convert: FILE..., in the order given
  QString error;         // UsageError: what is wrong, one line
};

// Reads the arguments after the program name:
//   pelloran-convert [--] OUTDIR FILE...
//   pelloran-convert --help | -h
//   pelloran-convert --version
// Options come before the operands; "--" ends them, so a file may begin with "-". A lone
// "-" is an operand. Anything else that begins with "-" is a usage error, and so is a
// command line without OUTDIR and at least one FILE.
DriverCommand ParseDriverArguments(const QStringList& args);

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

// The last line on standard output: "12 pages delivered, 0 not delivered" ("12 pages
// delivered (1 damaged), 0 not delivered" when some were delivered only in part; singular
// "page" for one).
QString SummaryLine(int delivered, int notDelivered, int damaged = 0);

// The one-line usage, and the whole --help text.
QString UsageText(const QString& programName);
QString HelpText(const QString& programName);

// A message the run shows, as one line on standard error that a script can read:
//   <program>: error: <step>: <description>   an error report
//   <program>: <text>                         any other message ("Done.")
// Line breaks inside the text become single blanks.
QString MessageLine(const QString& programName, const QString& text, const QString& title);

// The progress line of source fileIndex of fileCount while page `page` of `pages` is
// worked on: "[2/5] scan.tif: page 3 of 12".
QString ProgressLine(int fileIndex, int fileCount, const QString& source, int page, int pages);

}  // namespace pelloran
