// The layout tables against the widgets the builder makes from them.
#include "ui/builder.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace pelloran {
namespace {

// TwipsToPixels divides by fifteen and rounds to the nearest pixel: 8040 and 5535 give 536 and
// 369, the main window's size, and 10 twips, two thirds of a pixel, still gives 1. TwipsRect
// converts left, top, width and height the same way, so 120, 630, 7800, 1815 become 8, 42, 520,
// 121, the list's place.
TEST(Twips, FifteenToThePixelRounded) {
  EXPECT_EQ(TwipsToPixels(8040), 536);
  EXPECT_EQ(TwipsToPixels(5535), 369);
  EXPECT_EQ(TwipsToPixels(7000), 467);  // 466.67
  EXPECT_EQ(TwipsToPixels(20), 1);      // 1.33
  EXPECT_EQ(TwipsToPixels(10), 1);      // 0.67
  EXPECT_EQ(TwipsToPixels(0), 0);
  EXPECT_EQ(TwipsRect(120, 630, 7800, 1815), QRect(8, 42, 520, 121));
}

// Caption of the widget kinds that show one; every other widget, labels included, gives an empty
// string, so the caption checks below count it as showing none.
QString CaptionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
  if (auto* text = qobject_cast<QLineEdit*>(widget)) return text->text();
  return QString();
}

// Builds the main window from its table afresh for each test; built finds the made widgets by
// control name.
class MainLayout : public ::testing::Test {
 protected:
  void SetUp() override { built = BuildWindow(MainWindowLayout(), window); }
  QWidget window;
  BuiltWindow built;
};

// Equal minimum and maximum sizes fix the window at 536x369 pixels, the table's 8040x5535 twips.
TEST_F(MainLayout, WindowIsFixedWhiteAndHasCloseAndMinimiseBoxesOnly) {
  EXPECT_EQ(window.objectName(), "Form1");
  EXPECT_EQ(window.windowTitle(), "Form1");  // the load handler names it
  EXPECT_EQ(window.size(), QSize(536, 369));
  EXPECT_EQ(window.minimumSize(), QSize(536, 369));
  EXPECT_EQ(window.maximumSize(), QSize(536, 369));
  Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & Qt::FramelessWindowHint);
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_TRUE(window.autoFillBackground());
  EXPECT_EQ(window.font().pointSizeF(), 9.0);
  EXPECT_TRUE(window.font().bold());
}

// Walks the table row by row: an invisible row must have no widget, and a visible one must match
// its name, its converted place, its parent (the window when the row names none), its caption and
// its font. A row with FontId::None is expected to get font A; every font must be Arial bold and
// otherwise plain, with only the point size taken from FontFor.
TEST_F(MainLayout, EveryControlSitsWhereTheTableSaysWithItsCaptionAndFont) {
  int visible = 0;
  for (const ControlRow& control : MainWindowLayout().controls) {
    SCOPED_TRACE(control.name.toStdString());
    QWidget* widget = built.Widget(control.name);
    if (!control.Visible()) {
      EXPECT_EQ(widget, nullptr);
      continue;
    }
    ++visible;
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), control.name);
    EXPECT_EQ(widget->geometry(),
              TwipsRect(control.left, control.top, control.width, control.height));
    QWidget* parent = control.parent.isEmpty() ? &window : built.Widget(control.parent);
    EXPECT_EQ(widget->parentWidget(), parent);
    EXPECT_EQ(CaptionOf(widget), control.caption);
    QFont expected = FontFor(control.font == FontId::None ? FontId::A : control.font);
    EXPECT_EQ(widget->font().family(), "Arial");
    EXPECT_EQ(widget->font().pointSizeF(), expected.pointSizeF());
    EXPECT_EQ(widget->font().weight(), QFont::Bold);
    EXPECT_FALSE(widget->font().italic());
    EXPECT_FALSE(widget->font().underline());
    EXPECT_FALSE(widget->font().strikeOut());
  }
  // Eleven visible rows, and the builder made exactly that many widgets, so it adds none for
  // invisible rows.
  EXPECT_EQ(visible, 11);
  EXPECT_EQ(built.size(), 11);
}

// The texts the user reads on the built window, written out here rather than taken
// from the table the window is built from, so a changed caption does not pass. No
// other widget shows a caption of its own.
TEST_F(MainLayout, TheCaptionsAreTheOnesTheUserReads) {
  const std::map<QString, QString> captions = {
      {"PushButton7", "Help"},
      {"PushButton1", "Add TIFF File(s)"},
      {"PushButton3", "Add All TIFF File(s) In Folder"},
      {"PushButton4", "Clear List"},
      {"PushButton5", "Load Sample/Example Files"},
      {"Frame1", "Save Results To This Folder"},
      {"Text1", ""},
      {"PushButton6", "..."},
      {"PushButton2", "Start Converting"},
  };
  // Each listed widget must exist and show its caption; Text1's is the empty text.
  for (const auto& [name, caption] : captions) {
    ASSERT_NE(built.Widget(name), nullptr) << name.toStdString();
    EXPECT_EQ(CaptionOf(built.Widget(name)), caption) << name.toStdString();
  }
  // The converse check: any child showing a non-empty caption must be in the map, so a caption
  // added to another widget fails.
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!CaptionOf(widget).isEmpty()) {
      EXPECT_TRUE(captions.count(widget->objectName())) << widget->objectName().toStdString();
    }
  }
  EXPECT_EQ(window.windowTitle(), "Form1");
  auto* list = built.Get<ListViewControl>("ListView1");
  EXPECT_EQ(list->headerItem()->text(0), "");  // the window names its column when it loads
  EXPECT_FALSE(built.Get<QProgressBar>("ProgressBar1")->isTextVisible());
}

TEST_F(MainLayout, PixelPlacesOfTheGrid) {
  // The grid in pixels: 8 px margins, 520 px column, 256 px half buttons.
  EXPECT_EQ(built.Widget("PushButton7")->geometry(), QRect(8, 8, 520, 27));
  EXPECT_EQ(built.Widget("ListView1")->geometry(), QRect(8, 42, 520, 121));
  EXPECT_EQ(built.Widget("PushButton1")->geometry(), QRect(8, 170, 256, 27));
  EXPECT_EQ(built.Widget("PushButton3")->geometry(), QRect(272, 170, 256, 27));
  EXPECT_EQ(built.Widget("PushButton4")->geometry(), QRect(8, 204, 256, 27));
  EXPECT_EQ(built.Widget("PushButton5")->geometry(), QRect(272, 204, 256, 27));
  EXPECT_EQ(built.Widget("Frame1")->geometry(), QRect(8, 236, 520, 54));
  EXPECT_EQ(built.Widget("Text1")->geometry(), QRect(16, 20, 433, 23));
  EXPECT_EQ(built.Widget("PushButton6")->geometry(), QRect(456, 20, 48, 23));
  EXPECT_EQ(built.Widget("PushButton2")->geometry(), QRect(8, 297, 520, 27));
  EXPECT_EQ(built.Widget("ProgressBar1")->geometry(), QRect(8, 333, 520, 27));
  // The bottom margin: 369 - 333 - 27 = 9 px (135 twips).
  EXPECT_EQ(window.height() - built.Widget("ProgressBar1")->geometry().bottom() - 1, 9);
}

// Fonts A and B are 9 and 11.25 points. The face actually matched may be Arial or Liberation Sans,
// the metric-compatible substitute.
TEST_F(MainLayout, FontsAreArialBoldInTwoSizesAndResolveToAnArialMetricFace) {
  QFont a = built.Widget("ListView1")->font();
  QFont b = built.Widget("PushButton2")->font();
  EXPECT_EQ(a.pointSizeF(), 9.0);
  EXPECT_EQ(b.pointSizeF(), 11.25);
  // Qt's offscreen platform plugin on Windows lists no fonts at all: nothing to resolve.
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts on this platform plugin";
  // QFontInfo reports the face that was matched, not the family that was asked for, so this checks
  // what is drawn.
  QString resolved = QFontInfo(b).family();
  EXPECT_TRUE(resolved == "Arial" || resolved == "Liberation Sans") << resolved.toStdString();
  EXPECT_TRUE(QFontInfo(b).bold());
}

// The ink a line of text leaves on white.
long InkOf(const QFont& font) {
  QImage image(400, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(2, 30, QStringLiteral("Save Results To This Folder"));
  painter.end();
  long ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += 255 - qGray(image.pixel(x, y));
  return ink;
}

TEST_F(MainLayout, BoldTypeLooksBoldAtBothSizes) {
  // At 9 pt a fully hinted bold face can come out as thin as the regular one (GDI under
  // Wine, with Liberation Sans for Arial): only vertical hinting keeps bold stems wide.
  for (FontId id : {FontId::A, FontId::B})
    EXPECT_EQ(FontFor(id).hintingPreference(), QFont::PreferVerticalHinting);
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts on this platform plugin";
  for (FontId id : {FontId::A, FontId::B}) {
    QFont bold = FontFor(id);
    QFont regular = bold;
    regular.setWeight(QFont::Normal);
    // Bold must leave more than a quarter more ink than regular; regular must leave some ink, or
    // the ratio would divide by zero.
    const long boldInk = InkOf(bold), regularInk = InkOf(regular);
    ASSERT_GT(regularInk, 0);
    EXPECT_GT(static_cast<double>(boldInk) / static_cast<double>(regularInk), 1.25)
        << "font " << static_cast<int>(id) << ": " << boldInk << " against " << regularInk;
  }
}

TEST_F(MainLayout, BackgroundsTooltipAndProgressRange) {
  EXPECT_EQ(built.Widget("Frame1")->palette().color(QPalette::Window), QColor(255, 255, 255));
  // All seven buttons, PushButton1 to PushButton7, must paint their face white.
  for (int n = 1; n <= 7; ++n) {
    QWidget* button = built.Widget(QStringLiteral("PushButton%1").arg(n));
    EXPECT_EQ(button->palette().color(QPalette::Button), QColor(255, 255, 255)) << n;
  }
  EXPECT_EQ(built.Widget("ListView1")->toolTip(),
            "Drag and drop files here. Double-click item to remove it. Move bar to right and "
            "out of window to reveal full names.");
  auto* bar = built.Get<QProgressBar>("ProgressBar1");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);
  auto* list = built.Get<ListViewControl>("ListView1");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(list->acceptDrops());
  // No root decoration keeps the flat file list from drawing expand marks beside its top-level
  // items.
  EXPECT_FALSE(list->rootIsDecorated());
  EXPECT_EQ(list->columnCount(), 1);
}

// Invisible controls stay in the table, where Find still returns them, but get no widget, so they
// neither take room nor enter the focus chain.
TEST_F(MainLayout, InvisibleControlsTakeNeitherSpaceNorFocus) {
  EXPECT_EQ(window.findChild<QWidget*>("CommonDialog1"), nullptr);
  EXPECT_EQ(window.findChild<QWidget*>("SkinFramework1"), nullptr);
  ASSERT_NE(MainWindowLayout().Find("CommonDialog1"), nullptr);
  EXPECT_FALSE(MainWindowLayout().Find("SkinFramework1")->Visible());
}

// The focus-taking controls in the order Tab visits them, starting at the list.
QStringList TabWalk(QWidget& window, QWidget* start) {
  QStringList names;
  QWidget* w = start;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && w != &window)
      names << w->objectName();
    w = w->nextInFocusChain();
  } while (w != start && names.size() < 50);
  return names;
}

// The expected order is the table's, not the order on screen: PushButton2, at the bottom, comes
// before PushButton7 at the top.
TEST_F(MainLayout, TabOrderFollowsTheTableAndWrapsToTheList) {
  EXPECT_EQ(TabWalk(window, built.Widget("ListView1")),
            QStringList({"ListView1", "PushButton1", "PushButton3", "PushButton2", "PushButton7",
                         "PushButton4", "PushButton5", "Text1", "PushButton6"}));
  EXPECT_EQ(built.Widget("ProgressBar1")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(built.Widget("Frame1")->focusPolicy(), Qt::NoFocus);

  // Tab keys are only handled in an active window, so the window is shown and awaited first; then
  // Tab from the last control must wrap to the list.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  built.Widget("PushButton6")->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(built.Widget("PushButton6")->hasFocus());
  QTest::keyClick(built.Widget("PushButton6"), Qt::Key_Tab);
  EXPECT_TRUE(built.Widget("ListView1")->hasFocus());
  QTest::keyClick(built.Widget("ListView1"), Qt::Key_Tab);
  EXPECT_TRUE(built.Widget("PushButton1")->hasFocus());  // the progress bar is passed over
}

class SplashLayout : public ::testing::Test {
 protected:
  // Same fixture as the main window's, built from the splash table instead.
  void SetUp() override { built = BuildWindow(SplashWindowLayout(), window); }
  QWidget window;
  BuiltWindow built;
};

// The window type is compared on its own, with the hint bits masked off, and must be a splash
// screen; the frameless hint leaves it without a title bar or close box.
TEST_F(SplashLayout, BorderlessWhiteWindowWithoutTaskBarButton) {
  EXPECT_EQ(window.objectName(), "Splash");
  EXPECT_EQ(window.windowTitle(), "Form2");
  EXPECT_EQ(window.size(), QSize(304, 202));
  Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::SplashScreen);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(255, 255, 255));
}

// Image1 does not fill its background, so the lines drawn behind it show through wherever the
// picture leaves gaps.
TEST_F(SplashLayout, StoredPlacesOfCheckBoxAndImage) {
  auto* check = built.Get<QCheckBox>("Check1");
  EXPECT_EQ(check->geometry(), QRect(8, 80, 281, 25));
  EXPECT_EQ(check->text(), "Hide this at next startup");
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(check->font().pointSizeF(), 9.0);
  EXPECT_EQ(check->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_TRUE(check->autoFillBackground());
  auto* image = built.Get<QLabel>("Image1");
  EXPECT_EQ(image->geometry(), QRect(8, 16, 81, 57));
  EXPECT_FALSE(image->autoFillBackground());  // lines show where the picture does not
  EXPECT_EQ(image->frameShape(), QFrame::NoFrame);
  auto* line = built.Get<LineControl>("Line2");
  EXPECT_EQ(line->from(), QPoint(0, 0));
  EXPECT_EQ(line->to(), QPoint(667, 0));
}

// Qt stacks a widget's children in creation order, later ones on top, so this order puts the lines
// under the picture and the picture under the check box; unnamed children are left out.
TEST_F(SplashLayout, LinesBehindPictureBehindCheckBox) {
  QStringList order;
  for (QObject* child : window.children())
    if (!child->objectName().isEmpty()) order << child->objectName();
  EXPECT_EQ(order, QStringList({"Line1", "Line2", "Line3", "Line4", "Image1", "Check1"}));
}

}  // namespace
}  // namespace pelloran
