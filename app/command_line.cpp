/*
 * Turns the program's arguments into a ProgramCommand, sets aside the toolkit's own options first,
 * and gives the --help text. WithoutToolkitOptions runs on the raw arguments, so
 * ParseProgramArguments sees only the program's own options and names. The parser stops at the
 * first --help, -h, --version or unknown dash argument. Otherwise it collects the named paths as
 * absolute paths, in argument order.
 */
#include "app/command_line.h"
#include "os/paths.h"

#include <QDir>

namespace pelloran {

ProgramCommand ParseProgramArguments(const QStringList& args, const QString& workingFolder) {
  ProgramCommand command;
  // Stays true until the first "--". After it, every argument is taken as a name, even one that
  // begins with "-".
  bool options = true;
  for (const QString& arg : args) {
    if (options && arg == QStringLiteral("--")) {
      options = false;
      continue;
    }
    // Help and version return at once, and names given before them are dropped: "a.tif --help"
    // yields Help with no files.
    if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
      return ProgramCommand{ProgramCommand::Action::Help, {}, {}};
    }
    if (options && arg == QStringLiteral("--version")) {
      return ProgramCommand{ProgramCommand::Action::Version, {}, {}};
    }
    // The size check lets a lone "-" fall through as a name. "-x" before any "--" yields
    // UsageError with "unknown option '-x'".
    if (options && arg.startsWith(u'-') && arg.size() > 1) {
      return ProgramCommand{
          ProgramCommand::Action::UsageError, {}, QStringLiteral("unknown option '%1'").arg(arg)};
    }
    if (arg.isEmpty()) continue;  // names nothing
    // "/" and drive-relative names take the platform's form first.
    const QString path = ToPlatformPath(arg);
    // A relative name is resolved against workingFolder, and cleanPath folds "." and "..". For
    // example, "sub/../a.tif" in "/home/u" becomes "/home/u/a.tif". An absolute name goes in
    // unchanged.
    command.files << (QDir::isAbsolutePath(path)
                          ? path
                          : QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path)));
  }
  return command;
}

QStringList WithoutToolkitOptions(const QStringList& args) {
  // QGuiApplication's and QApplication's options, and those of the X11 platform plugin.
  static const QStringList withValue{
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("session"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
      QStringLiteral("display"),
      QStringLiteral("geometry"),
      QStringLiteral("title"),
      QStringLiteral("name"),
      QStringLiteral("icon"),
      QStringLiteral("visual"),
      QStringLiteral("ncols"),
      QStringLiteral("fn"),
      QStringLiteral("font"),
      QStringLiteral("bg"),
      QStringLiteral("background"),
      QStringLiteral("fg"),
      QStringLiteral("foreground"),
      QStringLiteral("btn"),
      QStringLiteral("button"),
      QStringLiteral("qdevicepixelratio"),
  };
  static const QStringList flags{
      QStringLiteral("reverse"), QStringLiteral("widgetcount"),   QStringLiteral("nograb"),
      QStringLiteral("dograb"),  QStringLiteral("sync"),          QStringLiteral("testability"),
      QStringLiteral("cmap"),    QStringLiteral("qmljsdebugger"),
  };
  // Plain arguments and options Qt does not know are kept, in their original order.
  QStringList rest;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Everything from "--" on, the "--" itself included, is copied unchanged, so
    // ParseProgramArguments still sees where the options end.
    if (arg == QStringLiteral("--")) {
      rest += args.mid(i);
      break;
    }
    // "-style" and "--style" both reduce to "style". An argument without a leading dash is kept as
    // it is.
    QString name = arg;
    if (name.startsWith(QStringLiteral("--")))
      name.remove(0, 2);
    else if (name.startsWith(u'-'))
      name.remove(0, 1);
    else {
      rest << arg;
      continue;
    }
    // With "=", the value sits in the same argument, so "-style=Fusion" is dropped alone. A flag
    // written with "=" is dropped as well.
    const qsizetype equals = name.indexOf(u'=');
    const QString bare = equals < 0 ? name : name.left(equals);
    if (equals >= 0 && (withValue.contains(bare) || flags.contains(bare))) continue;
    if (equals < 0 && flags.contains(bare)) continue;
    // A value-taking option without "=" also drops the next argument: "-platform offscreen a.tif"
    // leaves only "a.tif". As the last argument it has no value, so it is kept and the parser then
    // reports it as an unknown option.
    if (equals < 0 && withValue.contains(bare) && i + 1 < args.size()) {
      ++i;  // and its value
      continue;
    }
    rest << arg;
  }
  return rest;
}

// Every %1 in the text, both usage lines included, is replaced by programName.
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
