// Dropping files and folders onto the list.
#include "filelist/drop.h"
#include "tests/filelist/window_fixture.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

// Plain text is refused, and so is a URL list holding only remote entries. A list with at least
// one local file is offered, and DroppedLocalFiles keeps only its local paths, in order and with
// the space unescaped.
TEST(DragOver, OnlyAFileListOfLocalFilesCanBeDropped) {
  QMimeData text;
  text.setText(QStringLiteral("/tmp/a.tif"));
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a.tif"))});
  QMimeData files;
  files.setUrls({QUrl(QStringLiteral("https://example.org/a.tif")),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/b c.tif")),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/d"))});
  EXPECT_FALSE(OffersFileList(text));
  EXPECT_FALSE(OffersFileList(remote));
  EXPECT_TRUE(OffersFileList(files));
  EXPECT_EQ(DroppedLocalFiles(files),
            QStringList({QStringLiteral("/tmp/b c.tif"), QStringLiteral("/tmp/d")}));

  Window w;
  // acceptsDrop decides from the flag that OffersFileList returns.
  EXPECT_FALSE(w.handlers.acceptsDrop(OffersFileList(text)));
  EXPECT_TRUE(w.handlers.acceptsDrop(OffersFileList(files)));
}

TEST(Drop, FoldersAndFilesGiveRowsInTheListsOrder) {
  TempDir t;
  for (const char* f : {"A/1.tif", "A/~skip.tif", "A/.h.jpg", "A/sub/2.doc", "A/.hid/no.tif", "B/3",
                        "B/x/y/4.tif", "loose/~kept.tif", "loose/f.TXT"})
    t.write(QString::fromUtf8(f));
  t.mkdir("empty/inner");
  Window w;
  w.list.rows = {t.file("A/1.tif")};
  // A file already in the list is added again. A dropped folder, with or without a trailing "/",
  // becomes its files level by level: hidden files are included, while "~" names and hidden
  // folders are left out. A dropped "~" file is kept, and the empty folder adds nothing.
  w.handlers.onFilesDropped({t.file("A"), t.file("loose/~kept.tif"), t.file("B/"), t.file("empty"),
                             t.file("loose/f.TXT")});
  EXPECT_EQ(w.list.rows,
            QStringList({t.file("A/1.tif"),  // already there, added again below
                         t.file("A/.h.jpg"), t.file("A/1.tif"), t.file("A/sub/2.doc"),
                         t.file("loose/~kept.tif"),  // a dropped file as given
                         t.file("B/3"), t.file("B/x/y/4.tif"), t.file("loose/f.TXT")}));
  EXPECT_TRUE(w.boxes.shown.empty());
  // Dropping sets no pointer and stores nothing, although it yields while it walks the folders.
  EXPECT_TRUE(w.pointer.history.empty());
  EXPECT_TRUE(w.settings.writes.isEmpty());
  EXPECT_GT(w.pump.calls, 0);
}

TEST(Drop, AHiddenFolderOrAMissingPathIsOneRowAsGiven) {
  TempDir t;
  t.write(".hidden/in.tif");
  Window w;
  // The hidden folder is not opened and the missing path is not checked; each becomes one row
  // exactly as given.
  w.handlers.onFilesDropped({t.file(".hidden"), t.file("gone/away.tif")});
  EXPECT_EQ(w.list.rows, QStringList({t.file(".hidden"), t.file("gone/away.tif")}));
}

TEST(Drop, ALinkCycleInADroppedFolderEnds) {
  TempDir t;
  t.write("d/a.tif");
  // d/self points back at d, so a walk that followed it would never end.
  ASSERT_TRUE(t.link(t.file("d"), "d/self"));
  Window w;
  w.handlers.onFilesDropped({t.file("d")});
  EXPECT_EQ(w.list.rows, QStringList({t.file("d/a.tif")}));
}

TEST(Drop, AFailingRowIsPassedOverInSilence) {
  TempDir t;
  t.write("d/a.tif");
  t.write("d/b.tif");
  Window w;
  w.list.failOnAdd = {t.file("d/a.tif")};
  w.handlers.onFilesDropped({t.file("d"), t.file("z.tif")});
  // The failing row is left out silently, and the rows after it still come, including the file
  // dropped after the folder.
  EXPECT_EQ(w.list.rows, QStringList({t.file("d/b.tif"), t.file("z.tif")}));
  EXPECT_TRUE(w.boxes.shown.empty());
}

TEST(Drop, TheDroppedListMayChangeWhileAFolderIsScanned) {
  TempDir t;
  t.write("d/a.tif");
  t.write("e/b.tif");
  Window w;
  QStringList dropped{t.file("d"), t.file("e")};
  // Empties the caller's list at the first yield; the handler must still add the files of both
  // folders.
  w.pump.onEvents = [&](int) { dropped.clear(); };
  w.handlers.onFilesDropped(dropped);
  EXPECT_EQ(w.list.rows, QStringList({t.file("d/a.tif"), t.file("e/b.tif")}));
}

}  // namespace
}  // namespace pelloran::testing
