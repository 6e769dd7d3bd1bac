#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelloran {

// How tool batches reach the command interpreter. A batch names the run folder and
// fixed names only, so the run folder's path is the one text in it the program does not
// choose.

// The longest path the command interpreter, a program's working folder and the tools take
// on Windows: MAX_PATH less its ending NUL.
inline constexpr int kLongestToolPath = 259;

// The form of the temporary folder that the run folder is made in, so that every path
// the run writes fits: on Windows the first of the folder's own path (a "\\?\C:\..." path
// without its prefix) and its short (8.3) form with which a path of `below` more
// characters (after a separator) stays within kLongestToolPath. The programs the batches
// start are found by their own path, so the folder's own path must hold `programsBelow`
// more characters in any case. When that is not so, or no form fits, or the folder is not
// on a drive (a network share, a device path), a Failure naming it says what to do.
// Elsewhere the folder as it is.
QString RunFolderBaseForm(const QString& temporaryFolder, int below, int programsBelow);

// The form of the run folder that the tool batches name it by: a path the batch can
// hold exactly, with which a path of `below` more characters (after a separator) stays
// within kLongestToolPath. On Windows that is the folder's own path when the console's code
// page holds every character of it, else its short (8.3) form when that one is held; when
// neither is, a Failure naming temporaryFolder says what to do. Elsewhere the folder's
// own path.
QString BatchFormOfFolder(const QString& runFolder, const QString& temporaryFolder, int below = 0);

// Writes a tool batch, followed by CR LF, in the encoding the command interpreter reads
// it in (on Windows the console's OEM code page, with each percent sign doubled so that
// it reaches the tool as one). A text that encoding cannot hold exactly is refused with
// a Failure and nothing is written. Raises a Failure.
void WriteBatchFile(const QString& text, const QString& path);

#ifdef _WIN32
// The text in the code page, exactly, or nothing: no character is replaced by a
// look-alike or by the default character.
std::optional<QByteArray> EncodeExactly(const QString& text, unsigned codePage);

// The batch text as the command interpreter must read it: "%" written as "%%".
QString WithPercentsDoubled(const QString& text);

// The first of folder and shortForm(folder) that the code page holds exactly; "" when
// neither is.
QString ExactFormOf(const QString& folder, unsigned codePage,
                    const std::function<QString(const QString&)>& shortForm);

// BatchFormOfFolder for a given code page and way to the short form.
QString BatchFormOfFolder(const QString& runFolder, const QString& temporaryFolder,
                          unsigned codePage,
                          const std::function<QString(const QString&)>& shortForm, int below = 0);

// RunFolderBaseForm for a given way to the short form.
QString RunFolderBaseForm(const QString& temporaryFolder, int below, int programsBelow,
                          const std::function<QString(const QString&)>& shortForm);
#endif

}  // namespace pelloran
