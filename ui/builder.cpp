/*
 * Turns a WindowTable into a live window. BuildWindow sets the window's title, flags, size, font
 * and background, then walks the control rows in table order. Each row is made by MakeControl
 * under its named parent and stored in a BuiltWindow by name. Once all widgets exist, they are
 * chained into tab order and raised in drawing order. Places and sizes come in twips and are
 * turned into pixels. A parent must come before its children in the table.
 */
#include "ui/builder.h"

#include "ui/controls.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace pelloran {
namespace {

// The colour behind a control. Buttons (a check box is one) fill their background from
// the button colour unless told otherwise, so the control is told to use the window's.
void SetBackground(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  // The palette colour is painted only if the widget draws its background with the Window role and
  // fills it itself.
  widget.setBackgroundRole(QPalette::Window);
  widget.setAutoFillBackground(true);
}

// Returns null for rows that have no widget, a file dialog or a skin component. The caller then
// skips them, so those names are absent from BuiltWindow.
QWidget* MakeControl(const ControlRow& control, QWidget* parent, const QColor& windowColour) {
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(control.caption, parent);
      // Neither flag is set, so no button becomes the default one that Return presses.
      button->setAutoDefault(false);
      button->setDefault(false);
      QPalette palette = button->palette();
      // The button face takes the window's background colour rather than the style's button
      // colour.
      palette.setColor(QPalette::Button, windowColour);
      button->setPalette(palette);
      widget = button;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      // Range and value come from the row's extras; the main window's bar runs from 0 to 100 and
      // starts at 0.
      bar->setRange(control.extras.rangeMin, control.extras.rangeMax);
      bar->setValue(control.extras.value);
      bar->setTextVisible(false);
      bar->setFocusPolicy(Qt::NoFocus);
      widget = bar;
      break;
    }
    case ControlKind::ListView:
      widget = new ListViewControl(parent);
      break;
    case ControlKind::Frame:
      widget = new QGroupBox(control.caption, parent);
      widget->setFocusPolicy(Qt::NoFocus);
      // A thin etched frame with its caption set into the top edge.
      widget->setStyleSheet(QStringLiteral(
          "QGroupBox { border: 1px solid #b9bec5; border-radius: 3px; margin-top: 7px; }"
          "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
          " left: 7px; padding: 0 3px; }"));
      break;
    case ControlKind::TextBox:
      widget = new QLineEdit(control.caption, parent);
      break;
    case ControlKind::CheckBox:
      widget = new QCheckBox(control.caption, parent);
      break;
    case ControlKind::Image: {
      auto* image = new QLabel(parent);
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      image->setFrameShape(QFrame::NoFrame);
      image->setScaledContents(false);
      image->setAutoFillBackground(false);
      widget = image;
      break;
    }
    case ControlKind::Line: {
      auto* line = new LineControl(parent);
      // The far end is the near end plus the width and height, each converted separately; a row of
      // 0, 0, 10000, 0 gives a horizontal line.
      line->SetEnds(QPoint(TwipsToPixels(control.left), TwipsToPixels(control.top)),
                    QPoint(TwipsToPixels(control.left + control.width),
                           TwipsToPixels(control.top + control.height)));
      widget = line;
      break;
    }
    case ControlKind::FileOpenDialog:
    case ControlKind::SkinComponent:
      // These return before naming or placing, since there is no widget.
      return nullptr;
  }
  widget->setObjectName(control.name);
  // A line has already placed itself tightly around its end points in SetEnds. Setting the table
  // rectangle here would replace that box.
  if (control.kind != ControlKind::Line)
    widget->setGeometry(TwipsRect(control.left, control.top, control.width, control.height));
  // With FontId::None the control keeps the font it inherits from the window.
  if (control.font != FontId::None) widget->setFont(FontFor(control.font));
  if (!control.extras.tooltip.isEmpty()) widget->setToolTip(control.extras.tooltip);
  if (control.extras.whiteBackground) SetBackground(*widget, QColor(255, 255, 255));
  return widget;
}

}  // namespace

Qt::WindowFlags WindowFlagsFor(const WindowTable& table) {
  if (table.border == BorderStyle::None) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    // A borderless window without a task-bar button is what splash windows are.
    flags |= table.showInTaskbar ? Qt::Window : Qt::SplashScreen;
    return flags;
  }
  // The customize hint limits the title bar to the hints listed, so only the boxes the table turns
  // on below appear.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::MSWindowsFixedSizeDialogHint;
  if (table.closeBox) flags |= Qt::WindowCloseButtonHint;
  if (table.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (table.maximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

BuiltWindow BuildWindow(const WindowTable& table, QWidget& window) {
  window.setObjectName(table.name);
  window.setWindowTitle(table.storedTitle);
  window.setWindowFlags(WindowFlagsFor(table));
  QSize client(TwipsToPixels(table.clientWidth), TwipsToPixels(table.clientHeight));
  // Only a FixedSingle border pins the size; other borders just set the starting size.
  if (table.border == BorderStyle::FixedSingle)
    window.setFixedSize(client);
  else
    window.resize(client);
  window.setFont(FontFor(table.font));
  SetBackground(window, table.background);

  BuiltWindow built;
  for (const ControlRow& control : table.controls) {
    // An empty parent name means the window itself. A named parent must already have been built,
    // or the lookup gives null and the build stops.
    QWidget* parent = control.parent.isEmpty() ? &window : built.Widget(control.parent);
    if (!parent) throw std::logic_error("parent listed after child: " + control.name.toStdString());
    if (QWidget* widget = MakeControl(control, parent, table.background))
      built.Add(control.name, widget);
  }

  // Keyboard focus order: by tab position; controls that take no focus are passed over
  // by Qt itself.
  std::vector<const ControlRow*> byTab;
  for (const ControlRow& control : table.controls)
    if (control.tab != kNoTab && control.Visible()) byTab.push_back(&control);
  std::sort(byTab.begin(), byTab.end(),
            [](const ControlRow* a, const ControlRow* b) { return a->tab < b->tab; });
  // Each control is placed right after the one before it. In the main window this gives ListView1
  // (tab 0), then ProgressBar1 (1), then PushButton1 (2), and so on.
  for (size_t i = 1; i < byTab.size(); ++i)
    QWidget::setTabOrder(built.Widget(byTab[i - 1]->name), built.Widget(byTab[i]->name));

  // Each raise puts a widget on top, so the last name listed ends up topmost. In the splash window
  // that is Check1, above the image and lines. Names without a widget are passed over.
  for (const QString& name : table.drawingOrder)
    if (QWidget* widget = built.Widget(name)) widget->raise();
  return built;
}

}  // namespace pelloran
