#pragma once

#include <QString>

namespace pelloran {

// The folder separator of this platform.
#ifdef _WIN32
inline constexpr QChar kSeparator = u'\\';
#else
inline constexpr QChar kSeparator = u'/';
#endif

// Joins a folder and a name with one separator. A folder that already ends with the
// separator (a root such as "/" or "C:\\") gets none added, so a root join gives "/name".
QString JoinPath(const QString& folder, const QString& name);

// The folder followed by one separator, unless it already ends with one.
QString WithTrailingSeparator(const QString& folder);

// The characters after the last separator; the whole text when it holds none.
QString FileNamePart(const QString& path);

// The folder part of a path: everything before the last separator ("/" for "/name").
QString FolderPart(const QString& path);

// A path as the user or a script typed it, in the form the program shows and uses. On
// Windows "/" becomes "\" and a relative path ("sub\a.tif"), a drive-relative one
// ("Z:a.tif", taken in that drive's current folder) or one from the current drive's
// root ("\a.tif") is made absolute; an absolute path keeps its text. Elsewhere the path
// is kept as it is. "" stays "".
QString ToPlatformPath(const QString& typed);

// The working folder, its name as the system holds it.
QString CurrentFolder();

// A path made absolute against the working folder, with "." and ".." taken out and one
// separator between names. Touches no file; the name keeps every character it had (bytes
// that are no valid text included).
QString AbsolutePath(const QString& path);

// The temporary folder: $TEMP when it is set and not empty (a relative value is taken
// against the working folder); otherwise a
// private per-user folder (mode 0700, owned by the user) under the system's
// temporary folder, created on first use.
QString TempFolder();

// The private per-user temporary folder under base: "pelloran-<uid>" when it is a
// real folder owned by the user and closed to everyone else (created so when
// missing); otherwise a fresh "pelloran-<uid>-XXXXXX". Raises a Failure when
// neither can be had.
QString PrivateTempFolderIn(const QString& base);

// The folder of the running program, without a trailing separator except at the root.
QString ProgramFolder();

// The user's desktop folder as the desktop environment names it (XDG), or the home
// folder when there is none. No trailing separator (except at the root).
QString DesktopFolder();

}  // namespace pelloran

namespace pelloran {

// The file-system path of a special shell folder; only 0, the desktop, is known.
// "" for any other id.
QString GetSpecialFolderPath(int folderId);

// The desktop folder followed by one separator.
QString DesktopFolderPath();

}  // namespace pelloran
