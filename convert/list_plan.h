#pragma once

#include "os/fs.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace pelloran {

// The path a source is recorded under in reports and told apart by: absolute, with "."
// and ".." taken out and one separator between names, every character of the name kept.
// Touches no file.
QString RecordedSourcePath(const QString& source);

// The one authority on a list's output names and on which files are the list's. Every
// source of the whole list is added in list order, whatever part of it a run converts
// (a shard, what a resume leaves), so that the window's run and every worker of a
// batch engine give each source the same name and protect the same files:
// - a source's outputs are "<folder>/<base name>_<n>.jpg", where a base name given out
//   before to another file becomes "<base name> (2)", (3), ... (names compared as this
//   platform's file system compares them);
// - one file listed again, by any path, gets the names it got first;
// - a file of the list is never replaced by a delivery (IsListed).
// The folder is the output folder, or with a tree root the output folder's copy of the
// source's folder below the root. Naming takes constant time a source, however many share
// a base name, and the plan keeps fingerprints of names and files, never the names.
class ListPlan {
 public:
  // outputFolder "" gives bare output base names, to be put in a folder later.
  ListPlan(const QString& outputFolder, const QString& treeRoot);

  // The output base of the next source of the list; "" with *why set when it has none
  // (a source outside the tree root).
  QString Add(const QString& source, QString* why = nullptr);

  // True when the file is one of the list's, whatever path leads to it.
  bool IsListed(const FileStamp& file) const;

  qint64 count() const { return count_; }

 private:
  struct Key {
    quint64 a = 0, b = 0;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.a, key.b); }
  static Key KeyOf(const QString& text);
  static Key KeyOf(const FileStamp& file);
  static Key Combined(const Key& a, const Key& b);

  QString outputFolder_;
  QString treeRoot_;  // recorded form, "" for none
  qint64 count_ = 0;
  // Output base (as compared) -> the file that has it, with its folder.
  QHash<Key, Key> owners_;
  // A file that got a numbered name in a folder -> the number, for when it is listed again.
  QHash<Key, quint32> numbered_;
  // A base name taken in a folder -> the lowest number that may still be free for it:
  // every number below it is given out, so no name is tried twice.
  QHash<Key, quint32> nextNumber_;
  // The files of the list that exist (device and inode, or volume and file id).
  QSet<Key> files_;
};

}  // namespace pelloran
