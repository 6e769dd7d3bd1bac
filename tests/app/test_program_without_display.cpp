// The built program's --help and --version, with no window system to be reached.
#include "common/version.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace pelloran {
namespace {

struct Answer {
  bool exited = false;
  int code = -1;
  QString out, err;
};

Answer RunProgram(const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(QString::fromLatin1(name));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(PROGRAM_FILE), args);
  Answer a;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return a;
  }
  a.exited = p.exitStatus() == QProcess::NormalExit;
  a.code = p.exitCode();
  a.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  a.err = QString::fromLocal8Bit(p.readAllStandardError());
  return a;
}

TEST(ProgramWithoutDisplay, HelpAndVersionAnswerAndExitZero) {
  const QString version = QString::fromStdString(VersionText("pelloran"));
  struct Case {
    QStringList args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"-h", "file.tif"}, true},
      {{"--version"}, false},
      // After one of Qt's own options the application answers, on the platform asked for.
      {{"-platform", "offscreen", "--version"}, false},
  };
  for (const Case& c : cases) {
    Answer a = RunProgram(c.args);
    const std::string what = c.args.join(u' ').toStdString();
    EXPECT_TRUE(a.exited) << what << ": " << a.err.toStdString();
    EXPECT_EQ(a.code, 0) << what << ": " << a.err.toStdString();
    if (c.help)
      EXPECT_TRUE(a.out.startsWith(QStringLiteral("usage: pelloran "))) << what;
    else
      EXPECT_EQ(a.out, version) << what;
  }
}

// A wrong command line is answered as the manual page says (exit status 2, the usage on
// standard error) without a display, instead of the application object's abort.
TEST(ProgramWithoutDisplay, AnUnknownOptionIsAUsageErrorWithStatusTwo) {
  for (const QStringList& args :
       {QStringList{"--no-such-option"}, QStringList{"-platform", "xcb", "file.tif", "-x"}}) {
    Answer a = RunProgram(args);
    const std::string what = args.join(u' ').toStdString();
    EXPECT_TRUE(a.exited) << what << ": " << a.err.toStdString();
    EXPECT_EQ(a.code, 2) << what << ": " << a.err.toStdString();
    EXPECT_TRUE(a.err.contains(QStringLiteral("usage: pelloran [--] [FILE|FOLDER]..."))) << what;
    EXPECT_TRUE(a.err.startsWith(QStringLiteral("pelloran: unknown option '"))) << what;
    EXPECT_TRUE(a.out.isEmpty()) << what;
  }
}

}  // namespace
}  // namespace pelloran
