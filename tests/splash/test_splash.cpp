// The splash window: its geometry, its stay, its check box and when it is skipped.
#include "splash/splash.h"
#include "support/clock_fakes.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"
#include "ui/controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using namespace pelloran::testing;

TEST(SplashGeometry, PictureOf4000By3000Twips) {
  SplashGeometry g = SplashGeometryFor(4000, 3000, 375);
  EXPECT_EQ(g.windowWidth, 4000);
  EXPECT_EQ(g.windowHeight, 3300);
  EXPECT_EQ(g.image, QRect(0, 0, 4000, 3300));
  EXPECT_EQ(g.checkTop, 2905);
  EXPECT_EQ(g.lines[0], QLine(0, 0, 0, 10000));
  EXPECT_EQ(g.lines[1], QLine(0, 0, 10000, 0));
  EXPECT_EQ(g.lines[2], QLine(3990, 0, 3990, 10000));
  EXPECT_EQ(g.lines[3], QLine(0, 3290, 10000, 3290));
}

TEST(SplashGeometry, PictureLargerThanTheLinesReach) {
  SplashGeometry g = SplashGeometryFor(12000, 11000, 375);
  EXPECT_EQ(g.windowHeight, 11300);
  EXPECT_EQ(g.lines[1].p2().x(), 10000);  // the top line stops short of the right edge
  EXPECT_EQ(g.lines[2], QLine(11990, 0, 11990, 10000));
  EXPECT_EQ(g.lines[3], QLine(0, 11290, 10000, 11290));
}

TEST(Pause, HandsEventsOnUntilTheTimeIsUp) {
  ManualClock clock;
  SteppingPump pump(clock, 0.5);
  PauseFor(4, clock, pump);
  EXPECT_GE(clock.now - 1000.0, 4.0);
  EXPECT_EQ(pump.rounds, 8);  // 4 s in steps of 0.5 s, one round per step

  ManualClock late;
  late.now = 86399.0;  // a second before midnight: the clock does not wrap
  SteppingPump latePump(late, 1.0);
  PauseFor(4, late, latePump);
  EXPECT_EQ(latePump.rounds, 4);
}

TEST(Pause, NothingAtAllForZeroOrLess) {
  ManualClock clock;
  SteppingPump pump(clock);
  PauseFor(0, clock, pump);
  PauseFor(-2, clock, pump);
  EXPECT_EQ(pump.rounds, 0);
  EXPECT_EQ(pump.naps, 0);
}

class SplashShowTest : public ::testing::Test {
 protected:
  SplashShowTest() : pump(clock) {}
  std::unique_ptr<Splash> Make() {
    return std::make_unique<Splash>(SplashContext{settings, pump, clock, program.path()});
  }
  FakeSettings settings;
  ManualClock clock;
  SteppingPump pump;
  TempDir program;
};

TEST_F(SplashShowTest, ShowsTheFirstPlainFileForFourSecondsThenHides) {
  program.write("Splash/B.png", PngPicture(50, 50));
  program.write("Splash/a.png", PngPicture(200, 150));  // first in listing order
  program.write("Splash/.0hidden.png", PngPicture(10, 10));
  program.mkdir("Splash/0folder");
  auto splash = Make();
  EXPECT_TRUE(splash->PicturePath().endsWith("/Splash/a.png"));

  bool sawVisible = false;
  QSize sizeDuringStay;
  pump.onRound = [&] {
    sawVisible = sawVisible || splash->isVisible();
    sizeDuringStay = splash->size();
  };
  splash->ShowIfWanted();
  EXPECT_TRUE(sawVisible);
  EXPECT_FALSE(splash->isVisible());
  EXPECT_GE(clock.now - 1000.0, 4.0);
  EXPECT_EQ(splash->windowTitle(), "Pelloran");

  // 200 x 150 px = 3000 x 2250 twips; the window is 300 twips (20 px) taller.
  EXPECT_EQ(sizeDuringStay, QSize(200, 170));
  const BuiltWindow& c = splash->controls();
  auto* image = c.Get<QLabel>("Image1");
  EXPECT_EQ(image->geometry(), QRect(0, 0, 200, 170));
  EXPECT_EQ(image->pixmap().size(), QSize(200, 150));
  // Check box top: 2550 - 375 - 20 = 2155 twips = 143.67 px.
  EXPECT_EQ(c.Widget("Check1")->geometry(), QRect(8, 144, 281, 25));
  EXPECT_EQ(c.Get<LineControl>("Line3")->from(), QPoint(199, 0));  // 2990 twips
  EXPECT_EQ(c.Get<LineControl>("Line3")->to(), QPoint(199, 667));
  EXPECT_EQ(c.Get<LineControl>("Line4")->from(), QPoint(0, 169));  // 2540 twips
  EXPECT_EQ(c.Get<LineControl>("Line1")->to(), QPoint(0, 667));
  EXPECT_TRUE(settings.writes.isEmpty());
}

// The check box is painted on white, as the window around it, in the program's style and
// whatever the palette says: what counts is what ends up on the screen.
TEST_F(SplashShowTest, TheCheckBoxIsPaintedWhite) {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  program.write("Splash/pic.png", PngPicture(320, 200));
  auto splash = Make();
  QImage painted;
  pump.onRound = [&] {
    if (painted.isNull()) painted = splash->controls().Widget("Check1")->grab().toImage();
  };
  splash->ShowIfWanted();
  ASSERT_FALSE(painted.isNull());
  // Right of the caption, and along the top and bottom edges, nothing but the background.
  const int w = painted.width(), h = painted.height();
  QList<QPoint> background;
  for (int x = 0; x < w; ++x) background << QPoint(x, 0) << QPoint(x, h - 1);
  for (int x = w - w / 4; x < w; ++x)
    for (int y = 0; y < h; ++y) background << QPoint(x, y);
  int notWhite = 0;
  QColor seen;
  for (const QPoint& p : background) {
    if (painted.pixelColor(p) != QColor(Qt::white)) ++notWhite, seen = painted.pixelColor(p);
  }
  EXPECT_EQ(notWhite, 0) << "of " << background.size() << " background pixels, e.g. "
                         << seen.name().toStdString();
}

TEST_F(SplashShowTest, TickingTheBoxDuringTheStayStoresEachState) {
  program.write("Splash/pic.png", PngPicture(300, 200));
  auto splash = Make();
  auto* check = splash->controls().Get<QCheckBox>("Check1");
  int round = 0;
  pump.onRound = [&] {
    if (++round == 2) check->click();
    if (round == 4) check->click();
    if (round == 5) check->click();
  };
  splash->ShowIfWanted();
  EXPECT_EQ(settings.writes,
            QStringList({"Quillmere/Pelloran/ShowAgain=1", "Quillmere/Pelloran/ShowAgain=0",
                         "Quillmere/Pelloran/ShowAgain=1"}));
  EXPECT_EQ(settings.Stored("ShowAgain"), "1");
}

TEST_F(SplashShowTest, ShowAgainOneSkipsItAtOnce) {
  program.write("Splash/pic.png", PngPicture(300, 200));
  settings.SaveSetting(kSettingsApp, kSettingsSection, "ShowAgain", "1");
  auto splash = Make();
  bool shown = false;
  pump.onRound = [&] { shown = shown || splash->isVisible(); };
  splash->ShowIfWanted();
  EXPECT_EQ(pump.rounds, 0);
  EXPECT_FALSE(shown);
  EXPECT_EQ(clock.now, 1000.0);
}

TEST_F(SplashShowTest, ShowAgainZeroOrNotANumberShowsIt) {
  program.write("Splash/pic.png", PngPicture(30, 20));
  for (QString value : {"0", "abc"}) {
    settings.SaveSetting(kSettingsApp, kSettingsSection, "ShowAgain", value);
    auto splash = Make();
    pump.rounds = 0;
    splash->ShowIfWanted();
    EXPECT_GT(pump.rounds, 0) << value.toStdString();
  }
}

TEST_F(SplashShowTest, NothingToShowWithoutAReadablePicture) {
  auto splash = Make();
  splash->ShowIfWanted();  // no splash folder
  program.mkdir("Splash");
  splash->ShowIfWanted();  // an empty one
  program.write("Splash/.hidden.png", PngPicture(10, 10));
  program.mkdir("Splash/folder.png");
  splash->ShowIfWanted();  // only a hidden file and a folder
  EXPECT_EQ(splash->PicturePath(), "");
  program.write("Splash/a.txt", "not a picture");
  program.write("Splash/b.png", PngPicture(10, 10));
  splash->ShowIfWanted();  // the first file is no picture: skipped, not the next one
  EXPECT_EQ(pump.rounds, 0);
  EXPECT_FALSE(splash->isVisible());
}

}  // namespace
}  // namespace pelloran
