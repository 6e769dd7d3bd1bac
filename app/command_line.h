#pragma once

#include <QString>
#include <QStringList>

namespace pelloran {

// What the program's command line asks for. Started by a file manager ("Open with",
// the desktop entry's "pelloran %F") it gets the chosen files and folders; started
// without arguments it behaves as it always did.
struct ProgramCommand {
  enum class Action { Start, Help, Version, UsageError };
  Action action = Action::Start;
  // Start: the files and folders for the list, each an absolute path, in the order
  // given; they are added exactly as a drop of them on the list adds them.
  QStringList files;
  QString error;  // UsageError: what is wrong, one line
};

// Reads the arguments after the program name (Qt's own options already taken out):
//   pelloran [--] [FILE|FOLDER]...
//   pelloran --help | -h | --version
// A relative name is made absolute against workingFolder (and cleaned of "." and
// ".."); an absolute one is kept exactly as given, as a drop gives it; an empty
// argument names nothing and is left out. "--" ends the options; a lone "-" is a name;
// any other argument that begins with "-" before "--" is a usage error.
ProgramCommand ParseProgramArguments(const QStringList& args, const QString& workingFolder);

// The arguments without the options Qt's application object takes out of the command
// line for itself (-platform NAME, -style=NAME, -reverse, the X11 ones as -display NAME,
// each also with two dashes), so that the command line can be read before there is an
// application object, which needs a display. Nothing after "--" is an option. Names that
// Qt does not know stay, and are refused as unknown options by ParseProgramArguments.
QStringList WithoutToolkitOptions(const QStringList& args);

// The --help text.
QString ProgramHelpText(const QString& programName);

}  // namespace pelloran
