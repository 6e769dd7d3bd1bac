#pragma once

// Stand-ins for the main window's list and pointer as the list handlers see them.
#include "filelist/file_list.h"
#include "os/errors.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pelloran::testing {

// The list's rows and its selected row (1-based, 0 for none). A row text listed in
// failOnAdd makes Add fail once; failRemove makes every Remove fail. A hook runs each
// time the rows are counted, as the user's clicks would while a run works.
class FakeList : public SourceList {
 public:
  void Add(const QString& text) override {
    if (failOnAdd.removeOne(text)) throw Failure(QStringLiteral("Out of memory"));
    rows << text;
  }
  int Count() const override {
    if (onCount) onCount();
    return static_cast<int>(rows.size());
  }
  QString Item(int index) const override { return rows.at(index - 1); }
  void Remove(int index) override {
    if (failRemove) throw Failure(QStringLiteral("Invalid property value"));
    rows.removeAt(index - 1);
    selected = 0;
  }
  void Clear() override { rows.clear(), selected = 0; }
  int SelectedIndex() const override { return selected; }

  QStringList rows;
  int selected = 0;
  QStringList failOnAdd;
  bool failRemove = false;
  std::function<void()> onCount;
};

// The mouse pointer: its value and every value it was given.
class FakePointer : public PointerValue {
 public:
  int Pointer() const override { return value; }
  void SetPointer(int v) override {
    value = v;
    history.push_back(v);
  }
  int value = 0;
  std::vector<int> history;
};

}  // namespace pelloran::testing
