// Pelloran: every page of TIFF files to JPEG files. Starting the program loads the
// main window; its load handler does the rest. Files and folders named on the command
// line (a file manager's "Open with") are then added as a drop on the list adds them.
#include "app/command_line.h"
#include "app/home_page.h"
#include "app/main_window.h"
#include "common/version.h"
#include "os/errors.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/program_folder.h"
#include "os/run_folder.h"
#include "os/widgets/window_helpers.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

namespace {

// Message boxes and dialogs owned by the main window, which exists only after them.
class WindowMessageBoxes : public pelloran::MessageBoxes {
 public:
  QWidget* owner = nullptr;
  int MsgBox(const QString& text, int style, const QString& title) override {
    return pelloran::QtMessageBoxes(owner).MsgBox(text, style, title);
  }
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override {
    return pelloran::QtMessageBoxes(owner).InputBox(prompt, title, defaultAnswer);
  }
};

class WindowDialogs : public pelloran::Dialogs {
 public:
  QWidget* owner = nullptr;
  QString BrowseForFolder(quintptr window, const QString& prompt) override {
    return pelloran::QtDialogs(owner).BrowseForFolder(window, prompt);
  }
  QString ShowOpen(const pelloran::FileOpenRequest& request) override {
    return pelloran::QtDialogs(owner).ShowOpen(request);
  }
};

// Prints what --help and --version ask for; false for any other command.
bool Answer(pelloran::ProgramCommand::Action action) {
  switch (action) {
    case pelloran::ProgramCommand::Action::Help:
      std::printf("%s", qPrintable(pelloran::ProgramHelpText(QStringLiteral("pelloran"))));
      return true;
    case pelloran::ProgramCommand::Action::Version:
      std::fputs(pelloran::VersionText("pelloran").c_str(), stdout);
      return true;
    default:
      return false;
  }
}

void ShowUsageError(const QString& error) {
  std::fprintf(stderr, "pelloran: %s\nusage: pelloran [--] [FILE|FOLDER]...\n", qPrintable(error));
}

// --help, --version and a wrong command line are answered before the window system is
// asked for anything, so they work without a display: Qt's own options (-platform,
// -style, ...) are set aside as the application will take them out. Returns the exit
// status, or -1 when the program goes on.
int AnswerWithoutDisplay(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const pelloran::ProgramCommand command =
      pelloran::ParseProgramArguments(pelloran::WithoutToolkitOptions(args), QString());
  if (Answer(command.action)) return 0;
  if (command.action == pelloran::ProgramCommand::Action::UsageError) {
    ShowUsageError(command.error);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = AnswerWithoutDisplay(argc, argv); status >= 0) return status;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pelloran"));
  QApplication::setOrganizationName(pelloran::kSettingsApp);
  // Ties the window to its menu entry: the Wayland app id, and the desktop file a
  // desktop looks up (the X11 window class is the application name, as StartupWMClass
  // in the entry says).
  QGuiApplication::setDesktopFileName(QStringLiteral("example.quillmere.Pelloran"));
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(style);

  const pelloran::ProgramCommand command = pelloran::ParseProgramArguments(
      pelloran::os::DecodeArguments(argc, argv), QDir::currentPath());
  if (Answer(command.action)) return 0;  // after one of Qt's options
  switch (command.action) {
    case pelloran::ProgramCommand::Action::Help:
    case pelloran::ProgramCommand::Action::Version:
      break;
    case pelloran::ProgramCommand::Action::UsageError:
      ShowUsageError(command.error);
      return 2;
    case pelloran::ProgramCommand::Action::Start:
      break;
  }

  pelloran::PrepareRunFolders();

  WindowMessageBoxes boxes;
  WindowDialogs dialogs;
  pelloran::QtSettingsStore settings;
  pelloran::DesktopShell shell(pelloran::OpenWithDesktopServices);
  pelloran::QtEventPump pump;
  pelloran::SteadyClock clock;
  pelloran::MainWindow form(pelloran::MainWindowServices{
      boxes, dialogs, settings, shell, pump, clock, pelloran::InstalledProgramFolder(),
      pelloran::TimeSeededDraw(), pelloran::EndProgramNow});
  boxes.owner = &form;
  dialogs.owner = &form;
  try {
    form.Load();
  } catch (const pelloran::Failure& failure) {
    QMessageBox::critical(nullptr, pelloran::kApplicationTitle,
                          QStringLiteral("Run-time error:\n") + failure.description());
    return 1;
  } catch (const std::exception& failure) {
    QMessageBox::critical(
        nullptr, pelloran::kApplicationTitle,
        QStringLiteral("Run-time error:\n") + QString::fromLocal8Bit(failure.what()));
    return 1;
  }
  form.show();
  // Once the window is up, as a drop on it would come.
  if (!command.files.isEmpty())
    QTimer::singleShot(0, &form, [&form, &command] { form.onFilesDropped(command.files); });
  return QApplication::exec();
}
