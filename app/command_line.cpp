#include "app/command_line.h"
#include "os/paths.h"

#include <QDir>

namespace pelloran {

ProgramCommand ParseProgramArguments(const QStringList& args, const QString& workingFolder) {
  ProgramCommand command;
  bool options = true;
  for (const QString& arg : args) {
    if (options && arg == QStringLiteral("--")) {
      options = false;
      continue;
    }
    if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
      return ProgramCommand{ProgramCommand::Action::Help, {}, {}};
    }
    if (options && arg == QStringLiteral("--version")) {
      return ProgramCommand{ProgramCommand::Action::Version, {}, {}};
    }
    if (options && arg.startsWith(u'-') && arg.size() > 1) {
      return ProgramCommand{
          ProgramCommand::Action::UsageError, {}, QStringLiteral("unknown option '%1'").arg(arg)};
    }
    if (arg.isEmpty()) continue;  // names nothing
    // "/" and drive-relative names take the platform's form first.
    const QString path = ToPlatformPath(arg);
    command.files << (QDir::isAbsolutePath(path)
                          ? path
                          : QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path)));
  }
  return command;
}

QString ProgramHelpText(const QString& programName) {
  return QStringLiteral(R"(usage: %1 [--] [FILE|FOLDER]...
       %1 --help | --version

Pelloran turns TIFF files, every page of multi-page files included, into JPEG files.
Started with files and folders, it adds them to its list as if they had been dropped
on it: a file as one row, a folder with every file in it and below it. Convert them
with "Start Converting". For the command line and scripts, see pelloran-convert(1).
)")
      .arg(programName);
}

}  // namespace pelloran
