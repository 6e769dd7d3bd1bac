/*
 * Writes and reads the --report file as one JSON object per line. ReportWriter appends and flushes
 * one RecordLine per finished source. DeliveredSources::Load reads the lines back through
 * ParseRecordLine and keeps the outputs of each source's latest complete record. StillDelivered
 * then checks those outputs against the files on disk, so a resumed run skips only sources whose
 * outputs still have their recorded sizes.
 */
#include "driver/run_report.h"

#include "os/errors.h"
#include "os/fs.h"
#include "os/native_path.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelloran {

QByteArray RecordLine(const SourceRecord& record) {
  QJsonArray delivered;
  for (const SourceRecord::Output& output : record.delivered)
    delivered.append(
        QJsonObject{{QStringLiteral("file"), output.file}, {QStringLiteral("size"), output.size}});
  QJsonArray failures;
  for (const SourceRecord::Failure& failure : record.failures)
    failures.append(QJsonObject{{QStringLiteral("step"), failure.step},
                                {QStringLiteral("message"), failure.message}});
  const QJsonObject object{
      {QStringLiteral("source"), record.source},   {QStringLiteral("pages"), record.pages},
      {QStringLiteral("delivered"), delivered},    {QStringLiteral("failures"), failures},
      {QStringLiteral("seconds"), record.seconds}, {QStringLiteral("complete"), record.Complete()}};
  // Compact JSON holds no line break, so the added '\n' is the only one in the record.
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool ParseRecordLine(const QByteArray& line, SourceRecord& record) {
  if (!line.endsWith('\n')) return false;  // cut off before its end
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject object = document.object();
  const QJsonValue source = object.value(QStringLiteral("source"));
  const QJsonValue pages = object.value(QStringLiteral("pages"));
  const QJsonValue delivered = object.value(QStringLiteral("delivered"));
  // A missing or empty source, or a pages value that is not a number, rejects the line. An absent
  // failures list or seconds value reads as empty or 0.
  if (!source.isString() || source.toString().isEmpty() || !pages.isDouble() ||
      !delivered.isArray())
    return false;
  // The record is reset only after the top-level checks pass. A bad output entry below still
  // returns false, leaving the record half filled.
  record = SourceRecord();
  record.source = source.toString();
  record.pages = pages.toInt();
  for (const QJsonValue& value : delivered.toArray()) {
    const QJsonObject output = value.toObject();
    if (!output.value(QStringLiteral("file")).isString() ||
        !output.value(QStringLiteral("size")).isDouble())
      return false;
    record.delivered.append({output.value(QStringLiteral("file")).toString(),
                             output.value(QStringLiteral("size")).toInteger()});
  }
  for (const QJsonValue& value : object.value(QStringLiteral("failures")).toArray()) {
    const QJsonObject failure = value.toObject();
    record.failures.append({failure.value(QStringLiteral("step")).toInt(),
                            failure.value(QStringLiteral("message")).toString()});
  }
  record.seconds = object.value(QStringLiteral("seconds")).toDouble();
  return true;
}

ReportWriter::ReportWriter(const QString& path) : path_(path) {
  QString why;
  if (!OpenFile(file_, path, QIODevice::ReadWrite | QIODevice::Append, &why))
    throw Failure(
        QStringLiteral("The report %1 cannot be opened: %2").arg(os::ShownName(path), why));
  // The cut-off last line of a killed worker stays a line of its own.
  const qint64 size = file_.size();
  // An empty file needs no check. Otherwise the last byte is read, which ReadWrite allows, and a
  // missing final '\n' is added. The next record then starts its own line instead of joining a
  // cut-off one, which ParseRecordLine rejects.
  if (size > 0) {
    char last = '\n';
    if (!file_.seek(size - 1) || file_.read(&last, 1) != 1 ||
        (last != '\n' && (file_.write("\n", 1) != 1 || !file_.flush())))
      throw Failure(QStringLiteral("The report %1 cannot be written: %2")
                        .arg(os::ShownName(path), file_.errorString()));
  }
}

void ReportWriter::Write(const SourceRecord& record) {
  const QByteArray line = RecordLine(record);
  // A short write or a failed flush raises, since the record may not be whole.
  if (file_.write(line) != line.size() || !file_.flush())
    throw Failure(QStringLiteral("The report %1 cannot be written: %2")
                      .arg(os::ShownName(path_), file_.errorString()));
}

void DeliveredSources::Load(const QString& path) {
  QFile file;
  QString why;
  if (!OpenFile(file, path, QIODevice::ReadOnly, &why))
    throw Failure(QStringLiteral("The report %1 cannot be read: %2").arg(os::ShownName(path), why));
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    // An empty read together with a device error means a failed read, not the end of the file.
    if (line.isEmpty() && file.error() != QFileDevice::NoError)
      throw Failure(QStringLiteral("The report %1 cannot be read: %2")
                        .arg(os::ShownName(path), file.errorString()));
    SourceRecord record;
    if (!ParseRecordLine(line, record)) continue;
    // Lines are taken in file order, so a later record of the same source replaces or removes an
    // earlier one. Across several reports, the one loaded last decides.
    if (record.Complete())
      outputs_.insert(record.source, record.delivered);
    else
      outputs_.remove(record.source);  // converted again later, and not whole
  }
}

bool DeliveredSources::StillDelivered(const QString& recordedSource) const {
  const auto found = outputs_.constFind(recordedSource);
  if (found == outputs_.constEnd()) return false;
  for (const SourceRecord::Output& output : *found) {
    const FileStamp stamp = StampOf(output.file);
    // An output that is missing, is not a regular file, or has changed size means the source is
    // converted again.
    if (!stamp.regular || static_cast<qint64>(stamp.size) != output.size) return false;
  }
  return true;
}

}  // namespace pelloran
