/*
 * Holds the two custom widgets. ListViewControl sets up a QTreeWidget as a one-column,
 * single-selection, read-only list that only accepts drops. It passes key presses, double clicks
 * and drags to std::function members set by its owner; where a member is unset, the event gets no
 * handling, and drags are refused. KeyCodeFor and ShiftStateFor turn Qt's key and modifier values
 * into the numbers the key callback receives. LineControl sizes itself to the box between its two
 * end points and draws the line in its own coordinates.
 */
#include "ui/controls.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace pelloran {

ListViewControl::ListViewControl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setAcceptDrops(true);
  // Together with accepting drops, items can be dropped onto the list but never dragged out of it.
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  setColumnCount(1);
  // One column with a blank header caption.
  setHeaderLabels({QString()});
}

int KeyCodeFor(int qtKey) {
  // Letters map to the codes of capital letters, for example Key_C gives 67. Digits map to their
  // own character codes.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 48 + (qtKey - Qt::Key_0);
  // F1 gives 112, and F12 gives 123.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
      return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      return 0;
  }
}

int ShiftStateFor(Qt::KeyboardModifiers modifiers) {
  int shift = 0;
  // The flags add up: Control with Shift gives 3.
  if (modifiers & Qt::ShiftModifier) shift |= 1;
  if (modifiers & Qt::ControlModifier) shift |= 2;
  if (modifiers & Qt::AltModifier) shift |= 4;
  return shift;
}

void ListViewControl::keyPressEvent(QKeyEvent* event) {
  // The callback sees the key before the list handles it; Delete arrives as 46.
  if (onKeyDown) onKeyDown(KeyCodeFor(event->key()), ShiftStateFor(event->modifiers()));
  QTreeWidget::keyPressEvent(event);
}

void ListViewControl::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt's own double-click handling runs before the callback.
  QTreeWidget::mouseDoubleClickEvent(event);
  if (onDblClick) onDblClick();
}

bool ListViewControl::Allowed(const QMimeData* mime) const {
  // A drag is refused when it carries no data or when no onDragOver callback is set.
  return mime && onDragOver && onDragOver(*mime);
}

// A drag must be accepted on entering, as well as while moving, for the drop to be delivered.
void ListViewControl::dragEnterEvent(QDragEnterEvent* event) {
  if (Allowed(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void ListViewControl::dragMoveEvent(QDragMoveEvent* event) {
  if (Allowed(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void ListViewControl::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
}

void ListViewControl::dropEvent(QDropEvent* event) {
  // The data is checked again at the drop itself.
  if (!Allowed(event->mimeData())) {
    event->ignore();
    return;
  }
  // The drop is accepted before the callback runs.
  event->acceptProposedAction();
  if (onDrop) onDrop(*event->mimeData());
}

LineControl::LineControl(QWidget* parent) : QWidget(parent) {
  // Clicks pass through the line to whatever lies under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void LineControl::SetEnds(QPoint from, QPoint to) {
  from_ = from;
  to_ = to;
  int left = std::min(from.x(), to.x());
  int top = std::min(from.y(), to.y());
  // A straight line would give a zero-wide or zero-high box, so each side is at least one pixel:
  // (0,0) to (0,100) gives a box of 1 by 100.
  int width = std::max(1, std::abs(to.x() - from.x()));
  int height = std::max(1, std::abs(to.y() - from.y()));
  setGeometry(left, top, width, height);
  update();
}

void LineControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::SolidLine));
  // The end points are in the parent's pixels, so subtracting the widget's top-left corner moves
  // them into the widget's own coordinates. For example, (10,20) to (10,80) is drawn from (0,0) to
  // (0,60).
  QPoint origin = geometry().topLeft();
  painter.drawLine(from_ - origin, to_ - origin);
}

}  // namespace pelloran
