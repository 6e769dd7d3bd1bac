#include "ui/layout.h"

namespace pelloran {

QFont FontFor(FontId id) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Bold);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setPointSizeF(id == FontId::B ? 11.25 : 9.0);
  // Stems fitted to the pixel grid across as well as down (GDI's full hinting) come out
  // one pixel wide for bold and regular alike at 9 pt (12 pixels), so bold type would
  // look regular; fitted only down, bold stays bold. On Windows this also takes the
  // text to DirectWrite, which honours it.
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

const ControlRow* WindowTable::Find(const QString& controlName) const {
  for (const ControlRow& control : controls)
    if (control.name == controlName) return &control;
  return nullptr;
}

namespace {

using K = ControlKind;
using F = FontId;
constexpr int kNone = kNoTwips;

const QString kListTooltip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move bar to right and out of "
    "window to reveal full names.");

}  // namespace

const WindowTable& MainWindowLayout() {
  static const WindowTable table{
      QStringLiteral("Form1"),
      QStringLiteral("Form1"),
      BorderStyle::FixedSingle,
      /*closeBox=*/true,
      /*minimizeBox=*/true,
      /*maximizeBox=*/false,
      /*showInTaskbar=*/true,
      8040,
      5535,
      F::A,
      QColor(255, 255, 255),
      {
          // clang-format off
          // control         kind                parent    caption                                  left  top   width height tab     font  other
          {"PushButton7",    K::PushButton,      "",       "Help",                                  120,  120,  7800, 405,   5,      F::B, {}},
          {"ListView1",      K::ListView,        "",       "",                                      120,  630,  7800, 1815,  0,      F::A, {kListTooltip}},
          {"PushButton1",    K::PushButton,      "",       "Add TIFF File(s)",                      120,  2550, 3840, 405,   2,      F::B, {}},
          {"PushButton3",    K::PushButton,      "",       "Add All TIFF File(s) In Folder",        4080, 2550, 3840, 405,   3,      F::B, {}},
          {"PushButton4",    K::PushButton,      "",       "Clear List",                            120,  3060, 3840, 405,   6,      F::B, {}},
          {"PushButton5",    K::PushButton,      "",       "Load Sample/Example Files",             4080, 3060, 3840, 405,   7,      F::B, {}},
          {"Frame1",         K::Frame,           "",       "Save Results To This Folder",           120,  3540, 7800, 810,   8,      F::A, {{}, true}},
          {"Text1",          K::TextBox,         "Frame1", "",                                      240,  300,  6495, 345,   9,      F::A, {}},
          {"PushButton6",    K::PushButton,      "Frame1", "...",                                   6840, 300,  720,  345,   10,     F::B, {}},
          {"PushButton2",    K::PushButton,      "",       "Start Converting",                      120,  4455, 7800, 405,   4,      F::B, {}},
          {"ProgressBar1",   K::ProgressBar,     "",       "",                                      120,  4995, 7800, 405,   1,      F::None, {{}, false, 0, 100, 0}},
          {"CommonDialog1",  K::FileOpenDialog,  "",       "",                                      kNone, kNone, kNone, kNone, kNoTab, F::None, {}},
          {"SkinFramework1", K::SkinComponent,   "",       "",                                      kNone, kNone, kNone, kNone, kNoTab, F::None, {}},
          // clang-format on
      },
      {},
  };
  return table;
}

const WindowTable& SplashWindowLayout() {
  static const WindowTable table{
      QStringLiteral("Splash"),
      QStringLiteral("Form2"),
      BorderStyle::None,
      /*closeBox=*/false,
      /*minimizeBox=*/false,
      /*maximizeBox=*/false,
      /*showInTaskbar=*/false,
      4560,
      3030,
      F::A,
      QColor(255, 255, 255),
      {
          // clang-format off
          // A line runs from (left, top) to (left + width, top + height); the splash window
          // moves its end points when it shows a picture.
          // control   kind          parent caption                       left top   width height tab     font     other
          {"Check1",   K::CheckBox,  "",    "Hide this at next startup",  120, 1200, 4215, 375,   0,      F::A,    {{}, true}},
          {"Image1",   K::Image,     "",    "",                           120, 240,  1215, 855,   kNoTab, F::None, {}},
          {"Line1",    K::Line,      "",    "",                           0,   0,    0,    10000, kNoTab, F::None, {}},
          {"Line2",    K::Line,      "",    "",                           0,   0,    10000, 0,    kNoTab, F::None, {}},
          {"Line3",    K::Line,      "",    "",                           0,   0,    0,    10000, kNoTab, F::None, {}},
          {"Line4",    K::Line,      "",    "",                           0,   0,    10000, 0,    kNoTab, F::None, {}},
          // clang-format on
      },
      {"Line1", "Line2", "Line3", "Line4", "Image1", "Check1"},
  };
  return table;
}

}  // namespace pelloran
