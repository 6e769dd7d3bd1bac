/*
 * Gathers one SourceRecord per source between Started and Finished, which arrive through
 * ProgressDisplay. Failures from the message boxes are attached only while a source is open.
 * Finished writes the record when a report writer was given.
 */
#include "driver/source_recorder.h"

#include "convert/list_plan.h"
#include "driver/progress_display.h"
#include "filelist/source_list.h"
#include "os/errors.h"
#include "os/fs.h"

namespace pelloran {

SourceRecorder::SourceRecorder(const SourceList& rows, StderrLines& err, QString programName,
                               std::unique_ptr<ReportWriter> writer)
    : rows_(rows), err_(err), programName_(std::move(programName)), writer_(std::move(writer)) {}

SourceRecorder::~SourceRecorder() = default;

void SourceRecorder::Started() {
  record_ = SourceRecord();
  timer_.start();
  open_ = true;
}

void SourceRecorder::Failed(int step, const QString& message) {
  if (open_) record_.failures.append({step, message});
}

void SourceRecorder::Finished(int fileIndex, int pages, const QStringList& delivered) {
  open_ = false;
  // open_ is cleared before this check, so later failures never reach a finished record, even
  // without --report.
  if (!writer_) return;
  record_.source = RecordedSourcePath(rows_.Item(fileIndex));
  record_.pages = pages;
  for (const QString& file : delivered)
    record_.delivered.append({RecordedSourcePath(file), static_cast<qint64>(StampOf(file).size)});
  record_.seconds = static_cast<double>(timer_.nsecsElapsed()) / 1e9;
  try {
    writer_->Write(record_);
  } catch (const Failure& failure) {
    // A write failure is said once and not rethrown, so the conversion goes on. writeFailed_ later
    // counts as one more report in the exit status.
    if (!writeFailed_)
      err_.Line(QStringLiteral("%1: error: %2").arg(programName_, failure.description()));
    writeFailed_ = true;
  }
}

}  // namespace pelloran
