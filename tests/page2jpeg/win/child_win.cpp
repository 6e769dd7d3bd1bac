// Starting the converter and making the test folder on Windows.
#include "helpers.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

#include <string>

namespace pelloran::page2jpeg::testing {
namespace {

// Runs a program as a child process for the tests on Windows, and creates a fresh temporary
// folder. RunChild converts each UTF-8 argument to UTF-16 and quotes it into one command line. It
// gives the child inheritable handles: standard output goes to a given file or to NUL, and
// standard error goes to a temporary file that is deleted on close. It waits up to the timeout and
// kills the child if the time runs out. It then fills a ChildResult with the exit code, the peak
// working set and the captured standard error. TempDir builds a unique folder under the temp path
// and keeps its name as UTF-8.
std::wstring widen(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  return wide;
}

// One argument as the C runtime splits a command line: quoted, with the backslashes
// before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // A quote needs its preceding backslashes doubled plus one more to escape it: a\" becomes
      // a\\\" inside the quotes.
      if (c == L'"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out += c;
  }
  // Trailing backslashes are doubled so that the closing quote is not escaped.
  out.append(backslashes, L'\\');
  return out + L"\"";
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  // The TRUE inherit flag lets CreateProcessW, called with bInheritHandles TRUE, pass these
  // handles to the child.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &sa, disposition, flags, nullptr);
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, int timeoutSeconds,
                     const std::string& stdoutPath) {
  ChildResult result;
  wchar_t tempFolder[MAX_PATH + 1];
  wchar_t errName[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, tempFolder) || !GetTempFileNameW(tempFolder, L"p2j", 0, errName))
    return result;
  HANDLE err = inheritable(errName, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  HANDLE out = inheritable(stdoutPath.empty() ? L"NUL" : widen(stdoutPath), GENERIC_WRITE,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  std::wstring commandLine;
  for (const auto& a : argv) commandLine += (commandLine.empty() ? L"" : L" ") + quoted(widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(widen(argv.at(0)).c_str(), commandLine.data(), nullptr,
                                      nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // The child holds its own copy of the handle, so the parent's copy can be closed now.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) {
    CloseHandle(err);
    return result;
  }
  result.started = true;
  // A timeout of 30 seconds becomes 30000 ms.
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(pi.hProcess, 137);
    // Waiting here lets the exit code and memory counters read below be final.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters))
    result.maxRssKiB = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string text;
  char buf[4096];
  DWORD n = 0;
  // The inherited handle shares its file position with the child, which left it at the end of its
  // output.
  SetFilePointer(err, 0, nullptr, FILE_BEGIN);
  while (ReadFile(err, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  CloseHandle(err);
  result.stderrText = text;
  return result;
}

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  if (!GetTempPathW(MAX_PATH + 1, base)) return;
  // CreateDirectoryW fails on an existing name, so the next attempt shifts the tick value; if all
  // 100 attempts fail, path_ stays empty.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = std::wstring(base) + L"p2j-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount64() + attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      const int n =
          WideCharToMultiByte(CP_UTF8, 0, candidate.c_str(), -1, nullptr, 0, nullptr, nullptr);
      // n counts the terminating null, which the string does not store.
      path_.assign(static_cast<size_t>(n - 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, candidate.c_str(), -1, path_.data(), n, nullptr, nullptr);
      return;
    }
  }
}

}  // namespace pelloran::page2jpeg::testing
