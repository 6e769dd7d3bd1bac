/*
 * Starts files through a ShellService and, when a program comes back, waits for it while handing
 * events on. Shell results 0 to 32 become a LaunchFailure with a number, source and description.
 * Start resets the last failure, the started program and the ended flag, then fills either the
 * failure or the program. Wait takes ownership of the program, so a later Wait or HasEnded sees
 * none.
 */
#include "os/shell.h"

#include "os/events.h"
#include "os/logging.h"
#include "os/paths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pelloran {
namespace {

// Error numbers of object-defined failures: the base plus 1048 plus the shell result.
constexpr std::int32_t kObjectErrorBase = -2147221504;
// Result 11 gives -2147221504 + 1048 + 11 = -2147220445.
constexpr std::int32_t kShellErrorBase = kObjectErrorBase + 1048;

// Falls back to "pelloran" when no application object exists. completeBaseName drops only the last
// suffix.
QString ProgramBaseName() {
  QString name = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                              : QStringLiteral("pelloran");
  return QFileInfo(name).completeBaseName();
}

}  // namespace

LaunchFailure LaunchFailureFor(int shellResult) {
  LaunchFailure f;
  f.source = ProgramBaseName() + QStringLiteral(".GShell");
  // Results 0 and 8 share one number, as do 5 and 26, and 29 and 30. An unlisted result such as 4
  // gives the shell base plus 4, which is -2147220452.
  switch (shellResult) {
    case 0:
    case 8:
      f.number = 7;
      f.description = QStringLiteral("Out of memory");
      break;
    case 2:
      f.number = 53;
      f.description = QStringLiteral("File not found");
      break;
    case 3:
      f.number = 76;
      f.description = QStringLiteral("Path not found");
      break;
    case 5:
      f.number = 75;
      f.description = QStringLiteral("Path/file access error");
      break;
    case 11:
      f.number = kShellErrorBase + 11;
      f.description = QStringLiteral("The executable file is invalid or corrupt");
      break;
    case 26:
      f.number = 75;
      f.description = QStringLiteral("A sharing violation occurred.");
      break;
    case 27:
      f.number = kShellErrorBase + 27;
      f.description = QStringLiteral("This file type does not have a valid file association.");
      break;
    case 28:
      f.number = 286;
      f.description = QStringLiteral(
          "The file could not be opened due to time out. Please try again in a moment.");
      break;
    case 29:
      f.number = 285;
      f.description = QStringLiteral(
          "The file could not be opened because the DDE transaction failed. Please try again in "
          "a moment.");
      break;
    case 30:
      f.number = 285;
      f.description = QStringLiteral(
          "The file could not be opened because the target application is busy. Please try "
          "again in a moment.");
      break;
    case 31:
      f.number = kShellErrorBase + 31;
      f.description = QStringLiteral("No application is associated with this file type.");
      break;
    case 32:
      f.number = 48;
      f.description = QStringLiteral("The specified dynamic-link library was not found.");
      break;
    default:
      f.number = kShellErrorBase + shellResult;
      f.description = QStringLiteral(
          "An error occurred occurred whilst trying to open or print the selected "
          "file.");
      break;
  }
  return f;
}

ShellStarter::ShellStarter(ShellService& service, EventPump& pump)
    : service_(service), pump_(pump) {}

int ShellStarter::Start(const QString& file, int showStyle, const QString& parameters,
                        const QString& folder, const QString& verb, quintptr owner) {
  lastFailure_.reset();
  started_.reset();
  programEnded_ = false;
  // The match is anywhere in the name and ignores case. The style reaches the shell only through
  // the branch below that passes it.
  if (file.contains(QStringLiteral(".EXE"), Qt::CaseInsensitive)) showStyle = kShowHidden;
  ShellStart start;
  // With neither parameters nor folder given, the style is forced to normal.
  if (parameters.isEmpty() && folder.isEmpty()) {
    start = service_.Execute(owner, verb, file, QString(), QString(), kShowNormal);
  } else {
    start = service_.Execute(owner, verb, file, parameters, folder, showStyle);
  }
  // Only 0 to 32 count as failures; a negative or larger result is a start, with or without a
  // program.
  if (start.result >= 0 && start.result <= 32) {
    lastFailure_ = LaunchFailureFor(start.result);
    qCDebug(lcShell) << verb << file << "not started:" << start.result << lastFailure_->description;
  } else {
    started_ = std::move(start.program);
  }
  return start.result;
}

int ShellStarter::OpenAndWait(const QString& file, int showStyle, const QString& folder) {
  Open(file, showStyle, folder);
  return Wait();
}

bool ShellStarter::Open(const QString& file, int showStyle, const QString& folder) {
  // Open passes no parameters, so this style matters only when a folder is given.
  if (showStyle < 0 || showStyle > 6) showStyle = kShowMinimize;
  opened_ = file;
  Start(file, showStyle, QString(), folder, QStringLiteral("open"), 0);
  // True even when the shell returned no program to wait for.
  return !lastFailure_;
}

bool ShellStarter::HasEnded() {
  // A missing program counts as ended, so a polling caller stops.
  return lastFailure_ || !started_ || started_->ExitStatus() != kProcessStillRunning;
}

void ShellStarter::WaitAWhile(int milliseconds) {
  pump_.ProcessEvents();
  if (!HasEnded()) started_->WaitForExit(milliseconds);
}

int ShellStarter::Wait() {
  // Start cleared programEnded_, so it stays false here.
  if (lastFailure_) return -1;
  std::unique_ptr<StartedProgram> program = std::move(started_);
  // A second Wait after a successful one also lands here.
  if (!program) return 0;  // handed to another program that we cannot wait for
  // Each cycle: read the status, hand pending events on, then pause; the pause ends
  // as soon as the program does, so a finished tool costs no fixed delay.
  for (;;) {
    int status = program->ExitStatus();
    pump_.ProcessEvents();
    if (status != kProcessStillRunning) {
      qCDebug(lcShell) << opened_ << "ended with exit code" << status;
      programEnded_ = true;
      return status;
    }
    // Waits at most 100 ms, so events are handed on at least that often.
    program->WaitForExit(100);
  }
}

}  // namespace pelloran
