// pelloran-convert's command line, as whole argument lists, and what it prints.
#include "driver/command_line.h"
#include "os/messages.h"
#include "report/error_report.h"

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using Action = DriverCommand::Action;

// Builds the argument list from UTF-8 literals, so each case below reads as the words typed on the
// command line, in order.
QStringList L(std::initializer_list<const char*> items) {
  QStringList list;
  for (const char* s : items) list << QString::fromUtf8(s);
  return list;
}

// The first operand is the output folder and every later one a file; an argument holding a space,
// as "b c.tif", stays one file name.
TEST(DriverArguments, OutputFolderThenFiles) {
  DriverCommand c = ParseDriverArguments(L({"out", "a.tif", "b c.tif", "dir/d.tiff"}));
  EXPECT_EQ(c.action, Action::Convert);
  EXPECT_EQ(c.outputFolder, QStringLiteral("out"));
  EXPECT_EQ(c.files, L({"a.tif", "b c.tif", "dir/d.tiff"}));

  // "--" ends the options; after it, and after the first operand, a leading "-" is a name.
  c = ParseDriverArguments(L({"--", "-out", "--help", "-x.tif"}));
  // Because "--" came first, "-out" is taken as the output folder and "--help" as a file, so the
  // action stays Convert rather than Help.
  EXPECT_EQ(c.action, Action::Convert);
  EXPECT_EQ(c.outputFolder, QStringLiteral("-out"));
  EXPECT_EQ(c.files, L({"--help", "-x.tif"}));
  // Once "out" is seen, "--version" and even a trailing "--" are kept as file names, in the order
  // given.
  c = ParseDriverArguments(L({"out", "-x.tif", "--version", "--"}));
  EXPECT_EQ(c.action, Action::Convert);
  EXPECT_EQ(c.files, L({"-x.tif", "--version", "--"}));
  // A lone "-" is an operand, as usual.
  c = ParseDriverArguments(L({"-", "a.tif"}));
  // The lone "-" becomes the output folder, and nothing sets verbose.
  EXPECT_EQ(c.action, Action::Convert);
  EXPECT_EQ(c.outputFolder, QStringLiteral("-"));
  EXPECT_FALSE(c.verbose);
  // --verbose is an option before the operands, a name after them.
  c = ParseDriverArguments(L({"--verbose", "out", "a.tif", "--verbose"}));
  // The leading --verbose sets the flag; the trailing one lands in files after "a.tif".
  EXPECT_EQ(c.action, Action::Convert);
  EXPECT_TRUE(c.verbose);
  EXPECT_EQ(c.files, L({"a.tif", "--verbose"}));
  // Behind "--", "--verbose" is the output folder's name, so the flag stays false.
  EXPECT_FALSE(ParseDriverArguments(L({"--", "--verbose", "a.tif"})).verbose);
}

// An option that asks for help or the version decides the action even when operands follow it.
TEST(DriverArguments, HelpAndVersionWinBeforeAnyOperand) {
  EXPECT_EQ(ParseDriverArguments(L({"--help"})).action, Action::Help);
  EXPECT_EQ(ParseDriverArguments(L({"-h", "out", "a.tif"})).action, Action::Help);
  EXPECT_EQ(ParseDriverArguments(L({"--version"})).action, Action::Version);
  // Given both, the action here is Version.
  EXPECT_EQ(ParseDriverArguments(L({"--version", "--help"})).action, Action::Version);
  // After "--", "--help" is only the output folder's name, and the run converts "a.tif".
  EXPECT_EQ(ParseDriverArguments(L({"--", "--help", "a.tif"})).action, Action::Convert);
}

// No arguments, an output folder without files, "--" alone or followed only by a folder, an
// unknown option and an empty folder name are all usage errors.
TEST(DriverArguments, UsageErrors) {
  for (const QStringList& args :
       {QStringList{}, L({"out"}), L({"--"}), L({"--", "out"}), L({"-x", "out", "a.tif"}),
        L({"--quiet", "out", "a.tif"}), L({"", "a.tif"})}) {
    DriverCommand c = ParseDriverArguments(args);
    EXPECT_EQ(c.action, Action::UsageError) << args.join(u' ').toStdString();
    EXPECT_FALSE(c.error.isEmpty()) << args.join(u' ').toStdString();
    // A usage error carries no files, whatever operands were typed.
    EXPECT_TRUE(c.files.isEmpty());
  }
  // The message quotes the unknown option as typed.
  EXPECT_EQ(ParseDriverArguments(L({"-x", "out", "a.tif"})).error,
            QStringLiteral("unknown option '-x'"));
}

// Every worker option goes before OUTDIR; --resume may repeat, in the spaced or the "=" form, and
// its reports are kept in the order given.
TEST(DriverArguments, WorkerOptionsBeforeOutdir) {
  DriverCommand c = ParseDriverArguments(
      L({"--files-from", "-", "-0", "--shard", "1/3", "--keep-tree=/data", "--report", "r.jsonl",
         "--resume", "a.jsonl", "--resume=b.jsonl", "--verbose", "out", "x.tif"}));
  ASSERT_EQ(c.action, Action::Convert) << c.error.toStdString();
  EXPECT_EQ(c.filesFrom, QStringLiteral("-"));
  EXPECT_TRUE(c.nulSeparated);
  // "1/3" is parsed as shard index 1 of a count of 3.
  EXPECT_EQ(c.shard.index, 1);
  EXPECT_EQ(c.shard.count, 3);
  EXPECT_EQ(c.treeRoot, QStringLiteral("/data"));
  EXPECT_EQ(c.reportFile, QStringLiteral("r.jsonl"));
  EXPECT_EQ(c.resumeReports, L({"a.jsonl", "b.jsonl"}));
  EXPECT_TRUE(c.verbose);
  EXPECT_EQ(c.outputFolder, QStringLiteral("out"));
  EXPECT_EQ(c.files, L({"x.tif"}));
  EXPECT_EQ(c.jobs, 0) << "the default: the cores it may use";
  EXPECT_EQ(ParseDriverArguments(L({"-j", "3", "out", "x.tif"})).jobs, 3);
  EXPECT_EQ(ParseDriverArguments(L({"--jobs=8", "out", "x.tif"})).jobs, 8);
  // --jobs accepts only 1 to 8; "0", "9", a sign, words, a leading space and an empty value are
  // all refused, and the message quotes the value unchanged.
  for (const char* bad : {"0", "9", "-1", "two", " 2", ""}) {
    const DriverCommand wrong = ParseDriverArguments(L({"--jobs", bad, "out", "x.tif"}));
    EXPECT_EQ(wrong.action, Action::UsageError) << bad;
    EXPECT_EQ(wrong.error, QStringLiteral("--jobs takes a number from 1 to 8, not '%1'").arg(bad));
  }

  // A list needs no FILE; without options one shard of one, a flat folder.
  c = ParseDriverArguments(L({"--files-from", "list.txt", "out"}));
  ASSERT_EQ(c.action, Action::Convert);
  EXPECT_TRUE(c.files.isEmpty());
  EXPECT_FALSE(c.nulSeparated);
  // Without --shard the command is shard 0 of 1, so one run takes the whole list.
  EXPECT_EQ(c.shard.index, 0);
  EXPECT_EQ(c.shard.count, 1);
  EXPECT_TRUE(c.treeRoot.isEmpty());
  EXPECT_TRUE(c.reportFile.isEmpty());
  // After OUTDIR an option is a name.
  c = ParseDriverArguments(L({"out", "--shard", "1/2"}));
  // After "out", "--shard 1/2" is two file names and does not change the shard count.
  ASSERT_EQ(c.action, Action::Convert);
  EXPECT_EQ(c.files, L({"--shard", "1/2"}));
  EXPECT_EQ(c.shard.count, 1);
  // --help wins over what else is wrong.
  EXPECT_EQ(ParseDriverArguments(L({"--bogus", "--shard", "9/2", "--help"})).action, Action::Help);
}

// Each argument list with the exact message it must give; for instance "2/2" breaks K < N, and
// "--bogus=1" is named without its value.
TEST(DriverArguments, WorkerOptionErrorsSayWhatIsWrong) {
  const struct {
    std::initializer_list<const char*> args;
    const char* error;
  } cases[] = {
      {{"-0", "out", "a.tif"}, "-0 reads the list of --files-from, and none is given"},
      {{"--shard", "2/2", "out", "a.tif"}, "--shard takes K/N with 0 <= K < N, not '2/2'"},
      {{"--shard", "x", "out", "a.tif"}, "--shard takes K/N with 0 <= K < N, not 'x'"},
      {{"--shard", "1/2", "out"}, "no files given"},
      {{"--report"}, "missing value after '--report'"},
      {{"--files-from", "", "out"}, "the list file of --files-from is an empty name"},
      {{"--keep-tree=", "out", "a.tif"}, "the folder of --keep-tree is an empty name"},
      {{"--report", "", "out", "a.tif"}, "the file of --report is an empty name"},
      {{"--resume", "", "out", "a.tif"}, "a report of --resume is an empty name"},
      {{"--bogus=1", "out", "a.tif"}, "unknown option '--bogus'"},
      {{"-zz", "out", "a.tif"}, "unknown option '-zz'"},
      {{"--files-from", "l"}, "no output folder and no files given"},
  };
  for (const auto& c : cases) {
    // Every case is a usage error whose text matches exactly, not merely a non-empty one.
    const DriverCommand command = ParseDriverArguments(L(c.args));
    EXPECT_EQ(command.action, Action::UsageError) << c.error;
    EXPECT_EQ(command.error, QString::fromUtf8(c.error));
  }
}

// The first field tells whether the run got going, the next three count missing pages, reports the
// run counted and reports the driver printed; zero needs true and three zeros, so {true, 3, 2, 2}
// gives 1.
TEST(DriverExit, ZeroOnlyWhenEverythingWasDeliveredAndNothingReported) {
  EXPECT_EQ(DriverExitStatus({true, 0, 0, 0}), 0);
  EXPECT_EQ(DriverExitStatus({true, 1, 0, 0}), 1);  // a page missing
  EXPECT_EQ(DriverExitStatus({true, 0, 1, 0}), 1);  // the run counted a report
  EXPECT_EQ(DriverExitStatus({true, 0, 0, 1}), 1);  // the driver printed one
  EXPECT_EQ(DriverExitStatus({true, 3, 2, 2}), 1);
  EXPECT_EQ(DriverExitStatus({false, 0, 0, 0}), 1);  // the run never got going
  // The usage status differs from both run statuses, so a caller can tell a mistyped command from
  // a failed run.
  EXPECT_NE(kExitUsage, kExitAllDelivered);
  EXPECT_NE(kExitUsage, kExitSomethingReported);
}

TEST(DriverOutput, SummaryLineCountsBoth) {
  // "page" is singular only when the delivered count is 1, and "0 pages" stays plural; the second
  // count is never followed by "page".
  EXPECT_EQ(SummaryLine(12, 0), QStringLiteral("12 pages delivered, 0 not delivered"));
  EXPECT_EQ(SummaryLine(1, 2), QStringLiteral("1 page delivered, 2 not delivered"));
  EXPECT_EQ(SummaryLine(0, 1), QStringLiteral("0 pages delivered, 1 not delivered"));
}

TEST(DriverOutput, ReportsAreOneReadableLineEach) {
  // The report carries step 148, and MessageLine puts it after "pc: error: " and before the
  // description.
  const QString report =
      ErrorReportText(QStringLiteral("File not found: /x/a.tif"), location::kStartConverting, 148);
  EXPECT_EQ(MessageLine(QStringLiteral("pc"), report, kErrorReportTitle),
            QStringLiteral("pc: error: 148: File not found: /x/a.tif"));
  // A description over several lines stays one line, and keeps its own words.
  const QString twoLines = ErrorReportText(QStringLiteral("Pages 2 and 7 of s.tif\r\ncould not"),
                                           location::kStartConverting, 234);
  // The CR LF inside the description becomes a single space, so the report stays one line.
  EXPECT_EQ(MessageLine(QStringLiteral("pc"), twoLines, kErrorReportTitle),
            QStringLiteral("pc: error: 234: Pages 2 and 7 of s.tif could not"));
  // Other messages carry no "error:".
  EXPECT_EQ(MessageLine(QStringLiteral("pc"), QStringLiteral("Done."), kApplicationTitle),
            QStringLiteral("pc: Done."));
  EXPECT_EQ(
      MessageLine(QStringLiteral("pc"), QStringLiteral("No files\r\nadded."), kApplicationTitle),
      QStringLiteral("pc: No files added."));
  // An error box of some other form still reads as an error.
  EXPECT_EQ(MessageLine(QStringLiteral("pc"), QStringLiteral("odd\rtext"), kErrorReportTitle),
            QStringLiteral("pc: error: odd text"));
}

TEST(DriverOutput, HelpNamesUsageExitStatusesAndTheReportForm) {
  const QString help = HelpText(QStringLiteral("pelloran-convert"));
  // The help begins with the usage text, then names each option, the exit statuses 0, 1 and 2, the
  // report form and the logging variable.
  EXPECT_TRUE(help.startsWith(UsageText(QStringLiteral("pelloran-convert"))));
  for (const char* part :
       {"OUTDIR FILE...", "--version", "--files-from LIST", "--shard K/N", "--keep-tree ROOT",
        "--report FILE", "--resume REPORT", "--verbose", "Exit status:", "  0  ", "  1  ", "  2  ",
        "pelloran-convert: error: STEP: TEXT", "not delivered", "QT_LOGGING_RULES"})
    EXPECT_TRUE(help.contains(QString::fromUtf8(part))) << part;
  // Five arguments trace as file 2 of 5, its path, then page 3 of 12: "[2/5] /d/scan.tif: page 3
  // of 12".
  EXPECT_EQ(ProgressLine(2, 5, QStringLiteral("/d/scan.tif"), 3, 12),
            QStringLiteral("[2/5] /d/scan.tif: page 3 of 12"));
}

}  // namespace
}  // namespace pelloran
