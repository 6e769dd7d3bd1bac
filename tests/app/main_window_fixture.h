#pragma once

#include "app/main_window.h"
#include "support/clock_fakes.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelloran::testing {

// A main window over stand-ins: settings in a temporary file, a temporary program
// folder, a shell that only records, a clock that moves with the event rounds, and a home-page draw
// that never opens the page unless the test asks for it.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : pump(clock) {}
  std::unique_ptr<MainWindow> Make(int draw = 1) {
    return std::make_unique<MainWindow>(MainWindowServices{boxes, dialogs, settings, shell, pump,
                                                           clock, program.path(),
                                                           [this, draw] {
                                                             ++draws;
                                                             return draw;
                                                           },
                                                           [this] { ++ends; }});
  }
  FakeBoxes boxes;
  FakeDialogs dialogs;
  FakeSettings settings;
  FakeShell shell;
  ManualClock clock;
  SteppingPump pump;
  TempDir program;
  int draws = 0;
  int ends = 0;
};

}  // namespace pelloran::testing
