#pragma once

#include "ui/layout.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <stdexcept>

namespace pelloran {

// The widgets made from a layout table, by control name. Invisible controls have none.
class BuiltWindow {
 public:
  QWidget* Widget(const QString& name) const { return widgets_.value(name, nullptr); }
  template <typename T>
  T* Get(const QString& name) const {
    T* widget = qobject_cast<T*>(Widget(name));
    if (!widget) throw std::logic_error("no such control: " + name.toStdString());
    return widget;
  }
  void Add(const QString& name, QWidget* widget) { widgets_.insert(name, widget); }
  int size() const { return static_cast<int>(widgets_.size()); }

 private:
  QHash<QString, QWidget*> widgets_;
};

// Turns the window into the one the table describes (title, border, title-bar boxes,
// client size, font, background) and creates its controls as children: place, size,
// caption, font, colours, tab order and drawing order all come from the table.
BuiltWindow BuildWindow(const WindowTable& table, QWidget& window);

// The window flags that give a window the border and title-bar boxes of its table.
Qt::WindowFlags WindowFlagsFor(const WindowTable& table);

}  // namespace pelloran
