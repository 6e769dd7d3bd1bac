// Dropping files and folders onto the list.
#include "fakes.h"
#include "filelist/drop.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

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
  EXPECT_FALSE(w.handlers.ListView1_OLEDragOver(OffersFileList(text)));
  EXPECT_TRUE(w.handlers.ListView1_OLEDragOver(OffersFileList(files)));
}

TEST(Drop, FoldersAndFilesGiveRowsInTheListsOrder) {
  Tree t;
  for (const char* f : {"A/1.tif", "A/~skip.tif", "A/.h.jpg", "A/sub/2.doc", "A/.hid/no.tif", "B/3",
                        "B/x/y/4.tif", "loose/~kept.tif", "loose/f.TXT"})
    t.File(QString::fromUtf8(f));
  t.Folder("empty/inner");
  Window w;
  w.list.rows = {t.Path("A/1.tif")};
  w.handlers.ListView1_OLEDragDrop({t.Path("A"), t.Path("loose/~kept.tif"), t.Path("B/"),
                                    t.Path("empty"), t.Path("loose/f.TXT")});
  EXPECT_EQ(w.list.rows,
            QStringList({t.Path("A/1.tif"),  // already there, added again below
                         t.Path("A/.h.jpg"), t.Path("A/1.tif"), t.Path("A/sub/2.doc"),
                         t.Path("loose/~kept.tif"),  // a dropped file as given
                         t.Path("B/3"), t.Path("B/x/y/4.tif"), t.Path("loose/f.TXT")}));
  EXPECT_TRUE(w.boxes.boxes.empty());
  EXPECT_TRUE(w.pointer.history.empty());
  EXPECT_EQ(w.settings.writes, 0);
  EXPECT_GT(w.pump.calls, 0);
}

TEST(Drop, AHiddenFolderOrAMissingPathIsOneRowAsGiven) {
  Tree t;
  t.File(".hidden/in.tif");
  Window w;
  w.handlers.ListView1_OLEDragDrop({t.Path(".hidden"), t.Path("gone/away.tif")});
  EXPECT_EQ(w.list.rows, QStringList({t.Path(".hidden"), t.Path("gone/away.tif")}));
}

TEST(Drop, ALinkCycleInADroppedFolderEnds) {
  Tree t;
  t.File("d/a.tif");
  ASSERT_TRUE(t.Link(t.Path("d"), "d/self"));
  Window w;
  w.handlers.ListView1_OLEDragDrop({t.Path("d")});
  EXPECT_EQ(w.list.rows, QStringList({t.Path("d/a.tif")}));
}

TEST(Drop, AFailingRowIsPassedOverInSilence) {
  Tree t;
  t.File("d/a.tif");
  t.File("d/b.tif");
  Window w;
  w.list.failOnAdd = {t.Path("d/a.tif")};
  w.handlers.ListView1_OLEDragDrop({t.Path("d"), t.Path("z.tif")});
  EXPECT_EQ(w.list.rows, QStringList({t.Path("d/b.tif"), t.Path("z.tif")}));
  EXPECT_TRUE(w.boxes.boxes.empty());
}

TEST(Drop, TheDroppedListMayChangeWhileAFolderIsScanned) {
  Tree t;
  t.File("d/a.tif");
  t.File("e/b.tif");
  Window w;
  QStringList dropped{t.Path("d"), t.Path("e")};
  w.pump.hook = [&](int) { dropped.clear(); };
  w.handlers.ListView1_OLEDragDrop(dropped);
  EXPECT_EQ(w.list.rows, QStringList({t.Path("d/a.tif"), t.Path("e/b.tif")}));
}

}  // namespace
}  // namespace pelloran::testing
