// Starting files on Windows: the shell's own execute call, so a batch file runs under
// the system command interpreter and a document opens in its associated program.
#include "os/shell.h"

#include "os/win/win32.h"

#include <shellapi.h>

namespace pelloran {
namespace {

// A program the shell started, held through its process handle.
class ProcessHandle : public StartedProgram {
 public:
  explicit ProcessHandle(HANDLE process) : process_(process) {}
  int ExitStatus() override {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return -1;
    return static_cast<int>(code);
  }
  bool WaitForExit(int milliseconds) override {
    // Wakes up early when the program ends or when window input arrives for this
    // thread, so the caller can hand it on.
    HANDLE h = process_.get();
    ::MsgWaitForMultipleObjects(1, &h, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
    return ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  }

 private:
  win::Handle process_;
};

// The shell's result code for a start that failed with the given system error.
int ResultForError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return 3;
    case ERROR_ACCESS_DENIED:
      return 5;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return 8;
    case ERROR_BAD_EXE_FORMAT:
      return 11;
    case ERROR_SHARING_VIOLATION:
      return 26;
    case ERROR_NO_ASSOCIATION:
      return 31;
    case ERROR_DLL_NOT_FOUND:
      return 32;
    default:
      return 5;
  }
}

}  // namespace

ShellStart DesktopShell::Execute(quintptr owner, const QString& verb, const QString& file,
                                 const QString& parameters, const QString& folder, int showStyle) {
  std::wstring wVerb = win::Wide(verb), wFile = win::Wide(file),
               wParameters = win::Wide(parameters), wFolder = win::Wide(folder);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // Keep the process handle to wait on; no message boxes of the shell's own; finish
  // the start before returning (the caller may not run a message loop).
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = reinterpret_cast<HWND>(owner);
  info.lpVerb = verb.isEmpty() ? nullptr : wVerb.c_str();
  info.lpFile = wFile.c_str();
  info.lpParameters = parameters.isEmpty() ? nullptr : wParameters.c_str();
  info.lpDirectory = folder.isEmpty() ? nullptr : wFolder.c_str();
  info.nShow = showStyle;
  ShellStart start;
  BOOL ok = ::ShellExecuteExW(&info);
  INT_PTR result = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (!ok) {
    start.result =
        result > 0 && result <= 32 ? static_cast<int>(result) : ResultForError(::GetLastError());
    if (info.hProcess) ::CloseHandle(info.hProcess);
    return start;
  }
  start.result = 42;  // any value above 32 means started
  if (info.hProcess) start.program = std::make_unique<ProcessHandle>(info.hProcess);
  return start;
}

}  // namespace pelloran
