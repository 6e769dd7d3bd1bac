// Starting files on Windows. A batch file is run by the system's command interpreter,
// started directly; everything else goes to the shell's own execute call, so a document
// opens in its associated program.
#include "os/shell.h"

#include "os/win/win32.h"

#include <QStringList>

#include <shellapi.h>

#include <vector>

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

// The parts of a path, lower-cased for comparing: "C:\A\b" gives {"c:", "a", "b"}.
QStringList PartsOf(const QString& path) {
  return path.toLower().split(u'\\', Qt::SkipEmptyParts);
}

// What cmd would read as more than a name even inside quotes: "%NAME%" is expanded
// there, a '"' ends the quotes.
bool CmdReadsAsName(const QString& text) {
  for (QChar c : text)
    if (c == u'%' || c == u'"' || c.unicode() < 32) return false;
  return true;
}

// The command interpreter of the system folder, never one found through the environment.
std::wstring SystemCommandInterpreter() {
  std::vector<wchar_t> folder(MAX_PATH + 1);
  UINT n = ::GetSystemDirectoryW(folder.data(), MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(folder.data(), n) + L"\\cmd.exe";
}

// Runs a batch file: cmd.exe /D /V:OFF /S /C ""<batch>"", hidden and waited for as the
// shell's start would be. The batch is named relative to the working folder, so its
// folder's path never reaches cmd's command line, where "%NAME%" would be expanded.
ShellStart RunBatch(const QString& file, const QString& folder, int showStyle) {
  ShellStart start;
  const std::wstring wFile = win::Wide(file), wFolder = win::Wide(folder);
  // A batch that is not there, or a working folder that is not, fails as the shell's
  // start would, before anything runs.
  DWORD attrs = ::GetFileAttributesW(wFile.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    start.result = attrs == INVALID_FILE_ATTRIBUTES ? ResultForError(::GetLastError()) : 2;
    return start;
  }
  if (!folder.isEmpty()) {
    DWORD folderAttrs = ::GetFileAttributesW(wFolder.c_str());
    if (folderAttrs == INVALID_FILE_ATTRIBUTES || !(folderAttrs & FILE_ATTRIBUTE_DIRECTORY)) {
      start.result = 3;
      return start;
    }
  }
  const QString name = BatchCommandName(file, folder);
  if (name.isEmpty()) {
    start.result = 5;
    return start;
  }
  // /D: no AutoRun command from the registry runs first. /V:OFF: "!x!" is text, whatever
  // the registry turns on. /S: cmd removes the first and the last quote and reads the
  // rest, the batch's name in quotes of its own, so '&', '^', '(' and blanks in it are
  // plain characters.
  std::wstring commandLine = L"cmd.exe /D /V:OFF /S /C \"\"" + win::Wide(name) + L"\"\"";
  const std::wstring interpreter = SystemCommandInterpreter();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showStyle);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.isEmpty() ? nullptr : wFolder.c_str(), &startup, &process)) {
    start.result = ResultForError(::GetLastError());
    return start;
  }
  ::CloseHandle(process.hThread);
  start.result = 42;  // any value above 32 means started
  start.program = std::make_unique<ProcessHandle>(process.hProcess);
  return start;
}

}  // namespace

QString BatchCommandName(const QString& batch, const QString& folder) {
  const QString path = QString(batch).replace(u'/', u'\\');
  const qsizetype slash = path.lastIndexOf(u'\\');
  const QString name = path.mid(slash + 1);
  const QString batchFolder = slash < 0 ? QString() : path.left(slash);
  const QStringList from = PartsOf(QString(folder).replace(u'/', u'\\'));
  const QStringList to = PartsOf(batchFolder);
  // A relative name only within one drive or share, from a plain path ("\\?\" paths
  // are never cmd's working folder).
  const bool sameRoot =
      !from.isEmpty() && !to.isEmpty() && from[0] == to[0] &&
      folder.startsWith(QStringLiteral("\\\\")) == path.startsWith(QStringLiteral("\\\\")) &&
      !path.startsWith(QStringLiteral("\\\\?\\"));
  if (sameRoot) {
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    QString relative;
    for (qsizetype i = common; i < from.size(); ++i) relative += QStringLiteral("..\\");
    // The folders below the common one, spelled as in the batch's own path.
    const QStringList spelled = batchFolder.split(u'\\', Qt::SkipEmptyParts);
    for (qsizetype i = common; i < spelled.size(); ++i) relative += spelled[i] + u'\\';
    // A name below the working folder starts with ".\\" too: a path, never a word cmd
    // could look up elsewhere.
    if (!relative.startsWith(QStringLiteral("..\\"))) relative.prepend(QStringLiteral(".\\"));
    relative += name;
    if (CmdReadsAsName(relative)) return relative;
  }
  return CmdReadsAsName(path) ? path : QString();
}

ShellStart DesktopShell::Execute(quintptr owner, const QString& verb, const QString& file,
                                 const QString& parameters, const QString& folder, int showStyle) {
  const bool openVerb =
      verb.isEmpty() || verb.compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0;
  if (openVerb && parameters.isEmpty() &&
      file.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive))
    return RunBatch(file, folder, showStyle);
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
