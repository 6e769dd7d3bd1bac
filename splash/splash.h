#pragma once

#include "os/events.h"
#include "os/settings.h"
#include "ui/builder.h"

#include <QLine>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>

namespace pelloran {

// A monotonic clock in seconds: a wait that starts before midnight still ends on time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Seconds() = 0;
};

// The real clock of the machine.
class SteadyClock : public Clock {
 public:
  double Seconds() override;
};

// Returns once the given seconds have passed on the clock, handing pending window events
// on meanwhile. Zero or fewer seconds return at once without handling any event.
void PauseFor(double seconds, Clock& clock, EventPump& pump);

// The splash picture's frame, in twips.
inline constexpr int kSplashExtraHeight = 300;  // below the picture, for the check box
inline constexpr int kSplashCheckGap = 20;      // check box bottom to window bottom
inline constexpr int kSplashEdgeInset = 10;     // right and bottom lines inside the edges
inline constexpr int kSplashLineLength = 10000;
inline constexpr int kSplashStaySeconds = 4;

// Where everything of the splash window goes for a picture of the given size (twips).
struct SplashGeometry {
  int windowWidth;
  int windowHeight;
  QRect image;                 // the picture at the top left, the extra strip included
  int checkTop;                // the check box keeps its left edge and width
  std::array<QLine, 4> lines;  // left, top, right, bottom
};
SplashGeometry SplashGeometryFor(int pictureWidth, int pictureHeight, int checkHeight);

// What the splash window works with.
struct SplashContext {
  SettingsStore& settings;
  EventPump& pump;
  Clock& clock;
  QString programFolder;  // "Splash" lies beside the program
};

// The splash window: the first picture of the splash folder for four seconds, with a
// check box that hides it at later starts.
class Splash : public QWidget {
  Q_OBJECT
 public:
  explicit Splash(SplashContext context);

  // Shows the splash when the settings and the splash folder allow it, waits out its
  // stay and hides it again; returns at once when there is nothing to show.
  void ShowIfWanted();

  // The check box was clicked: its state goes to "ShowAgain" as "0" or "1".
  void onDontShowAgainClicked();

  // The picture the splash would show: the first plain file of the splash folder in
  // listing order, or "" when there is none.
  QString PicturePath() const;

  const BuiltWindow& controls() const { return controls_; }

 private:
  void Pause(double seconds) { PauseFor(seconds, c_.clock, c_.pump); }

  SplashContext c_;
  BuiltWindow controls_;
};

}  // namespace pelloran
