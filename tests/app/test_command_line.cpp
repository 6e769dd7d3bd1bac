// The program's command line: files and folders from a file manager's "Open with" reach
// the list exactly as a drop of them does.
#include "app/command_line.h"
#include "tests/app/main_window_fixture.h"
#include "ui/controls.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace pelloran {
namespace {

using namespace pelloran::testing;
using Action = ProgramCommand::Action;

QStringList Rows(const MainWindow& form) {
  QStringList rows;
  for (int i = 1; i <= form.Count(); ++i) rows << form.Item(i);
  return rows;
}

// Each name is made absolute against the working folder, and the order of the arguments is kept.
// An absolute name stays exactly as given, double slash and trailing separator included. Relative
// names are cleaned, so "../other/b.tif" climbs out of scans and "./dir/" loses its slash. An
// empty argument is dropped, so six arguments give five files, and a lone "-" is an ordinary name.
TEST(ProgramArguments, NamesBecomeAbsolutePathsInTheirOrder) {
  const QString cwd = QStringLiteral("/home/u/scans");
  ProgramCommand c = ParseProgramArguments(
      {"a.tif", "/abs//kept as given/", "../other/b.tif", "./dir/", "", "-"}, cwd);
  EXPECT_EQ(c.action, Action::Start);
  EXPECT_EQ(c.files, QStringList({"/home/u/scans/a.tif", "/abs//kept as given/",
                                  "/home/u/other/b.tif", "/home/u/scans/dir", "/home/u/scans/-"}));
  // Nothing given: the program starts as it always did.
  c = ParseProgramArguments({}, cwd);
  EXPECT_EQ(c.action, Action::Start);
  EXPECT_TRUE(c.files.isEmpty());
  // After "--" a leading "-" is part of a name.
  c = ParseProgramArguments({"--", "-x.tif", "--help"}, cwd);
  EXPECT_EQ(c.action, Action::Start);
  EXPECT_EQ(c.files, QStringList({"/home/u/scans/-x.tif", "/home/u/scans/--help"}));
}

// A help flag wins even after a file name. An unknown option gives UsageError with its message and
// an empty file list, so no file reaches the window.
TEST(ProgramArguments, HelpVersionAndUnknownOptions) {
  EXPECT_EQ(ParseProgramArguments({"--help"}, "/").action, Action::Help);
  EXPECT_EQ(ParseProgramArguments({"a.tif", "-h"}, "/").action, Action::Help);
  EXPECT_EQ(ParseProgramArguments({"--version"}, "/").action, Action::Version);
  ProgramCommand c = ParseProgramArguments({"a.tif", "--frobnicate"}, "/");
  EXPECT_EQ(c.action, Action::UsageError);
  EXPECT_EQ(c.error, QStringLiteral("unknown option '--frobnicate'"));
  EXPECT_TRUE(c.files.isEmpty());
  EXPECT_TRUE(ProgramHelpText("pelloran").startsWith("usage: pelloran [--] [FILE|FOLDER]..."));
}

// Qt's own options are removed together with their values, whether the value is separate
// ("-platform offscreen", "--display :1") or joined ("--style=Fusion"), and the other arguments
// keep their order.
TEST(ProgramArguments, ToolkitOptionsAreSetAsideBeforeTheApplicationExists) {
  EXPECT_EQ(WithoutToolkitOptions({"-platform", "offscreen", "a.tif", "--style=Fusion", "-reverse",
                                   "--display", ":1", "b.tif"}),
            QStringList({"a.tif", "b.tif"}));
  // Unknown options stay, to be refused; after "--" nothing is an option.
  EXPECT_EQ(WithoutToolkitOptions({"--no-such-option", "-style", "x"}),
            QStringList({"--no-such-option"}));
  // After "--" nothing is taken away. Only exact option names match, so "-platformx" stays, and
  // "-h" belongs to the program.
  EXPECT_EQ(WithoutToolkitOptions({"--", "-platform", "x"}), QStringList({"--", "-platform", "x"}));
  EXPECT_EQ(WithoutToolkitOptions({"-h", "-platformx"}), QStringList({"-h", "-platformx"}));
  // With the toolkit option gone first, "--nope" is still left to be refused as a usage error.
  EXPECT_EQ(
      ParseProgramArguments(WithoutToolkitOptions({"-platform", "xcb", "--nope"}), "/").action,
      Action::UsageError);
}

// One argument list travels two ways, through the parser into onFilesDropped and as file URLs into
// the list's drop handler, and both windows must end with identical rows.
TEST_F(MainWindowTest, FilesFromTheCommandLineAreAddedAsADropAddsThem) {
  TempDir tree;
  for (const char* f :
       {"A/1.tif", "A/~skip.tif", "A/sub/2.tif", "A/.hid/no.tif", "loose/~kept.tif", "loose/x.txt"})
    tree.write(QString::fromUtf8(f));
  const QStringList args = {"A", "loose/~kept.tif", tree.file("loose/x.txt"), "missing.tif"};
  const ProgramCommand command = ParseProgramArguments(args, tree.path());
  ASSERT_EQ(command.action, Action::Start);

  auto opened = Make();
  opened->Load();
  // A row that is already there shows that new names are appended after the existing rows.
  opened->Add(QStringLiteral("/already/there.tif"));
  opened->onFilesDropped(command.files);

  // The same names dropped from a file manager onto another window.
  auto dropped = Make();
  dropped->Load();
  dropped->Add(QStringLiteral("/already/there.tif"));
  QMimeData mime;
  QList<QUrl> urls;
  // Relative names are resolved against the tree here, as the parse resolved them against its
  // working folder, so both windows get the same absolute paths.
  for (const QString& name : args)
    urls << QUrl::fromLocalFile(QDir::isAbsolutePath(name) ? name : tree.file(name));
  mime.setUrls(urls);
  ASSERT_TRUE(dropped->sourceListView()->onDrop);
  dropped->sourceListView()->onDrop(mime);

  // Folder A gives 1.tif and sub/2.tif but not "~skip.tif" or anything under the hidden ".hid".
  // Names given directly are kept as they are: "~kept.tif", the text file and even the missing
  // file.
  const QStringList expected = {
      QStringLiteral("/already/there.tif"), tree.file("A/1.tif"),     tree.file("A/sub/2.tif"),
      tree.file("loose/~kept.tif"),         tree.file("loose/x.txt"), tree.file("missing.tif")};
  EXPECT_EQ(Rows(*opened), expected);
  EXPECT_EQ(Rows(*dropped), expected);
  // Neither the missing file nor the non-TIFF file brings up a message box.
  EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace pelloran
