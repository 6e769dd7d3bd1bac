#include "splash/splash.h"

#include "os/fs.h"
#include "os/paths.h"
#include "os/widgets/window_helpers.h"
#include "ui/controls.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <chrono>

namespace pelloran {

double SteadyClock::Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PauseFor(double seconds, Clock& clock, EventPump& pump) {
  const double start = clock.Seconds();
  double left = seconds;
  while (left > 0) {
    pump.ProcessEvents();
    left = seconds - (clock.Seconds() - start);
    // Sleep in the event loop rather than spin: any event ends the nap early.
    if (left > 0) pump.WaitForEvents(std::clamp(static_cast<int>(left * 1000), 1, 20));
    left = seconds - (clock.Seconds() - start);
  }
}

SplashGeometry SplashGeometryFor(int pictureWidth, int pictureHeight, int checkHeight) {
  const int w = pictureWidth;
  const int h = pictureHeight + kSplashExtraHeight;
  SplashGeometry g{};
  g.windowWidth = w;
  g.windowHeight = h;
  g.image = QRect(0, 0, w, h);
  g.checkTop = h - checkHeight - kSplashCheckGap;
  g.lines = {QLine(0, 0, 0, kSplashLineLength), QLine(0, 0, kSplashLineLength, 0),
             QLine(w - kSplashEdgeInset, 0, w - kSplashEdgeInset, kSplashLineLength),
             QLine(0, h - kSplashEdgeInset, kSplashLineLength, h - kSplashEdgeInset)};
  return g;
}

Splash::Splash(SplashContext context) : QWidget(nullptr), c_(std::move(context)) {
  controls_ = BuildWindow(SplashWindowLayout(), *this);
  auto* check = controls_.Get<QCheckBox>(QStringLiteral("Check1"));
  check->setChecked(false);
  connect(check, &QCheckBox::clicked, this, [this] { onDontShowAgainClicked(); });
}

void Splash::onDontShowAgainClicked() {
  int state = controls_.Get<QCheckBox>(QStringLiteral("Check1"))->isChecked() ? 1 : 0;
  c_.settings.SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"),
                          QString::number(state));
}

QString Splash::PicturePath() const {
  const QString folder = JoinPath(c_.programFolder, QStringLiteral("Splash"));
  FileList names = ListFolderFiles(folder, QStringLiteral("*.*"));
  // The listing of the splash folder sees plain files only: hidden ones (and, on Windows,
  // system ones) are passed over.
  for (int i = 1; i <= names.UpperBound(); ++i) {
    const QString path = JoinPath(folder, names[i]);
    if (PlainFileExists(path)) return path;
  }
  return QString();
}

namespace {

// "ShowAgain" as a number; a text that is no number counts as 0.
double ShowAgainNumber(const QString& text) {
  bool ok = false;
  double value = text.trimmed().toDouble(&ok);
  return ok ? value : 0;
}

QPoint Pixels(QPoint twips) {
  return QPoint(TwipsToPixels(twips.x()), TwipsToPixels(twips.y()));
}

}  // namespace

void Splash::ShowIfWanted() {
  // 1. Hidden for good once the box was ticked.
  QString showAgain =
      c_.settings.GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), "0");
  if (ShowAgainNumber(showAgain) != 0) return;

  // 2., 3. The first plain file of the splash folder, if any.
  QString path = PicturePath();
  if (path.isEmpty() || !FileExists(path)) return;

  // 4.
  setWindowTitle(QStringLiteral("Pelloran"));

  // 5. The picture at its natural size; a file that is no readable picture means no
  // splash, as if the folder were empty.
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) return;
  auto* image = controls_.Get<QLabel>(QStringLiteral("Image1"));
  image->move(0, 0);
  image->setPixmap(QPixmap::fromImage(picture));
  const int w = PixelsToTwips(picture.width());
  const int q = PixelsToTwips(picture.height());

  // 6.-9. The window around the picture, the check box in the strip below it, and the
  // four frame lines.
  auto* check = controls_.Get<QCheckBox>(QStringLiteral("Check1"));
  const ControlRow& checkSpec = *SplashWindowLayout().Find(QStringLiteral("Check1"));
  SplashGeometry g = SplashGeometryFor(w, q, checkSpec.height);
  image->setGeometry(TwipsRect(g.image.x(), g.image.y(), g.image.width(), g.image.height()));
  resize(TwipsToPixels(g.windowWidth), TwipsToPixels(g.windowHeight));
  check->setGeometry(TwipsRect(checkSpec.left, g.checkTop, checkSpec.width, checkSpec.height));
  for (int i = 0; i < 4; ++i) {
    auto* line = controls_.Get<LineControl>(QStringLiteral("Line%1").arg(i + 1));
    line->SetEnds(Pixels(g.lines[static_cast<size_t>(i)].p1()),
                  Pixels(g.lines[static_cast<size_t>(i)].p2()));
  }

  // 10.-13.
  show();
  CenterWindow(*this);
  Pause(kSplashStaySeconds);
  hide();
}

}  // namespace pelloran
