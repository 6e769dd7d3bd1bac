#pragma once

#include "convert/conversion_run.h"

#include <QString>

namespace pelloran {

class SourceRecorder;

// Standard error, shared by the progress line and the messages: a message never lands
// in the middle of a progress line.
class StderrLines {
 public:
  explicit StderrLines(bool terminal) : terminal_(terminal) {}
  bool terminal() const { return terminal_; }
  // Rewrites the open progress line (terminals only).
  void Progress(const QString& line);
  void EndProgress();
  void Line(const QString& line);

 private:
  bool terminal_;
  bool lineOpen_ = false;
};

// No window: the pointer and the bar go nowhere; the page progress becomes one line per
// source on a terminal, and what the run says of each source goes to its record.
class ProgressDisplay : public RunDisplay {
 public:
  ProgressDisplay(StderrLines& err, const SourceList& rows, SourceRecorder& recorder)
      : err_(err), rows_(rows), recorder_(recorder) {}
  void SetPointer(int) override {}
  void SetProgress(int) override {}
  void ShowPage(int fileIndex, int page, int pages) override;
  void SourceStarted(int) override;
  void SourceFinished(int fileIndex, int pages, const QStringList& delivered) override;

 private:
  StderrLines& err_;
  const SourceList& rows_;
  SourceRecorder& recorder_;
  int shownFile_ = 0;
};

}  // namespace pelloran
