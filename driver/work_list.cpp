#include "driver/work_list.h"

#include "os/errors.h"
#include "os/native_path.h"
#include "os/paths.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>

namespace pelloran {
namespace {

constexpr qint64 kReadChunk = 64 * 1024;

}  // namespace

QString DecodeListEntry(const QByteArray& bytes) {
  return os::FromNativePath(bytes);
}

ListReader::ListReader(QIODevice& in, bool nulSeparated)
    : in_(in), separator_(nulSeparated ? '\0' : '\n') {}

bool ListReader::Fill() {
  if (atEnd_) return false;
  if (start_ > 0) {
    buffer_.remove(0, start_);
    start_ = 0;
  }
  QByteArray piece(kReadChunk, Qt::Uninitialized);
  const qint64 got = in_.read(piece.data(), kReadChunk);
  piece.resize(std::max<qint64>(got, 0));
  if (got < 0) {
    error_ = in_.errorString();
    atEnd_ = true;
    return false;
  }
  if (got == 0) atEnd_ = true;  // a file or a pipe gives 0 only at its end
  // A byte-order mark goes, UTF-16 comes on as UTF-8.
  buffer_ += decoder_.Decode(piece, atEnd_);
  return got > 0;
}

bool ListReader::Next(QString& name) {
  for (;;) {
    const qsizetype end = buffer_.indexOf(separator_, start_);
    if (end < 0 && !atEnd_) {
      if (buffer_.size() - start_ > kMaxListEntryBytes) {
        error_ = QStringLiteral("entry %1 of the list is longer than %2 bytes")
                     .arg(entries_ + 1)
                     .arg(kMaxListEntryBytes);
        return false;
      }
      Fill();
      if (!error_.isEmpty()) return false;
      continue;
    }
    if (end < 0 && start_ == buffer_.size()) return false;  // the end of the list
    QByteArray entry = buffer_.mid(start_, (end < 0 ? buffer_.size() : end) - start_);
    start_ = end < 0 ? buffer_.size() : end + 1;
    if (entry.size() > kMaxListEntryBytes) {
      error_ = QStringLiteral("entry %1 of the list is longer than %2 bytes")
                   .arg(entries_ + 1)
                   .arg(kMaxListEntryBytes);
      return false;
    }
    if (separator_ == '\n' && entry.endsWith('\r')) entry.chop(1);
    if (entry.isEmpty()) continue;
    ++entries_;
    name = DecodeListEntry(entry);
    return true;
  }
}

WorkList::WorkList() : spool_(std::make_unique<QTemporaryFile>()) {
  if (!spool_->open()) {
    // The system's temporary folder cannot be used (on Windows its path may be too long
    // for the system to give): the one the runs use, TEMP, which a refusal names.
    const QString folder = TempFolder();
    spool_ =
        std::make_unique<QTemporaryFile>(JoinPath(folder, QStringLiteral("pelloran-list-XXXXXX")));
    if (!spool_->open())
      throw Failure(QStringLiteral("No temporary file for the list can be made in %1: %2")
                        .arg(os::ShownName(folder), spool_->errorString()));
  }
  // Gone from its folder at once where the system allows that, so a killed worker
  // leaves nothing behind; the open file stays usable.
  QFile::remove(spool_->fileName());
}

WorkList::~WorkList() = default;

void WorkList::Append(const QString& source, const QString& outputBase, const QString& problem) {
  const qint64 offset = spool_->size();
  if (!spool_->seek(offset))
    throw Failure(QStringLiteral("The list cannot be kept: ") + spool_->errorString());
  if (count_ % kRowsPerMark == 0) marks_.push_back(offset);
  QDataStream out(spool_.get());
  out << source << outputBase << problem;
  if (out.status() != QDataStream::Ok)
    throw Failure(QStringLiteral("The list cannot be kept: ") + spool_->errorString());
  ++count_;
}

const WorkList::Row& WorkList::Read(int index) const {
  if (index < 1 || index > count_)
    throw Failure(QStringLiteral("The list has no row %1.").arg(index));
  if (index == rowIndex_) return row_;
  // Onwards from the row read last, or from the nearest mark before the row when
  // that is closer (a row before the last one, or one far ahead).
  const int mark = (index - 1) / kRowsPerMark;
  if (index < rowIndex_ || rowIndex_ == 0 || mark * kRowsPerMark > rowIndex_) {
    rowIndex_ = mark * kRowsPerMark;
    nextOffset_ = marks_.at(static_cast<size_t>(mark));
  }
  if (!spool_->seek(nextOffset_))
    throw Failure(QStringLiteral("The list cannot be read: ") + spool_->errorString());
  QDataStream in(spool_.get());
  while (rowIndex_ < index) {
    in >> row_.source >> row_.outputBase >> row_.problem;
    if (in.status() != QDataStream::Ok) {
      rowIndex_ = 0;
      throw Failure(QStringLiteral("The list cannot be read: ") + spool_->errorString());
    }
    ++rowIndex_;
  }
  nextOffset_ = spool_->pos();
  return row_;
}

QString WorkList::Item(int index) const {
  return Read(index).source;
}

QString WorkList::OutputBase(int index) const {
  const Row& row = Read(index);
  if (!row.problem.isEmpty()) throw Failure(row.problem);
  return row.outputBase;
}

void WorkList::Add(const QString& text) {
  Append(text, QString(), QStringLiteral("%1 has no output name of its own.").arg(text));
}

void WorkList::Remove(int) {
  // Rows are never removed from a list a worker was given: the positions in it are
  // what the shards and the report go by.
  throw Failure(QStringLiteral("Rows cannot be removed from this list."));
}

void WorkList::Clear() {
  if (!spool_->resize(0))
    throw Failure(QStringLiteral("The list cannot be cleared: ") + spool_->errorString());
  count_ = 0;
  marks_.clear();
  rowIndex_ = 0;
  nextOffset_ = 0;
}

}  // namespace pelloran
