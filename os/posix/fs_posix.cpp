// File-system primitives on POSIX systems.
#include "os/fs.h"

#include "os/errors.h"
#include "os/paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelloran {
namespace {

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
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

void WriteAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Raise(err);
    }
    data += n;
    size -= n;
  }
}

}  // namespace

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st;
  return ::stat(Native(path).constData(), &st) == 0;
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
    entries.push_back(
        {QFile::decodeName(ent->d_name), S_ISDIR(st.st_mode) != 0, S_ISREG(st.st_mode) != 0});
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

void CopyFile(const QString& from, const QString& to) {
  int in = ::open(Native(from).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Raise(errno);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    Raise(err);
  }
  int out = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    Raise(err);
  }
  // The kernel copies (or shares the blocks, where the file system can) without the
  // data passing through us; plain reads and writes where it cannot.
  bool kernelCopy = true;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF) {
      kernelCopy = false;
      break;
    }
    int err = errno;
    ::close(in);
    ::close(out);
    Raise(err);
  }
  if (!kernelCopy) {
    // Start over from the first byte in case the kernel copied part of it.
    if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) < 0) {
      int err = errno;
      ::close(in);
      ::close(out);
      Raise(err);
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(in);
        ::close(out);
        Raise(err);
      }
      if (n == 0) break;
      try {
        WriteAll(out, buffer.data(), n);
      } catch (...) {
        ::close(in);
        throw;
      }
    }
  }
  ::close(in);
  if (::close(out) != 0) Raise(errno);
}

void DeleteFile(const QString& path) {
  if (::unlink(Native(path).constData()) != 0) Raise(errno);
}

void DeleteFileQuietly(const QString& path) {
  ::unlink(Native(path).constData());
}

void WriteBytesToFile(const QByteArray& bytes, const QString& path) {
  int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Raise(errno);
  WriteAll(fd, bytes.constData(), bytes.size());
  if (::ftruncate(fd, bytes.size()) != 0) {
    int err = errno;
    ::close(fd);
    Raise(err);
  }
  if (::close(fd) != 0) Raise(errno);
}

void WriteTextFile(const QString& text, const QString& path) {
  QByteArray bytes = (text + QStringLiteral("\r\n")).toLocal8Bit();
  int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Raise(errno);
  WriteAll(fd, bytes.constData(), bytes.size());
  if (::close(fd) != 0) Raise(errno);
}

void MakeExecutable(const QString& path) {
  struct stat st;
  QByteArray native = Native(path);
  if (::stat(native.constData(), &st) != 0) Raise(errno);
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
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

bool SameFile(const QString& a, const QString& b) {
  FileStamp sa = StampOf(a), sb = StampOf(b);
  return sa.exists && sb.exists && sa.device == sb.device && sa.inode == sb.inode;
}

}  // namespace pelloran
