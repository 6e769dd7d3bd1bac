// Pointer values and the hover rules, the hand pointer file, the skin, and the list rows.
#include "app/hand_cursor.h"
#include "app/skin.h"
#include "os/errors.h"
#include "tests/app/main_window_fixture.h"
#include "ui/controls.h"

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QImageWriter>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace pelloran {
namespace {

using namespace pelloran::testing;

// A pointer move with no button held, as the mouse makes it over a widget.
void MoveOver(QWidget* widget) {
  // The centre of the widget in its own coordinates. The global position is mapped from the same
  // point, so handlers that read either one see the same place.
  QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// Each hover test starts from a window that has already been loaded.
class HoverTest : public MainWindowTest {
 protected:
  void SetUp() override {
    form = Make();
    form->Load();
  }
  QWidget* W(const char* name) { return form->controls().Widget(name); }
  std::unique_ptr<MainWindow> form;
};

// 99 is the hover value over a button and 0 the default. Each button is reached from Text1, which
// must read 0 first, so a 99 can only come from that button.
TEST_F(HoverTest, HandOverEveryButtonDefaultOverTheRest) {
  EXPECT_EQ(form->Pointer(), 0);
  for (int n = 1; n <= 7; ++n) {
    MoveOver(W("Text1"));
    ASSERT_EQ(form->Pointer(), 0);
    MoveOver(form->controls().Widget(QStringLiteral("PushButton%1").arg(n)));
    EXPECT_EQ(form->Pointer(), 99) << "PushButton" << n;
  }
  struct {
    QWidget* widget;
    const char* what;
  } defaults[] = {{W("Text1"), "Text1"},
                  {W("Frame1"), "Frame1"},
                  {form->sourceListView()->viewport(), "list rows"},
                  {form->sourceListView()->header(), "list header"},
                  {form.get(), "window"}};
  // Each place is entered from PushButton2, which must read 99 first, so a 0 shows that this place
  // reset the pointer rather than kept an earlier value.
  for (auto& place : defaults) {
    MoveOver(W("PushButton2"));
    ASSERT_EQ(form->Pointer(), 99);
    MoveOver(place.widget);
    EXPECT_EQ(form->Pointer(), 0) << place.what;
  }
}

// The progress bar does not set the pointer: coming from a button it stays 99, and coming from the
// window it stays 0.
TEST_F(HoverTest, TheProgressBarKeepsWhateverWasSet) {
  MoveOver(W("PushButton1"));
  MoveOver(W("ProgressBar1"));
  EXPECT_EQ(form->Pointer(), 99);
  MoveOver(form.get());
  MoveOver(W("ProgressBar1"));
  EXPECT_EQ(form->Pointer(), 0);
}

// Value 11 puts the wait cursor on every widget, and hovering over any control leaves it alone.
// Going back to 0 gives each widget its own cursor again, such as the I-beam of the text field.
TEST_F(HoverTest, TheBusyPointerIsNeverDisturbed) {
  form->SetPointer(11);
  for (QWidget* w : {W("PushButton1"), W("PushButton6"), W("Text1"), W("Frame1"),
                     form->sourceListView()->viewport(), static_cast<QWidget*>(form.get())}) {
    MoveOver(w);
    EXPECT_EQ(form->Pointer(), 11) << w->objectName().toStdString();
  }
  EXPECT_EQ(W("PushButton1")->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(W("Text1")->cursor().shape(), Qt::WaitCursor);
  form->SetPointer(0);
  EXPECT_EQ(W("Text1")->cursor().shape(), Qt::IBeamCursor);  // its own pointer again
  MoveOver(W("PushButton3"));
  EXPECT_EQ(form->Pointer(), 99);
  // Without HAND-M.CUR the hand is the desktop's own.
  EXPECT_EQ(W("PushButton3")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(W("ListView1")->cursor().shape(), Qt::PointingHandCursor);
}

// A Windows cursor file: Qt writes an icon, whose header then becomes a cursor's.
QByteArray CursorFile(int hotX, int hotY) {
  // A transparent 32×32 image with a black diagonal, so the written icon has a real picture in it.
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int i = 0; i < 32; ++i) image.setPixel(i, i, qRgba(0, 0, 0, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  // Writing fails when no ICO image writer is available, and then the test fails with Failure
  // instead of using a broken header.
  if (!writer.write(image)) throw Failure("cannot write icon");
  // In the ICO header, bytes 2–3 hold the type: 1 for an icon and 2 for a cursor. Only the low
  // byte changes here.
  bytes[2] = 2;  // type: cursor
  // The first directory entry starts at byte 6. In a cursor, its bytes 4–5 and 6–7, which hold
  // planes and bit count in an icon, are the little-endian hotspot x and y, so only values up to
  // 255 fit here.
  bytes[6 + 4] = static_cast<char>(hotX);
  bytes[6 + 5] = 0;
  bytes[6 + 6] = static_cast<char>(hotY);
  bytes[6 + 7] = 0;
  return bytes;
}

// A well-formed header of icon type gives the hotspot (0, 0) instead of failing. A non-ICO
// signature, or four bytes too short for a header, throws Failure.
TEST(HandCursor, HotspotComesFromTheFileHeader) {
  EXPECT_EQ(CursorFileHotspot(CursorFile(5, 3)), QPoint(5, 3));
  QByteArray icon = CursorFile(9, 9);
  icon[2] = 1;
  EXPECT_EQ(CursorFileHotspot(icon), QPoint(0, 0));
  EXPECT_THROW(CursorFileHotspot(QByteArray("GIF89a.........................")), Failure);
  EXPECT_THROW(CursorFileHotspot(QByteArray(4, '\0')), Failure);
}

// HAND-M.CUR beside the program is read during Load, and its hotspot comes from the header. It
// shows only when the hand is shown, as a bitmap cursor with that hotspot.
TEST_F(MainWindowTest, HandCursorBesideTheProgramIsTheHandPointer) {
  program.write("HAND-M.CUR", CursorFile(7, 2));
  auto form = Make();
  form->Load();
  ASSERT_TRUE(form->customPointer().has_value());
  EXPECT_EQ(form->customPointer()->hotSpot(), QPoint(7, 2));
  EXPECT_EQ(form->customPointer()->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(form->Pointer(), 0);  // loading it does not show it
  MoveOver(form->controls().Widget("PushButton4"));
  EXPECT_EQ(form->Pointer(), 99);
  QCursor shown = form->controls().Widget("PushButton4")->cursor();
  EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
  EXPECT_EQ(shown.hotSpot(), QPoint(7, 2));
}

// Text in the cursor file fails the header check, yet Load finishes: there is no custom pointer,
// the title is set, and the desktop's hand is used.
TEST_F(MainWindowTest, AnUnreadableHandCursorDoesNotStopTheStart) {
  program.write("HAND-M.CUR", "this is no cursor at all, just text");
  auto form = Make();
  ASSERT_NO_THROW(form->Load());
  EXPECT_FALSE(form->customPointer().has_value());
  EXPECT_EQ(form->windowTitle(), "Pelloran");
  MoveOver(form->controls().Widget("PushButton4"));
  EXPECT_EQ(form->Pointer(), 99);
  EXPECT_EQ(form->controls().Widget("PushButton4")->cursor().shape(), Qt::PointingHandCursor);
}

// Keeps the skin component's calls in order.
class RecordingSkin : public SkinComponent {
 public:
  // The log belongs to the test, so it can still be read after the window has taken ownership of
  // the skin.
  explicit RecordingSkin(QStringList& log) : log_(log) {}
  void LoadSkin(const QString& file, const QString& section) override {
    log_ << "LoadSkin " + file + " [" + section + "]";
  }
  // Returns 4, so the later "set ApplyOptions 5" shows that the window ORs its bit into the
  // options it read instead of overwriting them.
  int ApplyOptions() const override {
    log_ << "get ApplyOptions";
    return 4;
  }
  void SetApplyOptions(int options) override {
    log_ << "set ApplyOptions " + QString::number(options);
  }
  void SetApplyColors(bool on) override { log_ << QString("SetApplyColors ") + (on ? "1" : "0"); }
  void SetApplyMetrics(bool on) override { log_ << QString("SetApplyMetrics ") + (on ? "1" : "0"); }
  void ApplyWindow(QWidget& window) override { log_ << "ApplyWindow " + window.objectName(); }

 private:
  QStringList& log_;
};

// The skin is a file at x/o.cjs in the program folder. A folder at that path is not a skin, so no
// skin call is made, the window stays white and it gets no style sheet.
TEST_F(MainWindowTest, WithoutASkinFileNothingAtAllHappens) {
  QStringList log;
  program.mkdir("x/o.cjs");  // a folder of that name is no skin file
  auto form = Make();
  form->SetSkinComponent(std::make_unique<RecordingSkin>(log));
  form->Load();
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(form->controls().Widget("Frame1")->palette().color(QPalette::Window),
            QColor(255, 255, 255));
  EXPECT_TRUE(form->styleSheet().isEmpty());
}

// The order is: load the file with an empty section, read the options, write them back with 1
// added (4 becomes 5), turn colours and metrics on, then apply to the window named Form1.
// Afterwards the window and its frame take the button-face colour.
TEST_F(MainWindowTest, TheSkinCallsComeInTheirOrder) {
  QString skinFile = program.write("x/o.cjs", "QPushButton { color: navy; }");
  QStringList log;
  auto form = Make();
  form->SetSkinComponent(std::make_unique<RecordingSkin>(log));
  form->Load();
  EXPECT_EQ(log,
            QStringList({"LoadSkin " + skinFile + " []", "get ApplyOptions", "set ApplyOptions 5",
                         "SetApplyColors 1", "SetApplyMetrics 1", "ApplyWindow Form1"}));
  QColor face = ButtonFaceColour();
  EXPECT_EQ(form->palette().color(QPalette::Window), face);
  EXPECT_EQ(form->controls().Widget("Frame1")->palette().color(QPalette::Window), face);
  // Only the window and its frame change colour.
  EXPECT_EQ(form->controls().Widget("PushButton1")->palette().color(QPalette::Button),
            QColor(255, 255, 255));
}

// With no skin component set, the file's text becomes the window's style sheet word for word. The
// child button takes it on once it is polished.
TEST_F(MainWindowTest, TheSkinFileIsAStyleSheetOnTheMainWindow) {
  program.write("x/o.cjs", "QPushButton { color: rgb(1, 2, 3); }");
  auto form = Make();
  form->Load();
  EXPECT_EQ(form->styleSheet(), "QPushButton { color: rgb(1, 2, 3); }");
  QWidget* button = form->controls().Widget("PushButton1");
  button->ensurePolished();
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(1, 2, 3));
}

// Options start at 0, and ORing kSkinApplyWindows gives 1. The colour and metric switches are kept
// apart from the options, and loading a missing file throws.
TEST(StyleSheetSkin, KeepsItsOptionsAndFailsOnAMissingFile) {
  StyleSheetSkin skin;
  EXPECT_EQ(skin.ApplyOptions(), 0);
  skin.SetApplyOptions(skin.ApplyOptions() | kSkinApplyWindows);
  skin.SetApplyColors(true);
  EXPECT_EQ(skin.ApplyOptions(), 1);
  EXPECT_TRUE(skin.applyColors());
  EXPECT_FALSE(skin.applyMetrics());
  EXPECT_THROW(skin.LoadSkin("/nonexistent/x/o.cjs", ""), Failure);
}

// Item positions start at 1, and both 0 and Count()+1 throw. SelectedIndex is 0 when nothing is
// selected; selecting tree row 1 gives 2. Removing row 2 moves the later row up into its place.
TEST_F(MainWindowTest, ListRowsAreNumberedFromOne) {
  auto form = Make();
  SourceList& list = *form;
  list.Add("/a/one.tif");
  list.Add("/a/two.tif");
  list.Add("/a/one.tif");  // neither checked nor de-duplicated
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(1), "/a/one.tif");
  EXPECT_EQ(list.Item(2), "/a/two.tif");
  EXPECT_THROW(list.Item(0), Failure);
  EXPECT_THROW(list.Item(4), Failure);
  EXPECT_EQ(list.SelectedIndex(), 0);
  form->sourceListView()->topLevelItem(1)->setSelected(true);
  EXPECT_EQ(list.SelectedIndex(), 2);
  list.Remove(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(2), "/a/one.tif");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// A drag carrying a local file URL is accepted when it enters the rows. A drag carrying only a web
// URL is refused.
TEST_F(MainWindowTest, DraggedFileListsAreOfferedToTheListHandlers) {
  auto form = Make();
  QWidget* rows = form->sourceListView()->viewport();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/in.tif")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rows, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QMimeData web;
  web.setUrls({QUrl("https://www.quillmere.example/a.tif")});
  QDragEnterEvent remote(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rows, &remote);
  EXPECT_FALSE(remote.isAccepted());
}

}  // namespace
}  // namespace pelloran
