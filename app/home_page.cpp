/*
 * Draws a number from 1 to 100 and, when it equals kHomePageDraw, asks the shell to open the home
 * page. The draw source is seeded from the time of day.
 */
#include "app/home_page.h"

#include <QTime>

#include <memory>
#include <random>

namespace pelloran {

int DrawFromUniform(double uniform) {
  // Maps [0, 1) onto 1 to 100: 0.0 gives 1, 0.069 gives 7 and 0.999 gives 100.
  return static_cast<int>(uniform * 100) + 1;
}

std::function<int()> TimeSeededDraw() {
  // The shared engine lets every call of the returned function advance one sequence.
  auto engine = std::make_shared<std::mt19937>(
      static_cast<std::mt19937::result_type>(QTime::currentTime().msecsSinceStartOfDay()));
  return [engine] {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    return DrawFromUniform(uniform(*engine));
  };
}

bool MaybeOpenHomePage(int draw, ShellService& shell, quintptr owner) {
  if (draw != kHomePageDraw) return false;
  // The desktop's opener stands in for "explorer" with the quoted address.
  shell.Execute(owner, QStringLiteral("open"), QLatin1Char('"') + kHomePageAddress + u'"',
                QString(), QString(), kShowMinimized);
  return true;
}

}  // namespace pelloran
