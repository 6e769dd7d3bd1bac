#pragma once

// A clock the test moves, and an event loop that moves it, for the waits of the splash
// window and the start-up.
#include "os/events.h"
#include "splash/splash.h"

#include <functional>

namespace pelloran::testing {

// A clock that moves only when told.
class ManualClock : public Clock {
 public:
  double Seconds() override { return now; }
  double now = 1000.0;
};

// Each round of event handling moves the clock on by a step and lets the test look at
// the windows in the middle of a wait; naps are only counted.
class SteppingPump : public EventPump {
 public:
  explicit SteppingPump(ManualClock& clock, double step = 0.25) : clock_(clock), step_(step) {}
  void ProcessEvents() override {
    ++rounds;
    if (onRound) onRound();
    clock_.now += step_;
  }
  void WaitForEvents(int) override { ++naps; }
  int rounds = 0;
  int naps = 0;
  std::function<void()> onRound;

 private:
  ManualClock& clock_;
  double step_;
};

}  // namespace pelloran::testing
