// "Add TIFF File(s)": what the handler asks of the dialog and the rows it appends.
#include "os/widgets/window_helpers.h"
#include "tests/filelist/window_fixture.h"

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

// A multi-file answer from the dialog is the folder followed by bare names, each part separated by
// a NUL.
const QChar kNul(u'\0');

// Nul({"/d", "a.tif"}) gives "/d", a NUL, then "a.tif", with no NUL at the end.
QString Nul(const QStringList& parts) {
  return parts.join(kNul);
}

// One click must open the dialog exactly once, with no file name filled in.
TEST(AddFilesByDialog, AsksForMultipleTiffFilesWithTheFixedRequest) {
  Window w;
  w.handlers.onAddFiles();
  ASSERT_EQ(w.dialogs.opens.size(), 1u);
  const FileOpenRequest& r = w.dialogs.opens[0];
  EXPECT_EQ(r.fileName, QString());
  EXPECT_EQ(r.flags, 2621953);
  // The same flag value as in the line above, written as the four bits it must be made of: 1 +
  // 0x200 + 0x80000 + 0x200000 = 2621953.
  EXPECT_EQ(r.flags, 0x1 | 0x200 | 0x80000 | 0x200000);
  EXPECT_EQ(r.title, QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"));
  EXPECT_EQ(r.filter, QStringLiteral("TIFF Files (*.tif*)|*.tif*|"));
}

// No answer is queued for the dialog: the existing row must stay untouched and no message box may
// appear.
TEST(AddFilesByDialog, CancelAddsNothingAndShowsNothing) {
  Window w;
  w.list.rows = {QStringLiteral("/kept.tif")};
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, QStringList{QStringLiteral("/kept.tif")});
  EXPECT_TRUE(w.boxes.shown.empty());
}

// The two calls consume the queued answers in order. Nothing is deduplicated, so "/scans/a.tif"
// ends up in the list twice.
TEST(AddFilesByDialog, OneFileIsAppendedAsReturnedAfterTheRowsAlreadyThere) {
  Window w;
  w.list.rows = {QStringLiteral("/scans/a.tif")};
  // A name typed that names no file comes back as typed, and is appended so.
  w.dialogs.openAnswers = {QStringLiteral("/scans/a.tif"), QStringLiteral("/nowhere/typed.tif")};
  w.handlers.onAddFiles();
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows,
            (QStringList{QStringLiteral("/scans/a.tif"), QStringLiteral("/scans/a.tif"),
                         QStringLiteral("/nowhere/typed.tif")}));
}

// Rows come in the dialog's order (c, a b, B), not sorted, and both case and the ".tiff" ending
// are kept.
TEST(AddFilesByDialog, SeveralFilesAreJoinedToTheirFolderInTheDialogsOrder) {
  Window w;
  w.dialogs.openAnswers = {Nul({QStringLiteral("/home/u/scans"), QStringLiteral("c.tif"),
                                QStringLiteral("a b.tiff"), QStringLiteral("B.TIF")})};
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, (QStringList{QStringLiteral("/home/u/scans/c.tif"),
                                      QStringLiteral("/home/u/scans/a b.tiff"),
                                      QStringLiteral("/home/u/scans/B.TIF")}));
}

// Joining "/" with "a.tif" must give "/a.tif", not "//a.tif".
TEST(AddFilesByDialog, FilesInTheRootGetASingleSeparator) {
  Window w;
  w.dialogs.openAnswers = {
      Nul({QStringLiteral("/"), QStringLiteral("a.tif"), QStringLiteral("b.tif")})};
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, (QStringList{QStringLiteral("/a.tif"), QStringLiteral("/b.tif")}));
}

TEST(AddFilesByDialog, AFailingRowIsReportedAtItsStepAndTheOthersStillCome) {
  Window w;
  w.dialogs.openAnswers = {Nul({QStringLiteral("/d"), QStringLiteral("1.tif"),
                                QStringLiteral("2.tif"), QStringLiteral("3.tif")})};
  w.list.failOnAdd = {QStringLiteral("/d/2.tif")};
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, (QStringList{QStringLiteral("/d/1.tif"), QStringLiteral("/d/3.tif")}));
  auto reports = w.boxes.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].text.startsWith(QStringLiteral(
      "Out of memory\r\nin Vexamoor11/7/2013.Form1.PushButton1_Click at line 140\r\r")))
      << reports[0].text.toStdString();
  EXPECT_EQ(reports[0].style, 48);
}

TEST(AddFilesByDialog, AFailingDialogIsReportedAtStep112AndAddsNothing) {
  Window w;
  w.dialogs.openFailure = "The common dialog function failed";
  w.handlers.onAddFiles();
  EXPECT_TRUE(w.list.rows.isEmpty());
  auto reports = w.boxes.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].text.contains(QStringLiteral("PushButton1_Click at line 112\r\r")));
}

// What the real dialog hands back for what the user chose.
TEST(OpenDialogResult, OneFileIsItsPathSeveralAreTheFolderAndBareNames) {
  // An empty choice gives an empty string; a single file gives its full path with no NUL.
  EXPECT_EQ(JoinOpenDialogResult({}), QString());
  EXPECT_EQ(JoinOpenDialogResult({QStringLiteral("/d/x.tif")}), QStringLiteral("/d/x.tif"));
  EXPECT_EQ(JoinOpenDialogResult({QStringLiteral("/d/e/x.tif"), QStringLiteral("/d/e/y.tif")}),
            Nul({QStringLiteral("/d/e"), QStringLiteral("x.tif"), QStringLiteral("y.tif")}));
  // Only the root ends with the separator.
  EXPECT_EQ(JoinOpenDialogResult({QStringLiteral("/x.tif"), QStringLiteral("/y.tif")}),
            Nul({QStringLiteral("/"), QStringLiteral("x.tif"), QStringLiteral("y.tif")}));
}

TEST(OpenDialogResult, NamesTypedIntoOtherFoldersStillGiveTheirFullPaths) {
  // The handler joins the folder with each part; that must give back every path.
  QStringList chosen{QStringLiteral("/d/e/x.tif"), QStringLiteral("/d/f/y.tif"),
                     QStringLiteral("/d/ee/z.tif")};
  // "/d/e" and "/d/ee" share the characters "/d/e", but the common folder is "/d". Each remaining
  // part keeps its subfolder, so joining the parts back gives every chosen path.
  EXPECT_EQ(JoinOpenDialogResult(chosen),
            Nul({QStringLiteral("/d"), QStringLiteral("e/x.tif"), QStringLiteral("f/y.tif"),
                 QStringLiteral("ee/z.tif")}));
  Window w;
  // "/a/x.tif" and "/b/y.tif" share only the root, and the handler must still give back both full
  // paths.
  w.dialogs.openAnswers = {
      JoinOpenDialogResult(chosen),
      JoinOpenDialogResult({QStringLiteral("/a/x.tif"), QStringLiteral("/b/y.tif")})};
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, chosen);
  // Cleared so that the second call's rows are checked on their own.
  w.list.rows.clear();
  w.handlers.onAddFiles();
  EXPECT_EQ(w.list.rows, (QStringList{QStringLiteral("/a/x.tif"), QStringLiteral("/b/y.tif")}));
}

}  // namespace
}  // namespace pelloran::testing
