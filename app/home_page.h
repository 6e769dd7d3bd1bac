#pragma once

#include "os/shell.h"

#include <QString>

#include <functional>

namespace pelloran {

// The maker's home page, opened through the desktop in one start out of a hundred.
inline const QString kHomePageAddress = QStringLiteral("https://www.quillmere.example/pelloran");
// The one draw of 1 to 100 that opens it.
inline constexpr int kHomePageDraw = 7;

// A draw of 1 to 100 from a uniform number in [0, 1).
int DrawFromUniform(double uniform);

// A draw source seeded from the time of day, as the program uses at start-up.
std::function<int()> TimeSeededDraw();

// Opens the home page minimized through the desktop's opener when the draw is 7, and
// does not wait for it. Returns true when it asked the desktop to open it.
bool MaybeOpenHomePage(int draw, ShellService& shell, quintptr owner);

}  // namespace pelloran
