#pragma once

#include "driver/run_report.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelloran {

class SourceList;
class StderrLines;

// What one source gave, collected while the run works on it and written to the
// --report file when it is done with it.
class SourceRecorder {
 public:
  SourceRecorder(const SourceList& rows, StderrLines& err, QString programName,
                 std::unique_ptr<ReportWriter> writer);
  ~SourceRecorder();
  void Started();
  void Failed(int step, const QString& message);
  void Finished(int fileIndex, int pages, const QStringList& delivered);
  // A record could not be written (said once on standard error).
  bool writeFailed() const { return writeFailed_; }

 private:
  const SourceList& rows_;
  StderrLines& err_;
  QString programName_;
  std::unique_ptr<ReportWriter> writer_;
  SourceRecord record_;
  QElapsedTimer timer_;
  bool open_ = false;
  bool writeFailed_ = false;
};

}  // namespace pelloran
