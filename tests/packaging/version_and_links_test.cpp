// What both programs say about themselves, and what the command-line driver links: the
// driver must run on a machine without any GUI library.
#include "common/version.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

// Runs a program to its end and returns what it wrote to standard output, read as UTF-8; standard
// error is not read. The exit code is stored only when a pointer is given.
QString RunProgram(const QString& program, const QStringList& args, int* exitCode = nullptr) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the window program start and answer --version on a machine without
  // a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(env);
  process.start(program, args);
  // A program that fails to start, or runs longer than 60 seconds, fails the calling test here,
  // but whatever output it gave is still returned.
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  if (exitCode) *exitCode = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(Version, GnuFormWithCopyrightAndLicence) {
  // VersionText ends each of its five lines with a line feed, so splitting gives six parts, the
  // last one empty; lines[3] is not checked.
  const QStringList lines = QString::fromStdString(VersionText("pelloran-convert")).split(u'\n');
  ASSERT_EQ(lines.size(), 6) << "five lines, each ending with a line feed";
  EXPECT_EQ(lines[0], QStringLiteral("pelloran-convert (Pelloran) ") +
                          QString::fromLatin1(ReleaseVersion().data(), ReleaseVersion().size()));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Copyright (C) 20"))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("License GPLv3+: GNU GPL version 3 or later "
                                     "<https://gnu.org/licenses/gpl.html>."));
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("There is NO WARRANTY")));
  EXPECT_TRUE(lines[5].isEmpty());
  // The release version compiled into the code must match the project version the build was
  // configured with.
  EXPECT_EQ(ReleaseVersion(), PROJECT_VERSION);
}

TEST(Version, BothProgramsPrintTheSharedText) {
  const struct {
    const char* file;
    const char* name;
  } programs[] = {{PELLORAN_FILE, "pelloran"}, {DRIVER_FILE, "pelloran-convert"}};
  for (const auto& program : programs) {
    int status = -1;
    const QString out =
        RunProgram(QString::fromLocal8Bit(program.file), {QStringLiteral("--version")}, &status);
    EXPECT_EQ(status, 0) << program.name;
    EXPECT_EQ(out, QString::fromStdString(VersionText(program.name))) << program.name;
  }
}

// The libraries a program asks the loader for (its DT_NEEDED entries).
QStringList NeededLibraries(const QString& file) {
  QStringList needed;
  const QString dynamic = RunProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
  for (const QString& line : dynamic.split(u'\n')) {
    const qsizetype open = line.indexOf(QStringLiteral("Shared library: ["));
    if (open < 0) continue;
    // 17 is the length of "Shared library: [", so a line holding "Shared library:
    // [libQt6Core.so.6]" yields libQt6Core.so.6, taken up to the closing bracket.
    const qsizetype start = open + 17;
    needed << line.mid(start, line.indexOf(u']', start) - start);
  }
  return needed;
}

TEST(Links, TheDriverNeedsQtCoreAndNoGuiLibrary) {
  const QStringList needed = NeededLibraries(QString::fromLocal8Bit(DRIVER_FILE));
  // An empty list means readelf printed no NEEDED lines, which would let the loop below pass
  // without checking anything.
  ASSERT_FALSE(needed.isEmpty()) << "readelf found no dynamic section";
  EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6")))
      << needed.join(u' ').toStdString();
  for (const QString& library : needed) {
    // Prefixes rather than full names, so any soname version of these libraries is caught.
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libGL", "libEGL",
                            "libOpenGL", "libfontconfig", "libfreetype"})
      EXPECT_FALSE(library.startsWith(QLatin1String(gui))) << library.toStdString();
  }
  // The window program, by contrast, needs the widgets; the check itself can see them.
  EXPECT_TRUE(NeededLibraries(QString::fromLocal8Bit(PELLORAN_FILE))
                  .contains(QStringLiteral("libQt6Widgets.so.6")));
}

}  // namespace
}  // namespace pelloran::testing
