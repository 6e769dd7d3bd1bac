// "Add All TIFF File(s) In Folder" and the folder scan, over folders made here.
#include "tests/filelist/window_fixture.h"

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

// The exact prompt the input box must receive, compared as a whole, including the two carriage
// returns between its lines.
const QString kPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)");

// Three levels below the chosen folder, with hidden entries, "~" names, a folder
// whose name holds "?" and a folder with no files of its own.
class ScanTree : public ::testing::Test {
 protected:
  // If the temporary folder cannot be made, the assertion ends SetUp and the test body does not
  // run. The ".hid" and "what?" folders and the names starting with "~" are the entries the scan
  // is expected to pass over. The hidden file ".hidden.tif" and "ask?.tif" at the top are expected
  // in the list.
  void SetUp() override {
    ASSERT_TRUE(t.ok());
    for (const char* f :
         {"A.TIF", "b.tif", ".hidden.tif", "~temp.tif", "notes.txt", "noext", "ask?.tif",
          "sub1/x.tif", "sub1/y.tiff", "sub1/~y.tif", "sub1/deep/d.tif", "sub1/deep/deeper/e.TIF",
          "Sub2/z.tif", "Sub2/empty/leaf/l.tif", ".hid/h.tif", ".hid/in/i.tif", "what?/q.tif"})
      t.write(QString::fromUtf8(f));
  }
  // Turns names relative to the tree into the full paths the list holds, so that expectations can
  // be written in relative form.
  QStringList Rows(const QStringList& relative) const {
    QStringList rows;
    for (const QString& r : relative) rows << t.file(r);
    return rows;
  }
  // Scripts the answers in the order the handler asks for them, the extension first and the folder
  // second, and then runs the click handler once.
  void Scan(Window& w, const QString& extension) {
    w.boxes.inputAnswers = {extension};
    w.dialogs.folderAnswers = {t.path()};
    w.handlers.onAddFolder();
  }
  TempDir t;
};

TEST_F(ScanTree, StarAddsEveryFileBreadthFirstSkippingTildeNamesAndHiddenFolders) {
  Window w;
  Scan(w, QStringLiteral("*"));
  // The scan is breadth first: every level-0 file, then those of sub1 and Sub2, then the deeper
  // levels. Within a level, names sort without regard to case, so "A.TIF" comes before "ask?.tif"
  // and sub1 before Sub2. Sub2/empty adds nothing at level 2, but its leaf adds l.tif at level 3.
  EXPECT_EQ(w.list.rows,
            Rows({".hidden.tif", "A.TIF", "ask?.tif", "b.tif", "noext", "notes.txt",  // level 0
                  "sub1/x.tif", "sub1/y.tiff", "Sub2/z.tif",                          // level 1
                  "sub1/deep/d.tif",                                                  // level 2
                  "sub1/deep/deeper/e.TIF", "Sub2/empty/leaf/l.tif"}));               // level 3
  // A scan in which every row is added shows no message box.
  EXPECT_TRUE(w.boxes.shown.empty());
}

TEST_F(ScanTree, AnExtensionAddsTheMatchingFilesInAnyCase) {
  for (const QString& extension : {QStringLiteral("tif"), QStringLiteral("TIF")}) {
    Window w;
    Scan(w, extension);
    // With either spelling the match ignores case, and y.tiff, noext and notes.txt drop out of the
    // star result.
    EXPECT_EQ(w.list.rows,
              Rows({".hidden.tif", "A.TIF", "ask?.tif", "b.tif", "sub1/x.tif", "Sub2/z.tif",
                    "sub1/deep/d.tif", "sub1/deep/deeper/e.TIF", "Sub2/empty/leaf/l.tif"}))
        << extension.toStdString();
    // The answer is stored under "Extension" exactly as typed, so "TIF" stays upper-case.
    EXPECT_EQ(w.settings.Stored(QStringLiteral("Extension")), extension);
  }
}

// The extension is matched after a dot: a name that merely ends in the same letters
// is not one of those files.
TEST(FolderScan, ANameEndingInTheExtensionWithoutADotIsNotAdded) {
  TempDir t;
  // Four of these nine entries must match: a.tif, x.TIF, sub/c.tif and sub/.tif, a name that is
  // only the dot and the extension. photo.notif, b.tif.notif, notif, tif and deepnotif end in
  // those letters without a dot directly before them.
  for (const char* f : {"a.tif", "photo.notif", "notif", "tif", "x.TIF", "b.tif.notif", "sub/c.tif",
                        "sub/deepnotif", "sub/.tif"})
    t.write(QString::fromUtf8(f));
  for (const QString& extension : {QStringLiteral("tif"), QStringLiteral("TIF")}) {
    Window w;
    w.boxes.inputAnswers = {extension};
    w.dialogs.folderAnswers = {t.path()};
    w.handlers.onAddFolder();
    // Matches at the top come before those in sub, and within sub ".tif" sorts ahead of "c.tif".
    EXPECT_EQ(w.list.rows, QStringList({t.file("a.tif"), t.file("x.TIF"), t.file("sub/.tif"),
                                        t.file("sub/c.tif")}))
        << extension.toStdString();
    EXPECT_TRUE(w.boxes.shown.empty());
  }
}

TEST_F(ScanTree, AsksWithTheFixedPromptsAndShowsTheBusyPointerThroughout) {
  Window w;
  // A row already in the list stays first, because the scan only appends.
  w.list.rows = {QStringLiteral("/already.tif")};
  int pointerDuringScan = -1;
  // Runs at every yield of the scan, so it captures the pointer as it is while the scan works.
  w.pump.onEvents = [&](int) { pointerDuringScan = w.pointer.value; };
  Scan(w, QStringLiteral("txt"));
  ASSERT_EQ(w.boxes.inputs.size(), 1u);
  EXPECT_EQ(w.boxes.inputs[0].prompt, kPrompt);
  EXPECT_EQ(w.boxes.inputs[0].title, QStringLiteral("Pelloran"));
  // The suggested answer is "tif", even though the script answers "txt".
  EXPECT_EQ(w.boxes.inputs[0].defaultAnswer, QStringLiteral("tif"));
  ASSERT_EQ(w.dialogs.browses.size(), 1u);
  EXPECT_EQ(w.dialogs.browses[0].prompt, QStringLiteral("Please select folder to add:"));
  EXPECT_EQ(w.dialogs.browses[0].owner, Window::kOwner);
  EXPECT_EQ(pointerDuringScan, 11);
  // The pointer is set exactly twice: to 11 before the scan and back to 0 after it.
  EXPECT_EQ(w.pointer.history, (std::vector<int>{11, 0}));
  // Only notes.txt ends in ".txt", so a single row follows the existing one.
  EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/already.tif"), t.file("notes.txt")}));
}

TEST_F(ScanTree, CancellingTheAnswerStopsBeforeAnythingIsStored) {
  Window w;
  w.handlers.onAddFolder();  // the input box answers ""
  EXPECT_TRUE(w.settings.writes.isEmpty());
  EXPECT_TRUE(w.dialogs.browses.empty());
  // The pointer is never touched, so the busy pointer is set only once both answers are in.
  EXPECT_TRUE(w.pointer.history.empty());
  EXPECT_TRUE(w.list.rows.isEmpty());
}

TEST_F(ScanTree, CancellingTheFolderKeepsTheStoredAnswerAndAddsNothing) {
  Window w;
  w.boxes.inputAnswers = {QStringLiteral("doc")};
  w.handlers.onAddFolder();  // the folder dialog answers ""
  // The extension is saved before the folder is asked for, and cancelling the folder does not undo
  // it.
  EXPECT_EQ(w.settings.Stored(QStringLiteral("Extension")), QStringLiteral("doc"));
  EXPECT_EQ(w.dialogs.browses.size(), 1u);
  EXPECT_TRUE(w.pointer.history.empty());
  EXPECT_TRUE(w.list.rows.isEmpty());
}

TEST_F(ScanTree, AFailingRowIsReportedAndThePointerStillGoesBack) {
  Window w;
  // Adding b.tif fails once; the scan must report the failure and carry on.
  w.list.failOnAdd = {t.file("b.tif")};
  Scan(w, QStringLiteral("tif"));
  auto reports = w.boxes.Reports();
  ASSERT_EQ(reports.size(), 1u);
  // The report names the handler and the step at which the failure happened.
  EXPECT_TRUE(reports[0].text.contains(
      QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton3_Click at line 134\r\r")));
  // Nine ".tif" files match in the tree, and eight remain without b.tif, so the rows after the
  // failing one are still added.
  EXPECT_EQ(w.list.rows.size(), 8);  // the other eight rows
  EXPECT_FALSE(w.list.rows.contains(t.file("b.tif")));
  EXPECT_EQ(w.pointer.value, 0);
}

TEST_F(ScanTree, AFailingFolderScanIsReportedAtStep118AndOnlyTheChosenFolderIsListed) {
  Window w;
  // Every yield throws the same failure.
  w.pump.onEvents = [](int) { throw Failure(QStringLiteral("Path not found")); };
  Scan(w, QStringLiteral("tif"));
  auto reports = w.boxes.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].text.startsWith(QStringLiteral(
      "Path not found\r\nin Vexamoor11/7/2013.Form1.PushButton3_Click at line 118\r\r")));
  // The chosen folder's own ".tif" files are still listed, but nothing from below it is.
  EXPECT_EQ(w.list.rows, Rows({".hidden.tif", "A.TIF", "ask?.tif", "b.tif"}));
  // The pointer returns to 0 after the failure, just as after a normal scan.
  EXPECT_EQ(w.pointer.history, (std::vector<int>{11, 0}));
}

TEST_F(ScanTree, CollectSubfoldersAppendsLevelByLevelAfterTheGivenFolders) {
  CountingPump pump;
  QStringList folders{t.file("Sub2/"), t.file("sub1/")};
  // The given folders stay first, in their given order. The subfolders of each level follow those
  // of the level above, each with a trailing "/", down to the leaves.
  CollectSubfolders(folders, true, pump);
  EXPECT_EQ(folders, Rows({"Sub2/", "sub1/", "Sub2/empty/", "sub1/deep/", "Sub2/empty/leaf/",
                           "sub1/deep/deeper/"}));

  QStringList firstLevel{t.path() + u'/'};
  // With false, only the direct subfolders are appended, and the hidden ".hid" and the "what?"
  // folder are left out.
  CollectSubfolders(firstLevel, false, pump);
  EXPECT_EQ(firstLevel, QStringList({t.path() + u'/', t.file("sub1/"), t.file("Sub2/")}));
}

TEST(FolderScan, YieldsOnceForEachListingEachNameAndEachFolderFound) {
  TempDir t;
  t.write("a.tif");
  t.write("b.tif");
  t.write("s/c.tif");
  CountingPump pump;
  QStringList folders{t.path() + u'/'};
  CollectSubfolders(folders, true, pump);
  // Two listings, four names (a.tif, b.tif, s; c.tif) and one folder found.
  EXPECT_EQ(pump.calls, 2 + 4 + 1);
  // Only "s/" is appended after the given folder.
  EXPECT_EQ(folders, QStringList({t.path() + u'/', t.file("s/")}));

  // The handler also hands events on before listing each folder's files, and a
  // handler that runs then does not split the scan's rows.
  Window w;
  w.boxes.inputAnswers = {QStringLiteral("tif")};
  w.dialogs.folderAnswers = {t.path()};
  // Call 9 is the last of the 7 + 2 yields, yet the dropped row lands before every scan row, so
  // the scan adds its rows only after its last yield.
  w.pump.onEvents = [&](int call) {
    if (call == 9) w.handlers.onFilesDropped({QStringLiteral("/dropped.tif")});
  };
  w.handlers.onAddFolder();
  // Seven yields from the folder search as counted above, plus one for each of the two folders
  // whose files are listed.
  EXPECT_EQ(w.pump.calls, 7 + 2);
  EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/dropped.tif"), t.file("a.tif"),
                                      t.file("b.tif"), t.file("s/c.tif")}));
}

TEST(FolderScan, ALinkBackToAnAncestorIsNotEnteredAgain) {
  TempDir t;
  t.write("top.tif");
  t.write("a/f.tif");
  t.write("a/b/g.tif");
  // Both links sit two levels down; up leads to the chosen folder and loop leads to a.
  ASSERT_TRUE(t.link(t.path(), "a/b/up"));       // back to the chosen folder
  ASSERT_TRUE(t.link(t.file("a"), "a/b/loop"));  // back to its parent
  Window w;
  w.boxes.inputAnswers = {QStringLiteral("*")};
  w.dialogs.folderAnswers = {t.path()};
  w.handlers.onAddFolder();
  // Each real file appears once, and nothing is listed through either link.
  EXPECT_EQ(w.list.rows, QStringList({t.file("top.tif"), t.file("a/f.tif"), t.file("a/b/g.tif")}));
  EXPECT_EQ(w.pointer.value, 0);
}

TEST_F(ScanTree, AScanStartedWhileAnotherYieldsDisturbsNeither) {
  TempDir other;
  other.write("o1.tif");
  other.write("deep/o2.tif");
  Window w;
  // Two answers of each kind: the outer scan takes the first pair, and the scan started during its
  // third yield takes the second pair.
  w.boxes.inputAnswers = {QStringLiteral("tif"), QStringLiteral("tif")};
  w.dialogs.folderAnswers = {t.path(), other.path()};
  bool nested = false;
  w.pump.onEvents = [&](int call) {
    // The inner scan yields through the same hook, so the flag keeps it from starting a third
    // scan.
    if (call == 3 && !nested) {
      nested = true;
      w.handlers.onAddFolder();
      // The inner scan leaves the busy pointer to the outer one.
      EXPECT_EQ(w.pointer.value, 11);
      w.handlers.onFilesDropped({other.file("dropped.TIF")});
    }
  };
  w.handlers.onAddFolder();
  ASSERT_TRUE(nested);
  // The inner scan and the drop both finish inside one yield of the outer scan, so their rows come
  // first and the outer scan's rows follow, unbroken.
  QStringList expected{other.file("o1.tif"), other.file("deep/o2.tif"), other.file("dropped.TIF")};
  expected += Rows({".hidden.tif", "A.TIF", "ask?.tif", "b.tif", "sub1/x.tif", "Sub2/z.tif",
                    "sub1/deep/d.tif", "sub1/deep/deeper/e.TIF", "Sub2/empty/leaf/l.tif"});
  EXPECT_EQ(w.list.rows, expected);
  // The inner scan sets 11 again, but only the outer scan sets 0 at the end.
  EXPECT_EQ(w.pointer.history, (std::vector<int>{11, 11, 0}));
}

}  // namespace
}  // namespace pelloran::testing
