#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelloran {

class EventPump;

// Window show styles for a started program.
inline constexpr int kShowHidden = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowCurrent = 5;
inline constexpr int kShowMinimize = 6;

// The exit status of a program that is still running.
inline constexpr int kProcessStillRunning = 259;

// A program that the shell started and that can be waited for.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // kProcessStillRunning while it runs, its exit code once it has ended.
  virtual int ExitStatus() = 0;
  // Blocks until the program ends or the time is up; true when it has ended.
  virtual bool WaitForExit(int milliseconds) = 0;
};

// What the shell's "open" gives back: a result of 0 to 32 means the start failed
// (2 file missing, 3 folder missing, 5 access denied, 8 out of memory, 11 not an
// executable, 31 no program for that file type, ...). A program to wait for comes
// with it where the shell started one.
struct ShellStart {
  int result = 0;
  std::unique_ptr<StartedProgram> program;
};

// Starts a file the way the desktop does.
class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                             const QString& parameters, const QString& folder, int showStyle) = 0;
};

// The record left for the caller when a start failed.
struct LaunchFailure {
  std::int32_t number = 0;
  QString source;
  QString description;
};

// The number and description for a failed shell result (0 to 32).
LaunchFailure LaunchFailureFor(int shellResult);

// Starting files through the shell, and waiting for them.
class ShellStarter {
 public:
  ShellStarter(ShellService& service, EventPump& pump);

  // Starts a file; a result of 0 to 32 leaves a launch failure for the caller.
  int Start(const QString& file, int showStyle, const QString& parameters, const QString& folder,
            const QString& verb, quintptr owner);

  // Opens a file and waits until the started program has ended, handing window
  // events to the event loop meanwhile. Returns its exit code; -1 when it could
  // not be started.
  int OpenAndWait(const QString& file, int showStyle, const QString& folder);

  // The two halves of OpenAndWait, for a caller with other work to hand on meanwhile:
  // Open starts the file and returns at once (false when it could not be started);
  // Wait then waits for what Open started and returns as OpenAndWait does.
  bool Open(const QString& file, int showStyle, const QString& folder);
  int Wait();
  // Without waiting: true once what Open started has ended (or never started), so that
  // Wait returns at once.
  bool HasEnded();
  // Hands window events on, then waits up to `milliseconds` for what Open started to end.
  void WaitAWhile(int milliseconds);

  // The failure that the last Start left, if any.
  const std::optional<LaunchFailure>& lastFailure() const { return lastFailure_; }

  // True when the last OpenAndWait saw its program end (false when the file was
  // handed to a program that cannot be waited for).
  bool lastProgramEnded() const { return programEnded_; }

 private:
  ShellService& service_;
  EventPump& pump_;
  std::optional<LaunchFailure> lastFailure_;
  std::unique_ptr<StartedProgram> started_;
  bool programEnded_ = false;
  QString opened_;  // the file Open started, for the log
};

// Hands a file or an address to the desktop's opener (xdg-open and the like); false
// when the desktop has no program for it. The window program passes the one of
// os/widgets; a program without windows has none, so it needs no GUI libraries.
using DesktopOpener = bool (*)(const QString& target);

// The real shell of this platform: a ".bat" file is carried out by the program's own
// batch runner (os/batch_file.h: programs started directly, DEL done in-process, nothing
// else accepted); on POSIX systems anything else goes to the opener, and without one its
// start fails with result 31 (no program for that file type). On Windows a ".bat" file
// is run by the system's cmd.exe, started directly with /D /V:OFF (no AutoRun command, no
// delayed expansion) and the batch named by BatchCommandName; the shell opens the rest.
class DesktopShell : public ShellService {
 public:
  explicit DesktopShell(DesktopOpener opener = nullptr) : opener_(opener) {}
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int showStyle) override;

 private:
  [[maybe_unused]] DesktopOpener opener_;
};

#ifdef _WIN32
// The batch's name on cmd's command line when it runs in `folder`: relative to that folder
// (".\job.bat", "..\job.bat") when both lie on one drive, so that no character of the
// folders' paths reaches the command line, where cmd expands "%NAME%" even inside quotes;
// else its whole path. "" when the name would still hold '%', '"' or a control character:
// such a batch is not started.
QString BatchCommandName(const QString& batch, const QString& folder);
#endif

}  // namespace pelloran
