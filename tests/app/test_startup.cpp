// Start-up of the main window, the output folder with its settings value, Help and closing.
#include "app/home_page.h"
#include "os/paths.h"
#include "tests/app/main_window_fixture.h"
#include "ui/app_icon.h"
#include "ui/controls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <set>

namespace pelloran {
namespace {

using namespace pelloran::testing;

// With no stored Text1, Load puts the desktop path, ending in exactly one separator, into the
// field and writes it once under the program's key. The home-page draw is used once and, being 1,
// opens nothing.
TEST_F(MainWindowTest, FirstStartShowsTheDesktopWithOneSeparatorAndStoresIt) {
  auto form = Make();
  form->Load();
  const QString desktop = DesktopFolderPath();
  ASSERT_TRUE(desktop.endsWith('/'));
  EXPECT_FALSE(desktop.endsWith("//"));
  EXPECT_EQ(form->outputFolderEdit()->text(), desktop);
  EXPECT_EQ(settings.Stored("Text1"), desktop);
  EXPECT_EQ(settings.writes, QStringList({"Quillmere/Pelloran/Text1=" + desktop}));

  EXPECT_EQ(form->windowTitle(), "Pelloran");
  EXPECT_EQ(form->sourceListView()->columnCount(), 1);
  EXPECT_EQ(form->sourceListView()->headerItem()->text(0), "TIFF File(s)");
  EXPECT_EQ(form->sourceListView()->columnWidth(0), 467);
  EXPECT_EQ(draws, 1);
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_FALSE(form->customPointer().has_value());
  EXPECT_TRUE(boxes.shown.empty());
}

// Everything the user reads on the loaded window, written out here.
TEST_F(MainWindowTest, TheLoadedWindowReadsAsTheUserKnowsIt) {
  // A stored output folder is shown as it is on the loaded window.
  settings.SaveSetting(kSettingsApp, kSettingsSection, "Text1", "/srv/out/");
  auto form = Make();
  form->Load();
  EXPECT_EQ(form->windowTitle(), "Pelloran");
  const std::pair<const char*, const char*> buttons[] = {
      {"PushButton7", "Help"},
      {"PushButton1", "Add TIFF File(s)"},
      {"PushButton3", "Add All TIFF File(s) In Folder"},
      {"PushButton4", "Clear List"},
      {"PushButton5", "Load Sample/Example Files"},
      {"PushButton6", "..."},
      {"PushButton2", "Start Converting"},
  };
  // Each caption is looked up by control name. The totals below then make sure there are exactly
  // seven buttons and one frame.
  for (const auto& [name, caption] : buttons) {
    auto* button = qobject_cast<QAbstractButton*>(form->controls().Widget(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), caption) << name;
  }
  EXPECT_EQ(form->findChildren<QAbstractButton*>().size(), 7);
  auto* frame = qobject_cast<QGroupBox*>(form->controls().Widget("Frame1"));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->title(), "Save Results To This Folder");
  EXPECT_EQ(form->findChildren<QGroupBox*>().size(), 1);
  EXPECT_EQ(form->sourceListView()->headerItem()->text(0), "TIFF File(s)");
  EXPECT_EQ(form->sourceListView()->toolTip(),
            "Drag and drop files here. Double-click item to remove it. Move bar to right and "
            "out of window to reveal full names.");
  EXPECT_EQ(form->outputFolderEdit()->text(), "/srv/out/");
}

// A stored empty value is not replaced by the desktop, and a stored path without a trailing
// separator does not get one.
TEST_F(MainWindowTest, StoredValuesComeBackUnchangedEvenEmpty) {
  settings.SaveSetting(kSettingsApp, kSettingsSection, "Text1", "");
  auto form = Make();
  form->Load();
  EXPECT_EQ(form->outputFolderEdit()->text(), "");
  EXPECT_EQ(settings.Stored("Text1"), "");

  settings.SaveSetting(kSettingsApp, kSettingsSection, "Text1", "/srv/out");
  auto second = Make();
  second->Load();
  EXPECT_EQ(second->outputFolderEdit()->text(), "/srv/out");  // no separator added
}

// Every edit writes the whole current text at once, one write per keystroke. Backspace and Delete
// are stored as well, down to the empty text.
TEST_F(MainWindowTest, TypingStoresEveryIntermediateText) {
  settings.SaveSetting(kSettingsApp, kSettingsSection, "Text1", "");
  auto form = Make();
  form->Load();
  settings.writes.clear();
  QTest::keyClicks(form->outputFolderEdit(), "/ab");
  EXPECT_EQ(settings.writes,
            QStringList({"Quillmere/Pelloran/Text1=/", "Quillmere/Pelloran/Text1=/a",
                         "Quillmere/Pelloran/Text1=/ab"}));
  QTest::keyClick(form->outputFolderEdit(), Qt::Key_Backspace);
  EXPECT_EQ(settings.Stored("Text1"), "/a");
  form->outputFolderEdit()->selectAll();
  QTest::keyClick(form->outputFolderEdit(), Qt::Key_Delete);
  EXPECT_EQ(settings.Stored("Text1"), "");
}

// Folder answers are used in order. A chosen folder gets a trailing separator, but "/" stays as it
// is. When no answer is left the dialog counts as cancelled: the text stays, nothing is written
// and no box appears.
TEST_F(MainWindowTest, BrowseAddsTheSeparatorExceptForTheRoot) {
  auto form = Make();
  form->Load();
  dialogs.folderAnswers = {"/home/me/out", "/"};
  form->onBrowseOutputFolder();
  EXPECT_EQ(form->outputFolderEdit()->text(), "/home/me/out/");
  EXPECT_EQ(settings.Stored("Text1"), "/home/me/out/");
  ASSERT_EQ(dialogs.browses.size(), 1u);
  EXPECT_EQ(dialogs.browses[0].prompt, "Please select folder:");

  form->onBrowseOutputFolder();
  EXPECT_EQ(form->outputFolderEdit()->text(), "/");
  EXPECT_EQ(settings.Stored("Text1"), "/");

  settings.writes.clear();
  form->onBrowseOutputFolder();  // no answer left: cancelled
  EXPECT_EQ(form->outputFolderEdit()->text(), "/");
  EXPECT_TRUE(settings.writes.isEmpty());
  EXPECT_TRUE(boxes.shown.empty());
}

// A failure gives one box: the error text, CRLF, the handler name with its step number, two CRs,
// then a support request, under "Application Error" with style 48. A failing settings write is
// reported with step 106 for "/data" and step 108 for "/", so the root and non-root answers set
// the text in different steps.
TEST_F(MainWindowTest, BrowseFailuresAreReportedWithTheirStep) {
  auto form = Make();
  form->Load();
  const QString before = form->outputFolderEdit()->text();
  dialogs.folderFailure = "File not found";
  form->onBrowseOutputFolder();  // step 100 fails; the empty result ends the handler
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "File not found\r\nin Vexamoor11/7/2013.Form1.PushButton6_Click at line 100\r\r"
            "Please email screenshot of this message to support@quillmere.example");
  EXPECT_EQ(boxes.shown[0].title, "Application Error");
  EXPECT_EQ(boxes.shown[0].style, 48);
  EXPECT_EQ(form->outputFolderEdit()->text(), before);

  // A failing settings write while the text is set counts as a failure of that step.
  dialogs.folderFailure.clear();
  dialogs.folderAnswers = {"/data", "/"};
  settings.failure = "Permission denied";
  form->onBrowseOutputFolder();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(boxes.shown[1].text.startsWith("Permission denied\r\n"));
  EXPECT_TRUE(boxes.shown[1].text.contains("PushButton6_Click at line 106\r\r"));
  form->onBrowseOutputFolder();
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_TRUE(boxes.shown[2].text.contains("PushButton6_Click at line 108\r\r"));
}

// Help shows one fixed message with style 0 under the program's title.
TEST_F(MainWindowTest, HelpShowsItsOneMessage) {
  auto form = Make();
  form->onHelp();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "Make sure TIFF files are TIFF files and, for example, not JPG files with a TIFF "
            "file extension.");
  EXPECT_EQ(boxes.shown[0].style, 0);
  EXPECT_EQ(boxes.shown[0].title, "Pelloran");
}

// The buttons are wired when the window is built, before Load: PushButton7 shows Help and
// PushButton6 browses and adds the separator.
TEST_F(MainWindowTest, ButtonsReachTheirHandlers) {
  auto form = Make();
  form->show();
  QTest::mouseClick(form->controls().Widget("PushButton7"), Qt::LeftButton);
  EXPECT_EQ(boxes.Texts().size(), 1);
  dialogs.folderAnswers = {"/tmp"};
  QTest::mouseClick(form->controls().Widget("PushButton6"), Qt::LeftButton);
  EXPECT_EQ(form->outputFolderEdit()->text(), "/tmp/");
  form->hide();
}

// onRound runs on each event round while the splash waits out its stay, and the clock moves with
// those rounds, so no real time passes. During the splash the title is already set, but the column
// heading and the output folder are still empty; after Load the splash is hidden and the heading
// is filled in.
TEST_F(MainWindowTest, TheSplashComesBeforeTheColumnAndTheOutputFolder) {
  program.write("Splash/s.png", PngPicture(120, 90));
  auto form = Make();
  QString titleDuringSplash, headingDuringSplash, textDuringSplash;
  bool splashSeen = false;
  pump.onRound = [&] {
    if (!form->splash() || !form->splash()->isVisible()) return;
    splashSeen = true;
    titleDuringSplash = form->windowTitle();
    headingDuringSplash = form->sourceListView()->headerItem()->text(0);
    textDuringSplash = form->outputFolderEdit()->text();
  };
  form->Load();
  EXPECT_TRUE(splashSeen);
  EXPECT_EQ(titleDuringSplash, "Pelloran");
  EXPECT_EQ(headingDuringSplash, "");
  EXPECT_EQ(textDuringSplash, "");
  EXPECT_FALSE(form->splash()->isVisible());
  EXPECT_EQ(form->sourceListView()->headerItem()->text(0), "TIFF File(s)");
}

// Closing a shown window calls the end callback exactly once.
TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgram) {
  auto form = Make();
  form->show();
  EXPECT_EQ(ends, 0);
  form->close();
  EXPECT_EQ(ends, 1);
}

// Of the draws 1 to 100, only 7 opens the page. It does so through one shell "open" call with the
// address in double quotes, shown minimised.
TEST(HomePage, OpensForExactlyOneDrawOfAHundred) {
  FakeShell shell;
  std::vector<int> opened;
  for (int draw = 1; draw <= 100; ++draw)
    if (MaybeOpenHomePage(draw, shell, 0)) opened.push_back(draw);
  EXPECT_EQ(opened, std::vector<int>({7}));
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_EQ(shell.calls[0].verb, "open");
  EXPECT_EQ(shell.calls[0].file, "\"https://www.quillmere.example/pelloran\"");
  EXPECT_EQ(shell.calls[0].show, kShowMinimized);
}

TEST(HomePage, DrawsSpanOneToAHundred) {
  EXPECT_EQ(DrawFromUniform(0.0), 1);
  EXPECT_EQ(DrawFromUniform(0.0699), 7);
  EXPECT_EQ(DrawFromUniform(0.07), 8);
  EXPECT_EQ(DrawFromUniform(0.99999), 100);
  auto draw = TimeSeededDraw();
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    int n = draw();
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 100);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// The window only passes its draw on: 7 opens the page once, and 8 adds no shell call.
TEST_F(MainWindowTest, StartUpOpensTheHomePageOnlyForDrawSeven) {
  auto lucky = Make(7);
  lucky->Load();
  ASSERT_EQ(shell.calls.size(), 1u);
  EXPECT_TRUE(shell.calls[0].file.contains("quillmere.example"));
  auto plain = Make(8);
  plain->Load();
  EXPECT_EQ(shell.calls.size(), 1u);
}

// The 32-pixel image is 24-bit with no alpha, while the 48, 128 and 256 sizes are 32-bit with
// alpha. Sampling every second pixel must find more than eight colours in each, and the icon
// itself offers all four sizes.
TEST(AppIcon, FourSizesAt24And32Bits) {
  std::vector<QImage> images = ApplicationIconImages();
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0].size(), QSize(32, 32));
  EXPECT_EQ(images[0].depth(), 24);
  EXPECT_FALSE(images[0].hasAlphaChannel());
  int i = 1;
  for (int size : {48, 128, 256}) {
    EXPECT_EQ(images[static_cast<size_t>(i)].size(), QSize(size, size));
    EXPECT_EQ(images[static_cast<size_t>(i)].depth(), 32);
    EXPECT_TRUE(images[static_cast<size_t>(i)].hasAlphaChannel());
    ++i;
  }
  // Not blank: the page and the photograph show at every size.
  for (const QImage& image : images) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
  }
  QList<QSize> sizes = ApplicationIcon().availableSizes();
  EXPECT_EQ(sizes.size(), 4);
  EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

}  // namespace
}  // namespace pelloran
