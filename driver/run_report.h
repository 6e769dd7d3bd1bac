#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelloran {

// What became of one source, as a line of the --report file records it.
struct SourceRecord {
  struct Output {
    QString file;
    qint64 size = 0;
  };
  struct Failure {
    int step = 0;  // the run's step; 0 when the message named none
    QString message;
  };
  QString source;  // RecordedSourcePath of the source
  int pages = 0;   // pages counted (0: not split at all)
  QList<Output> delivered;
  QList<Failure> failures;
  double seconds = 0;
  // Every counted page delivered and nothing reported.
  bool Complete() const { return pages > 0 && delivered.size() == pages && failures.isEmpty(); }
};

// One record as one JSON line, ended by "\n":
//   {"source":...,"pages":3,"delivered":[{"file":...,"size":...}],
//    "failures":[{"step":196,"message":...}],"seconds":0.81,"complete":true}
QByteArray RecordLine(const SourceRecord& record);

// A line read back; false for anything that is not a whole record (the cut-off last
// line of a killed worker, a blank line).
bool ParseRecordLine(const QByteArray& line, SourceRecord& record);

// The --report file: opened for appending, so the report of a retried or resumed
// worker follows the earlier one; every record goes out whole and is handed to the
// system before the next source is taken up, so a worker killed at any moment leaves
// whole lines and at most one cut-off last line (set apart by a line break when the
// file is opened again).
class ReportWriter {
 public:
  // Raises a Failure when the file cannot be opened.
  explicit ReportWriter(const QString& path);
  // Raises a Failure when the record cannot be written.
  void Write(const SourceRecord& record);

 private:
  QString path_;
  QFile file_;
};

// The sources that --resume reports record as fully delivered (the last record of a
// source decides), with their outputs.
class DeliveredSources {
 public:
  // Reads one report; a line that is not a record is passed over. Raises a Failure
  // when the file cannot be read.
  void Load(const QString& path);
  // True when source (as recorded) was fully delivered and each of its outputs is a
  // file that still has the recorded size.
  bool StillDelivered(const QString& recordedSource) const;
  int size() const { return static_cast<int>(outputs_.size()); }

 private:
  QHash<QString, QList<SourceRecord::Output>> outputs_;
};

}  // namespace pelloran
