#pragma once

#include "driver/list_encoding.h"
#include "filelist/source_list.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <vector>

namespace pelloran {

// The name of one --files-from entry, from its bytes. Every list entry is read
// through here.
QString DecodeListEntry(const QByteArray& bytes);

// The longest list entry read, in bytes: far above any path a system takes, so a list
// that is no list (a picture given by mistake) ends with a message, not with memory
// exhausted.
inline constexpr qsizetype kMaxListEntryBytes = 64 * 1024;

// Reads the names of a --files-from list one at a time, holding only the one being
// read: one a line (a CR before the line break is dropped) or, with nulSeparated, each
// ended by NUL (the last one may be unended). Empty entries are passed over. The list
// may be UTF-8 with or without a byte-order mark, or UTF-16 with one (ListDecoder).
class ListReader {
 public:
  ListReader(QIODevice& in, bool nulSeparated);
  // The next name; false at the end of the list or when it cannot be read (error()).
  bool Next(QString& name);
  // Why the list could not be read to its end; empty when it was.
  const QString& error() const { return error_; }

 private:
  bool Fill();

  QIODevice& in_;
  ListDecoder decoder_;
  char separator_;
  QByteArray buffer_;
  qsizetype start_ = 0;
  bool atEnd_ = false;
  qint64 entries_ = 0;
  QString error_;
};

// The driver's source list: the sources this worker converts, each with its output
// base (or why it has none), in list order. They are kept in an unnamed temporary
// file, not in memory, and read back one after the other as the run asks for them.
class WorkList : public SourceList {
 public:
  // Raises a Failure when no temporary file can be made.
  WorkList();
  ~WorkList() override;

  // Appends a source; problem is "" when outputBase is usable.
  void Append(const QString& source, const QString& outputBase, const QString& problem);
  // The output base of row index; raises a Failure carrying the problem when it has none.
  QString OutputBase(int index) const;

  void Add(const QString& text) override;
  int Count() const override { return count_; }
  QString Item(int index) const override;
  void Remove(int index) override;
  void Clear() override;
  int SelectedIndex() const override { return 0; }

 private:
  struct Row {
    QString source, outputBase, problem;
  };
  const Row& Read(int index) const;

  // Where every kRowsPerMark-th row begins, so that any row is found by reading at
  // most that many rows: a pass over the whole list costs one reading of it.
  static constexpr int kRowsPerMark = 256;
  std::unique_ptr<QTemporaryFile> spool_;
  int count_ = 0;
  std::vector<qint64> marks_;
  // The row read last and the spool position after it.
  mutable Row row_;
  mutable int rowIndex_ = 0;
  mutable qint64 nextOffset_ = 0;
};

}  // namespace pelloran
