#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace pelloran {

// Entry attributes as the rest of the program reads them.
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// True when the path's modification time can be read: files and folders alike.
bool FileExists(const QString& path);

// True for a regular file that is not hidden (its name does not begin with ".").
// This is the existence test of the conversion run and of the skin file.
bool PlainFileExists(const QString& path);

// A name is hidden when it begins with ".".
bool IsHiddenName(const QString& name);

// Attributes of a path: kAttrDirectory for folders, kAttrHidden for hidden names,
// kAttrNormal otherwise; kInvalidAttributes when the path cannot be read.
std::uint32_t GetFileAttributes(const QString& path);

// "*" matches any run of characters, "?" one character; letters match without regard
// to case. "*.*" matches every name, also names without a dot.
bool WildcardMatch(const QString& name, const QString& pattern);

// A file name as this platform's file systems compare names: as it is on Linux, case-
// folded on Windows. Two names with the same key name the same file in one folder.
QString FileNameKey(const QString& name);

// The order of every folder listing: ascending without regard to case, ties broken
// by the exact bytes.
bool ListingLess(const QString& a, const QString& b);

// Names listed from a folder: the bare names at indexes 1 to n. When nothing
// matched, index 0 holds an empty text and the upper bound is 0.
class FileList {
 public:
  FileList() : names_{QString()} {}
  explicit FileList(const QStringList& names);
  int UpperBound() const { return static_cast<int>(names_.size()) - 1; }
  const QString& operator[](int index) const { return names_.at(static_cast<size_t>(index)); }

 private:
  std::vector<QString> names_;
};

// The regular files of a folder whose names match the pattern, hidden ones included,
// folders never, in listing order. A folder without a trailing separator gets one.
// A missing folder gives the empty result.
FileList ListFolderFiles(const QString& folder, const QString& pattern);

// The visible entries of a folder, files and folders alike, in listing order; "."
// and ".." are not returned. Empty when the folder cannot be listed.
QStringList ListFolderEntries(const QString& folder);

// A listing of a path with folders included: the entry's own name when it exists
// and is not hidden, "" otherwise; for the root, its first visible entry.
QString ListPathWithFolders(const QString& path);

// Puts a regular file's bytes under `to`, for a copy that is only read and then deleted,
// replacing an existing destination. On POSIX, where both names are on one file system
// and the file may be linked, `to` becomes a second name of the file (nothing copied;
// deleting `to` leaves the file alone); otherwise, and on Windows, the bytes are copied.
// A source that is not a regular file (a folder, a pipe, a device) is refused without
// being opened. An existing entry named `to`, a link included, is replaced, never
// written through. Raises a Failure.
void CopyForReading(const QString& from, const QString& to);

// Puts a copy of a file under `to`: the bytes are written under a temporary name in
// to's folder and renamed onto `to` only when complete, so `to` is either the whole
// new file or left as it was. An existing `to` (a link included) is replaced, never
// written through. A name the file system cannot hold (too long, or not representable
// in its encoding) is refused. Raises a Failure whose text names `to`.
void DeliverFile(const QString& from, const QString& to);

// Removes the partial files that deliveries into the folder left behind when their
// program was killed, those no running program still writes; nothing else. Returns how
// many were removed.
int RemoveStalePartialFiles(const QString& folder);

// Moves a file to `to` as DeliverFile copies it: with a rename when both are on one
// file system, by DeliverFile and deleting `from` otherwise. Afterwards `from` is gone
// (unless a Failure was raised) and `to` is whole, with the permissions a new file of
// the user's gets.
void MoveFileInto(const QString& from, const QString& to);

// What a folder that files are to be written into is like.
enum class FolderState { Writable, Missing, NotAFolder, NotWritable };
// Tries it out: a file can be created there (and is removed again).
FolderState CheckFolderForWriting(const QString& folder);

// True when a file of this name can exist in a folder: not too long for the file
// system, and representable in its encoding.
bool FileNameFits(const QString& name);

// Makes the folder and every folder above it that is missing; one that is there already
// is fine. Raises a Failure that names the folder when one cannot be made.
void MakeFolderPath(const QString& path);

// Opens a file by its name as the system holds it, whatever bytes the name holds:
// QIODevice::ReadOnly, or WriteOnly or ReadWrite with Append (the file made when missing).
// False, with *why saying why, when it cannot be opened.
bool OpenFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* why = nullptr);

// Deletes a file. Raises a Failure.
void DeleteFile(const QString& path);

// Deletes a file and ignores every failure.
void DeleteFileQuietly(const QString& path);

// Writes the bytes as the whole content of the file. The file is created anew: an
// existing entry of that name (an older, longer file, or a link) is replaced, never
// written through. Raises a Failure.
void WriteBytesToFile(const QByteArray& bytes, const QString& path);

// Writes the text in the locale's encoding followed by CR LF as the whole content of
// the file, created anew as WriteBytesToFile does. Raises a Failure.
void WriteTextFile(const QString& text, const QString& path);

// As WriteTextFile, but a plain file of this user's that is already there under that
// name and has no other name is written over in place. A file written again and again
// (a batch) then costs the file system no new file each time, which on some (ext4 with
// many files made and deleted) costs more than writing it. Anything else there (a link,
// a folder, a file with a second name) is replaced as WriteTextFile replaces it.
void RewriteTextFile(const QString& text, const QString& path);

// Gives the plain file `original` the second name `path` (a hard link), where this
// platform and file system can; false, with nothing made, where they cannot or
// `original` is no plain file.
bool AddFileName(const QString& original, const QString& path);

// Marks a file as executable by its owner (and by those who may read it). A link is
// refused, not followed.
void MakeExecutable(const QString& path);

// Identity of a file for telling whether it changed: device, inode, size and
// modification time. Empty when the file does not exist.
struct FileStamp {
  bool exists = false;
  bool regular = false;  // a plain file (not a folder, a pipe or a device)
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);

// True when both paths name the same existing file (same device and inode).
bool SameFile(const QString& a, const QString& b);

}  // namespace pelloran
