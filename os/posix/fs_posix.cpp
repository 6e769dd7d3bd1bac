// File-system primitives on POSIX systems.
#include "os/fs.h"

#include "common/durable_file.h"
#include "os/errors.h"
#include "os/native_path.h"
#include "os/paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelloran {
namespace {

QByteArray Native(const QString& path) {
  return os::ToNativePath(path);
}

// The runtime's wording for the common failures, so the error report reads as users
// of desktop programs know it.
QString DescribeErrno(int err) {
  switch (err) {
    case ENOENT:
      return QStringLiteral("File not found");
    case ENOTDIR:
      return QStringLiteral("Path not found");
    case EACCES:
    case EPERM:
      return QStringLiteral("Permission denied");
    case EROFS:
      return QStringLiteral("Path/File access error");
    case ENOSPC:
      return QStringLiteral("Disk full");
    case EISDIR:
      return QStringLiteral("Path/File access error");
    case ENAMETOOLONG:
      return QStringLiteral("Bad file name or number");
    default:
      return QString::fromLocal8Bit(std::strerror(err));
  }
}

[[noreturn]] void Raise(int err) {
  throw Failure(DescribeErrno(err));
}

}  // namespace

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st;
  return ::stat(Native(path).constData(), &st) == 0;
}

QString FileNameKey(const QString& name) {
  return name;
}

bool IsHiddenName(const QString& name) {
  return name.startsWith(u'.');
}

bool PlainFileExists(const QString& path) {
  if (path.isEmpty() || IsHiddenName(FileNamePart(path))) return false;
  struct stat st;
  return ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint32_t GetFileAttributes(const QString& path) {
  struct stat st;
  if (path.isEmpty() || ::stat(Native(path).constData(), &st) != 0) return kInvalidAttributes;
  std::uint32_t attrs = 0;
  if (S_ISDIR(st.st_mode)) attrs |= kAttrDirectory;
  QString name = FileNamePart(path);
  if (name.isEmpty()) name = FileNamePart(path.chopped(1));
  if (IsHiddenName(name) && name != u"." && name != u"..") attrs |= kAttrHidden;
  return attrs ? attrs : kAttrNormal;
}

namespace {

struct DirEntry {
  QString name;
  bool isDir;
  bool isRegular;
};

// Every entry of a folder except "." and "..", in listing order.
std::vector<DirEntry> ReadFolder(const QString& folder) {
  std::vector<DirEntry> entries;
  QByteArray native = Native(folder.isEmpty() ? QStringLiteral(".") : folder);
  DIR* dir = ::opendir(native.constData());
  if (!dir) return entries;
  int dfd = ::dirfd(dir);
  while (dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    struct stat st;
    // Links are followed, as the file manager shows what they point at.
    if (::fstatat(dfd, ent->d_name, &st, 0) != 0) continue;
    entries.push_back({os::FromNativePath(QByteArray(ent->d_name)), S_ISDIR(st.st_mode) != 0,
                       S_ISREG(st.st_mode) != 0});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return ListingLess(a.name, b.name); });
  return entries;
}

}  // namespace

FileList ListFolderFiles(const QString& folder, const QString& pattern) {
  QStringList names;
  for (const DirEntry& e : ReadFolder(WithTrailingSeparator(folder))) {
    if (e.isRegular && WildcardMatch(e.name, pattern)) names.push_back(e.name);
  }
  return FileList(names);
}

QStringList ListFolderEntries(const QString& folder) {
  QStringList names;
  for (const DirEntry& e : ReadFolder(folder)) {
    if (!IsHiddenName(e.name)) names.push_back(e.name);
  }
  return names;
}

QString ListPathWithFolders(const QString& path) {
  if (path == QStringLiteral("/")) {
    QStringList entries = ListFolderEntries(path);
    return entries.isEmpty() ? QString() : entries.first();
  }
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(kSeparator)) trimmed.chop(1);
  QString name = FileNamePart(trimmed);
  if (name.isEmpty() || IsHiddenName(name) || !FileExists(trimmed)) return QString();
  return name;
}

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports what close() said (a full disk may only show here).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

// Creates a file that no entry of that name may precede: an existing file or link is
// removed first, then the name is created exclusively, so nothing is ever written
// through a link that someone put in its place.
int CreateAnew(const QByteArray& path, mode_t mode) {
  if (::unlink(path.constData()) != 0 && errno != ENOENT) return -1;
  return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Copies all bytes from one open file to another; 0 or the errno of the failure.
int CopyContents(int in, int out) {
  // The kernel copies (or shares the blocks, where the file system can) without the
  // data passing through us; plain reads and writes where it cannot.
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF)
      break;
    return errno;
  }
  // Start over from the first byte in case the kernel copied part of it.
  if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) < 0)
    return errno;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

QString DescribeNotRegular(int err) {
  return err == EINVAL ? QStringLiteral("Not a regular file (a pipe, a device or a socket)")
                       : DescribeErrno(err);
}

}  // namespace

void CopyForReading(const QString& from, const QString& to) {
  Fd in(durable::OpenRegularForReading(Native(from).constData()));
  if (in.get() < 0) throw Failure(DescribeNotRegular(errno));
  QByteArray target = Native(to);
  if (::unlink(target.constData()) != 0 && errno != ENOENT) Raise(errno);
  // A second name for the very file that was opened (not for whatever a link at `from`
  // names by now): nothing is copied. Refused across file systems and, where the kernel
  // protects links, for a file the user may not write; then the bytes are copied.
  char opened[48];
  std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", in.get());
  if (::linkat(AT_FDCWD, opened, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) return;
  Fd out(CreateAnew(target, 0600));
  if (out.get() < 0) Raise(errno);
  if (int err = CopyContents(in.get(), out.get())) {
    ::unlink(target.constData());
    Raise(err);
  }
  if (out.close() != 0) {
    int err = errno;
    ::unlink(target.constData());
    Raise(err);
  }
}

bool FileNameFits(const QString& name) {
  QByteArray native = Native(name);
  return !native.isEmpty() && native.size() <= NAME_MAX && os::FromNativePath(native) == name;
}

void DeliverFile(const QString& from, const QString& to) {
  auto fail = [&](const QString& why) {
    throw Failure(why + QStringLiteral(": ") + os::ShownName(to));
  };
  if (!FileNameFits(FileNamePart(to))) {
    fail(Native(FileNamePart(to)).size() > NAME_MAX
             ? QStringLiteral("The file name is too long")
             : QStringLiteral("The file name cannot be written on this file system"));
  }
  // What is delivered is a file the run made: a link in its place is not followed.
  Fd in(durable::OpenRegularForReading(Native(from).constData(), true));
  if (in.get() < 0) fail(DescribeNotRegular(errno == ELOOP ? EINVAL : errno));
  durable::DurableFile out;
  if (!out.Open(Native(to).toStdString(), durable::NewFileMode())) fail(DescribeErrno(out.error()));
  if (int err = CopyContents(in.get(), static_cast<int>(out.Native()))) fail(DescribeErrno(err));
  if (!out.Commit()) fail(DescribeErrno(out.error()));
}

int RemoveStalePartialFiles(const QString& folder) {
  return durable::RemoveStalePartials(Native(folder).toStdString());
}

void MoveFileInto(const QString& from, const QString& to) {
  QByteArray source = Native(from), target = Native(to);
  struct stat st;
  if (FileNameFits(FileNamePart(to)) && ::lstat(source.constData(), &st) == 0 &&
      S_ISREG(st.st_mode) && ::chmod(source.constData(), durable::NewFileMode()) == 0 &&
      ::rename(source.constData(), target.constData()) == 0)
    return;
  // Another file system, or something in the way: the copy says what, naming `to`.
  DeliverFile(from, to);
  ::unlink(source.constData());
}

FolderState CheckFolderForWriting(const QString& folder) {
  struct stat st;
  QByteArray native = Native(folder);
  if (folder.isEmpty() || ::stat(native.constData(), &st) != 0) return FolderState::Missing;
  if (!S_ISDIR(st.st_mode)) return FolderState::NotAFolder;
  QByteArray probe = Native(JoinPath(folder, QStringLiteral(".pelloran-XXXXXX.probe")));
  int fd = ::mkostemps(probe.data(), 6, O_CLOEXEC);
  if (fd < 0) return FolderState::NotWritable;
  ::close(fd);
  ::unlink(probe.constData());
  return FolderState::Writable;
}

void DeleteFile(const QString& path) {
  if (::unlink(Native(path).constData()) != 0) Raise(errno);
}

void DeleteFileQuietly(const QString& path) {
  ::unlink(Native(path).constData());
}

namespace {
// Writes all the bytes to the open file and closes it; raises a Failure.
void WriteAll(Fd& fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  for (qsizetype left = bytes.size(); left > 0;) {
    ssize_t n = ::write(fd.get(), data, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Raise(errno);
    data += n;
    left -= n;
  }
}

void WriteAllAndClose(Fd& fd, const QByteArray& bytes) {
  WriteAll(fd, bytes);
  if (fd.close() != 0) Raise(errno);
}

// A text file's bytes: the text and CR LF. The batch texts hold paths, so their bytes are
// written as the file system has them.
QByteArray TextFileBytes(const QString& text) {
  return os::ToNativePath(text + QStringLiteral("\r\n"));
}
}  // namespace

void WriteBytesToFile(const QByteArray& bytes, const QString& path) {
  Fd fd(CreateAnew(Native(path), 0644));
  if (fd.get() < 0) Raise(errno);
  WriteAllAndClose(fd, bytes);
}

void WriteTextFile(const QString& text, const QString& path) {
  WriteBytesToFile(TextFileBytes(text), path);
}

void RewriteTextFile(const QString& text, const QString& path) {
  const QByteArray native = Native(path);
  Fd fd(::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || st.st_nlink != 1) {
    fd.close();
    WriteTextFile(text, path);
    return;
  }
  // Written over the old text, then cut to its own length. A file first cut to nothing and
  // then written is flushed to the disk when it is closed (ext4 guards files replaced that
  // way): a disk write for every page's batch.
  const QByteArray bytes = TextFileBytes(text);
  WriteAll(fd, bytes);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) Raise(errno);
  if (fd.close() != 0) Raise(errno);
}

bool AddFileName(const QString& original, const QString& path) {
  struct stat st;
  const QByteArray from = Native(original);
  return ::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::link(from.constData(), Native(path).constData()) == 0;
}

void MakeExecutable(const QString& path) {
  struct stat st;
  QByteArray native = Native(path);
  if (::lstat(native.constData(), &st) != 0) Raise(errno);
  if (!S_ISREG(st.st_mode)) Raise(EINVAL);
  mode_t mode = st.st_mode | S_IXUSR;
  if (st.st_mode & S_IRGRP) mode |= S_IXGRP;
  if (st.st_mode & S_IROTH) mode |= S_IXOTH;
  if (::chmod(native.constData(), mode & 07777) != 0) Raise(errno);
}

FileStamp StampOf(const QString& path) {
  struct stat st;
  FileStamp stamp;
  if (::stat(Native(path).constData(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.regular = S_ISREG(st.st_mode);
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

void MakeFolderPath(const QString& path) {
  const QByteArray native = Native(path);
  // Each missing folder from the top down; folders there already are passed.
  for (qsizetype at = native.indexOf('/', 1);; at = native.indexOf('/', at + 1)) {
    const QByteArray folder = at < 0 ? native : native.left(at);
    struct stat st;
    if (!folder.isEmpty() && ::mkdir(folder.constData(), 0777) != 0 &&
        (errno != EEXIST || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)))
      throw Failure(QStringLiteral("The folder cannot be made (%1): %2")
                        .arg(DescribeErrno(errno == EEXIST ? ENOTDIR : errno),
                             os::ShownName(os::FromNativePath(folder))));
    if (at < 0) return;
  }
}

bool OpenFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* why) {
  // Qt would pass the name through its text encoding, which has no form for bytes that are
  // no valid UTF-8: the file is opened here, and Qt takes the descriptor.
  int flags = O_CLOEXEC;
  const bool reads = (mode & QIODevice::ReadOnly) != 0;
  if (mode & QIODevice::Append)
    flags |= O_CREAT | O_APPEND | (reads ? O_RDWR : O_WRONLY);
  else if (mode & QIODevice::WriteOnly)
    flags |= O_CREAT | O_TRUNC | (reads ? O_RDWR : O_WRONLY);
  else
    flags |= O_RDONLY;
  const int fd = ::open(Native(path).constData(), flags, 0666);
  if (fd < 0) {
    if (why) *why = DescribeErrno(errno);
    return false;
  }
  if (file.open(fd, mode, QFileDevice::AutoCloseHandle)) return true;
  if (why) *why = file.errorString();
  ::close(fd);
  return false;
}

bool SameFile(const QString& a, const QString& b) {
  FileStamp sa = StampOf(a), sb = StampOf(b);
  return sa.exists && sb.exists && sa.device == sb.device && sa.inode == sb.inode;
}

}  // namespace pelloran
