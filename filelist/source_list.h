#pragma once

#include <QString>

namespace pelloran {

// The source list: the full path of each file to convert, one row each, numbered from 1
// in the order the rows were added. The window shows it in its list view; the list
// handlers add and remove rows; a conversion run reads them.
class SourceList {
 public:
  virtual ~SourceList() = default;
  virtual void Add(const QString& text) = 0;
  virtual int Count() const = 0;
  virtual QString Item(int index) const = 0;
  virtual void Remove(int index) = 0;
  virtual void Clear() = 0;
  // The selected row's number, 0 when none is selected.
  virtual int SelectedIndex() const = 0;

  // True while a conversion run reads the rows. The run numbers them from 1 and hands
  // window events on while it waits for its tools, so no handler may add or remove
  // rows meanwhile, and no second run may start.
  bool InUseByRun() const { return runsReading_ > 0; }

  // Marks the list as read by a run for as long as it lives.
  class RunLock {
   public:
    explicit RunLock(SourceList& list) : list_(list) { ++list_.runsReading_; }
    ~RunLock() { --list_.runsReading_; }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

   private:
    SourceList& list_;
  };

 private:
  int runsReading_ = 0;
};

}  // namespace pelloran
