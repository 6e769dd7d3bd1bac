// The list view's events, as the main window receives them, and the line control.
#include "ui/controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

// Checks the integer codes the key handler receives: letters and digits take their character
// values, a key with no code gives 0, and modifiers add up as bits. Shift alone is 1, as the key
// test below also expects, Control is 2, and Shift with Alt is 5, which leaves 4 for Alt.
TEST(KeyCodes, DeleteIs46AndLettersDigitsFollowTheirCodes) {
  EXPECT_EQ(KeyCodeFor(Qt::Key_Delete), 46);
  EXPECT_EQ(KeyCodeFor(Qt::Key_A), 65);
  EXPECT_EQ(KeyCodeFor(Qt::Key_Z), 90);
  EXPECT_EQ(KeyCodeFor(Qt::Key_0), 48);
  EXPECT_EQ(KeyCodeFor(Qt::Key_Return), 13);
  EXPECT_EQ(KeyCodeFor(Qt::Key_F1), 112);
  EXPECT_EQ(KeyCodeFor(Qt::Key_Eacute), 0);
  EXPECT_EQ(ShiftStateFor(Qt::NoModifier), 0);
  EXPECT_EQ(ShiftStateFor(Qt::ShiftModifier | Qt::AltModifier), 5);
  EXPECT_EQ(ShiftStateFor(Qt::ControlModifier), 2);
}

// Records what each of the list's handler callbacks receives, so each test can send Qt events and
// check what arrived.
class ListViewEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    list.onKeyDown = [this](int code, int shift) { keys.push_back({code, shift}); };
    list.onDblClick = [this] { ++doubleClicks; };
    // Counts every drag-over call and accepts only data that carries URLs; the drag events'
    // isAccepted checks below follow from this return value.
    list.onDragOver = [this](const QMimeData& data) {
      ++dragOvers;
      return data.hasUrls();
    };
    list.onDrop = [this](const QMimeData& data) { dropped = data.urls(); };
    // The size and the single item give the viewport a row under the point (10, 5) that the
    // double-click test clicks.
    list.resize(300, 150);
    list.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("/a.tif")}));
  }
  ListViewControl list;
  std::vector<std::pair<int, int>> keys;
  int doubleClicks = 0;
  int dragOvers = 0;
  QList<QUrl> dropped;
};

TEST_F(ListViewEvents, KeyPressesGoToTheKeyHandlerWithCodeAndShift) {
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&list, &del);
  // Shift+A also carries the text "A"; the handler must still get code 65 with shift 1, not a
  // value taken from the text.
  QKeyEvent shiftA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  QApplication::sendEvent(&list, &shiftA);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], std::make_pair(46, 0));
  EXPECT_EQ(keys[1], std::make_pair(65, 1));
}

TEST_F(ListViewEvents, DoubleClickOnTheRowsGoesToTheHandler) {
  // Mouse events for an item view arrive at its viewport, so the click goes there rather than to
  // the list.
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(ListViewEvents, FileListsAreAcceptedOtherDataIsRefused) {
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/x.tif"), QUrl::fromLocalFile("/tmp/y.tif")});
  // Enter, move and drop each go to the viewport in turn, and each must be accepted before the
  // drop handler sees both URLs.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(dropped.size(), 2);
  EXPECT_EQ(dropped[1].toLocalFile(), "/tmp/y.tif");

  QMimeData text;
  text.setText("just words");
  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  // Cleared first so that the URLs left by the file drop cannot make the text drop look handled.
  dropped.clear();
  QDropEvent textDrop(QPointF(6, 6), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &textDrop);
  EXPECT_TRUE(dropped.isEmpty());
  // Five drag events were sent, and at least four of them must have asked the handler.
  EXPECT_GE(dragOvers, 4);
}

// A line control's geometry is the one-pixel band between its ends, so it covers only the line;
// ends past the 400x300 parent are kept as given. Being transparent for mouse events lets clicks
// reach whatever lies under it.
TEST(LineControl, CoversJustItsLineAndKeepsItsEnds) {
  QWidget parent;
  parent.resize(400, 300);
  LineControl across(&parent);
  across.SetEnds(QPoint(0, 199), QPoint(667, 199));
  EXPECT_EQ(across.geometry(), QRect(0, 199, 667, 1));
  LineControl down(&parent);
  down.SetEnds(QPoint(199, 0), QPoint(199, 667));
  EXPECT_EQ(down.geometry(), QRect(199, 0, 1, 667));
  EXPECT_EQ(down.from(), QPoint(199, 0));
  EXPECT_EQ(down.to(), QPoint(199, 667));
  EXPECT_TRUE(down.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace pelloran
