#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

namespace pelloran {

// The kinds of control the two windows are made of.
enum class ControlKind {
  PushButton,      // a clickable one-line caption
  ProgressBar,     // fills from the left in proportion to its value
  ListView,        // text rows under a header row, report style
  FileOpenDialog,  // invisible: the file-open dialog
  SkinComponent,   // invisible: applies the skin
  Frame,           // a captioned group box holding other controls
  TextBox,         // a single-line editable text field
  CheckBox,        // a two-state box with its caption to the right
  Image,           // a picture at its natural size, no border
  Line,            // a one-pixel solid line between two end points
};

// The two fonts of the windows.
enum class FontId {
  None,  // the control takes its window's font
  A,     // "Arial" 9 pt bold
  B,     // "Arial" 11.25 pt bold
};

QFont FontFor(FontId id);

// A position or size that the layout leaves open (invisible controls).
inline constexpr int kNoTwips = -1;
// A control that has no place in the keyboard focus order.
inline constexpr int kNoTab = -1;

// Settings beyond place, caption and font.
struct ControlExtras {
  QString tooltip;
  bool whiteBackground = false;
  int rangeMin = 0;
  int rangeMax = 0;
  int value = 0;
};

// One row of a window's layout table. Positions and sizes are in twips, measured from
// the top-left corner of the parent's client area.
struct ControlRow {
  QString name;
  ControlKind kind;
  QString parent;  // "" for the window itself
  QString caption;
  int left;
  int top;
  int width;
  int height;
  int tab;
  FontId font;
  ControlExtras extras;

  // Invisible controls take neither space nor focus and get no widget.
  bool Visible() const {
    return kind != ControlKind::FileOpenDialog && kind != ControlKind::SkinComponent;
  }
};

enum class BorderStyle {
  FixedSingle,  // title bar and thin border, not resizable
  None,         // no title bar, no border
};

// A window's own settings and its controls.
struct WindowTable {
  QString name;
  QString storedTitle;
  BorderStyle border;
  bool closeBox;
  bool minimizeBox;
  bool maximizeBox;
  bool showInTaskbar;
  int clientWidth;  // twips
  int clientHeight;
  FontId font;
  QColor background;
  std::vector<ControlRow> controls;
  // Controls drawn from back to front where they overlap; the rest keep table order.
  QStringList drawingOrder;

  const ControlRow* Find(const QString& controlName) const;
};

// The main window "Form1".
const WindowTable& MainWindowLayout();
// The splash window "Splash".
const WindowTable& SplashWindowLayout();

// The main window's list column, added when the window loads.
inline const QString kListColumnHeading = QStringLiteral("TIFF File(s)");
inline constexpr int kListColumnWidthTwips = 7000;

}  // namespace pelloran
