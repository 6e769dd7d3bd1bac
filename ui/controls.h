#pragma once

#include <QPoint>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QMimeData;

namespace pelloran {

// The list view: rows of text under a one-column header, in report style. It hands its
// key presses, double clicks and dragged data to whoever owns the window.
class ListViewControl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit ListViewControl(QWidget* parent = nullptr);

  // Key code (Delete is 46) and shift state (1 shift, 2 control, 4 alt).
  std::function<void(int keyCode, int shift)> onKeyDown;
  std::function<void()> onDblClick;
  // True when the dragged data may be dropped here.
  std::function<bool(const QMimeData&)> onDragOver;
  std::function<void(const QMimeData&)> onDrop;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool Allowed(const QMimeData* mime) const;
};

// The key code of a key as the list's key handler reads it (0 for keys it has no code for).
int KeyCodeFor(int qtKey);
// The shift state: 1 shift, 2 control, 4 alt.
int ShiftStateFor(Qt::KeyboardModifiers modifiers);

// A one-pixel solid line in the window-text colour between two end points given in the
// parent's pixels. The widget covers just the line, so it never hides more than the line.
class LineControl : public QWidget {
  Q_OBJECT
 public:
  explicit LineControl(QWidget* parent = nullptr);
  void SetEnds(QPoint from, QPoint to);
  QPoint from() const { return from_; }
  QPoint to() const { return to_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint from_;
  QPoint to_;
};

}  // namespace pelloran
