// Tool batches on Windows. The command interpreter reads a batch file in the code page
// of its console, which for the hidden console of a started batch is the OEM code page
// (437, 850, ...), not the ANSI code page the program's other text files are in. A
// character that code page does not hold would arrive as another one, and Windows'
// best-fit conversion would even turn look-alikes of '"', '&' or '%' into those very
// characters. So a batch is written only when every character of it is held exactly,
// and the run folder is named in a form that is.
#include "os/batch_text.h"

#include "os/errors.h"
#include "os/fs.h"
#include "os/win/win32.h"

#include <algorithm>
#include <vector>

namespace pelloran {

std::optional<QByteArray> EncodeExactly(const QString& text, unsigned codePage) {
  if (text.isEmpty()) return QByteArray();
  std::wstring wide = win::Wide(text);
  const int length = static_cast<int>(wide.size());
  // UTF-7 and UTF-8 take no default-character arguments; they hold every character.
  const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
  const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  int needed = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr,
                                     utf ? nullptr : &usedDefault);
  if (needed <= 0 || usedDefault) return std::nullopt;
  QByteArray bytes(needed, Qt::Uninitialized);
  usedDefault = FALSE;
  int written = ::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed,
                                      nullptr, utf ? nullptr : &usedDefault);
  if (written != needed || usedDefault) return std::nullopt;
  // Some code pages map a character without a form of its own to another one without
  // saying so: only a text that comes back unchanged is held exactly.
  std::vector<wchar_t> back(wide.size() + 1);
  int read = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.constData(), written,
                                   back.data(), static_cast<int>(back.size()));
  if (read != length || std::wstring(back.data(), read) != wide) return std::nullopt;
  return bytes;
}

QString WithPercentsDoubled(const QString& text) {
  QString doubled = text;
  doubled.replace(u'%', QStringLiteral("%%"));
  return doubled;
}

QString ExactFormOf(const QString& folder, unsigned codePage,
                    const std::function<QString(const QString&)>& shortForm) {
  if (EncodeExactly(folder, codePage)) return folder;
  QString alternative = shortForm(folder);
  if (!alternative.isEmpty() && EncodeExactly(alternative, codePage)) return alternative;
  return QString();
}

namespace {

// The file system's short form of an existing path; "" when there is none. A path too
// long for the plain calls is asked for with the "\\?\" prefix, which the answer then
// loses again.
QString ShortPathOf(const QString& path) {
  const QString asked = path.size() > kLongestToolPath && !path.startsWith(QStringLiteral("\\\\"))
                            ? QStringLiteral("\\\\?\\") + path
                            : path;
  std::wstring wide = win::Wide(asked);
  DWORD needed = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return QString();
  std::vector<wchar_t> buffer(needed);
  DWORD n = ::GetShortPathNameW(wide.c_str(), buffer.data(), needed);
  if (!n || n >= needed) return QString();
  QString form = win::FromWide(buffer.data(), n);
  if (asked != path && form.startsWith(QStringLiteral("\\\\?\\"))) form = form.mid(4);
  return form;
}

// "C:\..." for "\\?\C:\..." and "\\.\C:\..."; the path itself when it has no such
// prefix; "" for any other "\\?\" or "\\.\" path (a share, a volume, a device).
QString WithoutLocalPrefix(const QString& path) {
  if (!path.startsWith(QStringLiteral("\\\\?\\")) && !path.startsWith(QStringLiteral("\\\\.\\")))
    return path;
  const QString rest = path.mid(4);
  if (rest.size() >= 3 && rest[0].isLetter() && rest[1] == u':' && rest[2] == u'\\') return rest;
  return QString();
}

bool Fits(const QString& folder, int below) {
  return folder.size() + 1 + below <= kLongestToolPath;
}

[[noreturn]] void RefuseLength(const QString& temporaryFolder, int longest) {
  throw Failure(
      QStringLiteral("The temporary folder %1 is too long a path for the conversion tools: "
                     "with the files of a run inside, paths would be longer than %2 characters, "
                     "even through its short name. Nothing was converted. "
                     "Set the environment variable TEMP to a folder with a path of at most %3 "
                     "characters, such as C:\\Temp, and start Pelloran again.")
          .arg(temporaryFolder)
          .arg(kLongestToolPath)
          .arg(std::max(longest, 3)));
}

}  // namespace

QString RunFolderBaseForm(const QString& temporaryFolder, int below, int programsBelow) {
  return RunFolderBaseForm(temporaryFolder, below, programsBelow, ShortPathOf);
}

QString RunFolderBaseForm(const QString& temporaryFolder, int below, int programsBelow,
                          const std::function<QString(const QString&)>& shortForm) {
  const QString plain = WithoutLocalPrefix(temporaryFolder);
  // The command interpreter cannot work in a folder on a network share (it falls back to
  // the Windows folder), nor in one named by a device path.
  if (plain.isEmpty() || plain.startsWith(QStringLiteral("\\\\"))) {
    throw Failure(
        QStringLiteral("The temporary folder %1 is not a folder on a drive, and the command "
                       "interpreter that runs the conversion tools cannot work in it. Nothing "
                       "was converted. Set the environment variable TEMP to a folder on a "
                       "drive, such as C:\\Temp, and start Pelloran again.")
            .arg(temporaryFolder));
  }
  // The command interpreter finds the programs it starts by their own, long path (Wine's
  // does, and nothing is gained by counting on Windows' doing otherwise): that path must
  // fit whatever form names the folder.
  if (!Fits(plain, programsBelow))
    RefuseLength(temporaryFolder, kLongestToolPath - 1 - std::max(below, programsBelow));
  if (Fits(plain, below)) return plain;
  const QString alternative = WithoutLocalPrefix(shortForm(plain));
  if (!alternative.isEmpty() && Fits(alternative, below)) return alternative;
  RefuseLength(temporaryFolder, kLongestToolPath - 1 - below);
}

QString BatchFormOfFolder(const QString& runFolder, const QString& temporaryFolder, int below) {
  return BatchFormOfFolder(runFolder, temporaryFolder, ::GetOEMCP(), ShortPathOf, below);
}

QString BatchFormOfFolder(const QString& runFolder, const QString& temporaryFolder,
                          unsigned codePage,
                          const std::function<QString(const QString&)>& shortForm, int below) {
  // The first form the code page holds exactly and that is short enough.
  bool held = false;
  for (int i = 0; i < 2; ++i) {
    const QString form = i == 0 ? runFolder : shortForm(runFolder);
    if (form.isEmpty() || !EncodeExactly(form, codePage)) continue;
    held = true;
    if (Fits(form, below)) return form;
  }
  if (held) RefuseLength(temporaryFolder, kLongestToolPath - 1 - below);
  throw Failure(
      QStringLiteral("The temporary folder %1 has characters in its name that the command "
                     "interpreter cannot read (code page %2), and it has no short name that "
                     "could stand in for it. Nothing was converted. Set the environment "
                     "variable TEMP to a folder whose path holds only plain letters and "
                     "digits, such as C:\\Temp, and start Pelloran again.")
          .arg(temporaryFolder)
          .arg(codePage));
}

void WriteBatchFile(const QString& text, const QString& path) {
  std::optional<QByteArray> bytes =
      EncodeExactly(WithPercentsDoubled(text) + QStringLiteral("\r\n"), ::GetOEMCP());
  if (!bytes) {
    throw Failure(QStringLiteral("The batch cannot be written so that the command interpreter "
                                 "reads it as it is: ") +
                  path);
  }
  WriteBytesToFile(*bytes, path);
}

}  // namespace pelloran
