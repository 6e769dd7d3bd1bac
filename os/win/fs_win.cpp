// File-system primitives on Windows: the wide-character file APIs throughout, so that
// names beyond the ANSI code page work; hidden and system are the file system's
// attributes.
#include "os/fs.h"

#include "common/durable_file.h"

#include "os/errors.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/win/win32.h"

#include <algorithm>
#include <vector>

namespace pelloran {
namespace {

// The runtime's wording for the common failures, so the error report reads as users
// of desktop programs know it.
QString DescribeError(DWORD err) {
  // Eleven codes get fixed short texts. Any other code takes the system's own message for it, or
  // "System error N" when the system has none; for example, code 12345 with no message gives
  // "System error 12345".
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return QStringLiteral("File not found");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return QStringLiteral("Path not found");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return QStringLiteral("Permission denied");
    case ERROR_WRITE_PROTECT:
      return QStringLiteral("Path/File access error");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return QStringLiteral("Disk full");
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return QStringLiteral("Bad file name or number");
    default: {
      wchar_t* text = nullptr;
      // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
      // through the address passed here, which is why that address is cast; LocalFree below
      // releases it.
      DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      // trimmed() drops the line break that system messages end with, so the text can be followed
      // by ": path".
      QString described =
          n ? win::FromWide(text, n).trimmed() : QStringLiteral("System error %1").arg(err);
      if (text) ::LocalFree(text);
      return described;
    }
  }
}

[[noreturn]] void Raise(DWORD err) {
  throw Failure(DescribeError(err));
}

// Must run straight after the failing call, before any other call can overwrite the thread's last
// error.
[[noreturn]] void RaiseLast() {
  Raise(::GetLastError());
}

// WriteFile takes a DWORD count, so a large buffer goes out in chunks of at most 1 GiB; a 3 GiB
// buffer takes three calls. The loop also carries on after a partial write.
void WriteAll(HANDLE file, const char* data, qsizetype size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(size, 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) RaiseLast();
    data += written;
    size -= written;
  }
}

// An empty path never reaches the system, so it cannot be taken as the current folder.
DWORD AttributesOf(const QString& path) {
  if (path.isEmpty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(win::Wide(path).c_str());
}

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out first.
bool IsDirectory(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A listing without attribute flags sees neither hidden nor system entries.
bool IsHiddenOrSystem(DWORD attrs) {
  return (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

}  // namespace

// True for any entry, whether folder, hidden or system.
bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// Names make nothing hidden here: the hidden attribute does.
bool IsHiddenName(const QString&) {
  return false;
}

// Only an existing entry that is not a folder and carries neither the hidden nor the system
// attribute counts.
bool PlainFileExists(const QString& path) {
  DWORD attrs = AttributesOf(path);
  return attrs != INVALID_FILE_ATTRIBUTES && !IsDirectory(attrs) && !IsHiddenOrSystem(attrs);
}

// A failed lookup becomes kInvalidAttributes; any other value passes through bit for bit.
std::uint32_t GetFileAttributes(const QString& path) {
  DWORD attrs = AttributesOf(path);
  return attrs == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : static_cast<std::uint32_t>(attrs);
}

namespace {

// The attributes come with the listing, so filtering needs no further call for each entry.
struct DirEntry {
  QString name;
  DWORD attrs;
};

// Every entry of a folder except "." and "..", in listing order.
std::vector<DirEntry> ReadFolder(const QString& folder) {
  std::vector<DirEntry> entries;
  // An empty folder means the current one. "folder\*" matches every entry, and FindExInfoBasic
  // leaves out the short names.
  QString pattern = WithTrailingSeparator(folder.isEmpty() ? QStringLiteral(".") : folder) + u'*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(win::Wide(pattern).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A missing or unreadable folder lists as empty rather than failing.
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    QString name = win::FromWide(data.cFileName);
    // continue in a do-while jumps to the condition, so FindNextFileW still advances.
    if (name == u"." || name == u"..") continue;
    entries.push_back({name, data.dwFileAttributes});
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  // The result is sorted with ListingLess, so the order does not depend on the order the file
  // system returns entries in.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return ListingLess(a.name, b.name); });
  return entries;
}

bool IsDriveRoot(const QString& path) {
  return path.size() == 3 && path[0].isLetter() && path[1] == u':' && path[2] == kSeparator;
}

}  // namespace

// Every entry that is not a folder and matches the wildcard is kept, hidden and system files
// included.
FileList ListFolderFiles(const QString& folder, const QString& pattern) {
  // Ordinary, hidden and system files; folders never.
  QStringList names;
  for (const DirEntry& e : ReadFolder(WithTrailingSeparator(folder))) {
    if (!IsDirectory(e.attrs) && WildcardMatch(e.name, pattern)) names.push_back(e.name);
  }
  return FileList(names);
}

// Folders are kept here; only hidden and system entries are dropped.
QStringList ListFolderEntries(const QString& folder) {
  QStringList names;
  for (const DirEntry& e : ReadFolder(folder)) {
    if (!IsHiddenOrSystem(e.attrs)) names.push_back(e.name);
  }
  return names;
}

// For a drive root or "\" the result is the first visible entry, or "" when there is none.
// Otherwise trailing separators are stripped, keeping at least one character, and the last name is
// returned if it exists and is visible, so "C:\Docs\" gives "Docs".
QString ListPathWithFolders(const QString& path) {
  if (IsDriveRoot(path) || path == QString(kSeparator)) {
    QStringList entries = ListFolderEntries(path);
    return entries.isEmpty() ? QString() : entries.first();
  }
  QString trimmed = path;
  while (trimmed.size() > 1 && (trimmed.endsWith(kSeparator) || trimmed.endsWith(u'/')))
    trimmed.chop(1);
  QString name = FileNamePart(trimmed);
  DWORD attrs = AttributesOf(trimmed);
  if (name.isEmpty() || attrs == INVALID_FILE_ATTRIBUTES || IsHiddenOrSystem(attrs))
    return QString();
  return name;
}

void DeleteFile(const QString& path) {
  if (!::DeleteFileW(win::Wide(path).c_str())) RaiseLast();
}

// Any failure is ignored.
void DeleteFileQuietly(const QString& path) {
  ::DeleteFileW(win::Wide(path).c_str());
}

// CREATE_NEW fails if the entry could not be removed, for example while another process holds it,
// instead of writing into that entry. FILE_SHARE_READ lets others read while the file is written.
void WriteBytesToFile(const QByteArray& bytes, const QString& path) {
  // Created anew: an entry of that name (an older file, or a link) is removed first.
  ::DeleteFileW(win::Wide(path).c_str());
  win::Handle file(::CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) RaiseLast();
  WriteAll(file.get(), bytes.constData(), bytes.size());
  // The handle is closed here so that a failing close raises, since data can still fail to reach
  // the disk at that point.
  if (!::CloseHandle(file.release())) RaiseLast();
}

void WriteTextFile(const QString& text, const QString& path) {
  // The ANSI code page, as the system's command interpreter reads batch files.
  WriteBytesToFile((text + QStringLiteral("\r\n")).toLocal8Bit(), path);
}

void RewriteTextFile(const QString& text, const QString& path) {
  WriteTextFile(text, path);  // NTFS makes files cheaply: no need to keep the old one
}

// Always false here.
bool AddFileName(const QString&, const QString&) {
  return false;
}

void MakeExecutable(const QString& path) {
  // A program runs by its name's extension; there is no permission to give, but the
  // file must be there.
  if (AttributesOf(path) == INVALID_FILE_ATTRIBUTES) RaiseLast();
}

namespace {

// A file name Windows can hold: not longer than a component may be (255 UTF-16 units),
// none of the characters it reserves.
bool NameIsValid(const QString& name) {
  // The 255 limit counts UTF-16 units. Control characters below 32 and the nine reserved
  // characters are refused, so "a:b" fails.
  if (name.isEmpty() || name.size() > 255) return false;
  for (QChar c : name) {
    if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c)) return false;
  }
  return true;
}

// Opens a plain file for reading; folders and devices are refused without opening.
HANDLE OpenRegularForReading(const QString& path) {
  // Refusals set ERROR_ACCESS_DENIED, so callers that read the last error report "Permission
  // denied".
  DWORD attrs = AttributesOf(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
  if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = ::CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Something can pass the attribute check and still open as a pipe or character device; only disk
  // files are kept.
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Copies what is left of `in` into `out`; 0 or the error.
DWORD CopyContents(HANDLE in, HANDLE out) {
  // Uses a 1 MiB buffer. The inner loop finishes partial writes, and the first error code is
  // returned so the caller can clean up before raising.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return ::GetLastError();
    if (got == 0) return 0;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!::WriteFile(out, buffer.data() + done, got - done, &written, nullptr))
        return ::GetLastError();
      done += written;
    }
  }
}

}  // namespace

// The target is created new and unshared, so no one else sees it half written. If the copy or the
// close fails, it is deleted before the error is raised.
void CopyForReading(const QString& from, const QString& to) {
  win::Handle in(OpenRegularForReading(from));
  if (!in.valid()) RaiseLast();
  ::DeleteFileW(win::Wide(to).c_str());  // a link of that name goes, not what it names
  win::Handle out(::CreateFileW(win::Wide(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) RaiseLast();
  DWORD err = CopyContents(in.get(), out.get());
  // A close failure is reported only when the copy itself succeeded; the first error wins.
  if (!::CloseHandle(out.release()) && !err) err = ::GetLastError();
  if (err) {
    ::DeleteFileW(win::Wide(to).c_str());
    Raise(err);
  }
}

bool FileNameFits(const QString& name) {
  return NameIsValid(name);
}

// The name is checked before anything is opened. A name longer than 255 units and one with invalid
// characters get separate messages, and each failure names the target through ShownName.
// DurableFile's error() values are treated as Windows error codes.
void DeliverFile(const QString& from, const QString& to) {
  auto fail = [&](const QString& why) {
    throw Failure(why + QStringLiteral(": ") + os::ShownName(to));
  };
  QString name = FileNamePart(to);
  if (!NameIsValid(name)) {
    fail(name.size() > 255 ? QStringLiteral("The file name is too long")
                           : QStringLiteral("The file name cannot be written on this file system"));
  }
  win::Handle in(OpenRegularForReading(from));
  if (!in.valid()) fail(DescribeError(::GetLastError()));
  durable::DurableFile out;
  if (!out.Open(to.toStdString(), durable::NewFileMode()))
    fail(DescribeError(static_cast<DWORD>(out.error())));
  DWORD err = CopyContents(in.get(), reinterpret_cast<HANDLE>(out.Native()));
  if (err) fail(DescribeError(err));
  if (!out.Commit()) fail(DescribeError(static_cast<DWORD>(out.error())));
}

int RemoveStalePartialFiles(const QString& folder) {
  return durable::RemoveStalePartials(folder.toStdString());
}

// A rename with replacement is tried only for a plain source (no folder, no reparse point), a
// valid target name and a target that is not a folder. If that is not possible, or the rename
// fails, as it does across volumes, the file is copied through DeliverFile and the source deleted.
// If DeliverFile throws, the source stays.
void MoveFileInto(const QString& from, const QString& to) {
  DWORD attrs = AttributesOf(from);
  if (NameIsValid(FileNamePart(to)) && attrs != INVALID_FILE_ATTRIBUTES &&
      !(attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      !IsDirectory(AttributesOf(to)) &&
      ::MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return;
  DeliverFile(from, to);
  ::DeleteFileW(win::Wide(from).c_str());
}

// The probe carries the process id, so two instances never clash; ".pelloran-4242.probe" for
// process 4242. CREATE_NEW plus DELETE_ON_CLOSE means closing the handle also removes the file.
FolderState CheckFolderForWriting(const QString& folder) {
  DWORD attrs = AttributesOf(folder);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FolderState::Missing;
  if (!IsDirectory(attrs)) return FolderState::NotAFolder;
  QString probe =
      JoinPath(folder, QStringLiteral(".pelloran-%1.probe").arg(::GetCurrentProcessId()));
  HANDLE file = ::CreateFileW(win::Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FolderState::NotWritable;
  ::CloseHandle(file);
  return FolderState::Writable;
}

// Only FILE_READ_ATTRIBUTES is asked for, with every share mode, so files that others hold open
// still answer. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder. On any failure the default
// stamp comes back.
FileStamp StampOf(const QString& path) {
  FileStamp stamp;
  if (path.isEmpty()) return stamp;
  win::Handle file(::CreateFileW(win::Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) return stamp;
  stamp.exists = true;
  stamp.regular = !IsDirectory(info.dwFileAttributes);
  stamp.device = info.dwVolumeSerialNumber;
  // The volume serial and the 64-bit file index together identify a file, in the way device and
  // inode do on POSIX.
  stamp.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // 100 ns steps since 1601.
  std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                        info.ftLastWriteTime.dwLowDateTime;
  stamp.mtimeNs = static_cast<std::int64_t>(ticks) * 100;
  return stamp;
}

// Windows compares names without regard to case, so "Report.TXT" and "report.txt" get one key.
QString FileNameKey(const QString& name) {
  return name.toCaseFolded();
}

// The search starts at index 3 to pass over "C:\". For "C:\A\B", "C:\A" is handled first and then
// the whole path.
void MakeFolderPath(const QString& path) {
  // Each missing folder from the top down; the root and folders there already are passed.
  for (qsizetype at = path.indexOf(kSeparator, 3);; at = path.indexOf(kSeparator, at + 1)) {
    const QString folder = at < 0 ? path : path.left(at);
    if (!folder.isEmpty() && !IsDirectory(AttributesOf(folder)) &&
        !::CreateDirectoryW(win::Wide(folder).c_str(), nullptr)) {
      DWORD err = ::GetLastError();
      // If a concurrent creator made the folder between the check and the call,
      // ERROR_ALREADY_EXISTS is accepted as long as a folder is now there.
      if (err != ERROR_ALREADY_EXISTS || !IsDirectory(AttributesOf(folder)))
        throw Failure(DescribeError(err) + QStringLiteral(": ") + folder);
    }
    if (at < 0) return;
  }
}

bool OpenFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* why) {
  file.setFileName(path);  // names are UTF-16 here: Qt opens them as they are
  if (file.open(mode)) return true;
  if (why) *why = file.errorString();
  return false;
}

// Two names match when they reach one file on one volume, as hard links or differently spelled
// paths can; an entry that does not exist matches nothing.
bool SameFile(const QString& a, const QString& b) {
  FileStamp sa = StampOf(a), sb = StampOf(b);
  return sa.exists && sb.exists && sa.device == sb.device && sa.inode == sb.inode;
}

}  // namespace pelloran
