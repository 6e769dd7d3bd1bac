// Names as the system holds them. On Linux a name is a string of bytes that need not be
// UTF-8; the program's texts are QStrings. The mapping here is lossless both ways: valid
// UTF-8 is decoded as usual, and each byte that is not part of valid UTF-8 becomes one
// lone surrogate U+DC80..U+DCFF, which turns back into that byte. Every file-system call
// of the platform layer and the program's arguments go through it, so a file is found
// whatever bytes its name holds. On Windows names are UTF-16 already: UTF-8 both ways.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelloran::os {

// The system's bytes for a path, and back.
QByteArray ToNativePath(const QString& path);
QString FromNativePath(const QByteArray& bytes);

// The program's arguments after the program name, decoded as paths are.
QStringList DecodeArguments(int argc, char** argv);

// A name as a message can show it faithfully: bytes that are no valid text (see above)
// as "\xNN", control characters as "\n", "\t", "\r", "\e" or "\xNN" (so that no name
// can move the cursor or rewrite a terminal's line). Printable text is unchanged.
QString ShownName(const QString& name);

}  // namespace pelloran::os
