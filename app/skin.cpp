#include "app/skin.h"

#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>

namespace pelloran {

void StyleSheetSkin::LoadSkin(const QString& skinFile, const QString&) {
  QFile file(skinFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw Failure(QStringLiteral("Path/File access error: ") + skinFile);
  sheet_ = QString::fromUtf8(file.readAll());
}

void StyleSheetSkin::ApplyWindow(QWidget& window) {
  // A style sheet carries colours and sizes together; the window option decides whether
  // the window's own background is painted by the sheet too.
  window.setAttribute(Qt::WA_StyledBackground, (options_ & kSkinApplyWindows) != 0);
  window.setStyleSheet(sheet_);
}

QColor ButtonFaceColour() {
  return QApplication::style()->standardPalette().color(QPalette::Button);
}

void ApplySkin(QWidget& form, const WindowTable& layout, const BuiltWindow& controls,
               SkinComponent& skin, const QString& programFolder) {
  const QString skinPath = JoinPath(JoinPath(programFolder, kSkinFolder), kSkinFile);
  // Only an ordinary file counts: not a folder, not a hidden file.
  if (!PlainFileExists(skinPath)) return;

  const QColor face = ButtonFaceColour();
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, face);
  form.setPalette(palette);
  for (const ControlRow& control : layout.controls) {
    if (control.kind != ControlKind::Frame && control.kind != ControlKind::CheckBox) continue;
    if (QWidget* widget = controls.Widget(control.name)) {
      QPalette own = widget->palette();
      own.setColor(QPalette::Window, face);
      widget->setPalette(own);
    }
  }

  skin.LoadSkin(skinPath, QString());
  skin.SetApplyOptions(skin.ApplyOptions() | kSkinApplyWindows);
  skin.SetApplyColors(true);
  skin.SetApplyMetrics(true);
  skin.ApplyWindow(form);
}

}  // namespace pelloran
