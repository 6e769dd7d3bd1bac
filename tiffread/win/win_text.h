// At the edge of the Windows APIs, shared by both tools: paths travel inside the tools as
// UTF-8 and reach the system as wide characters; the command line arrives in wide
// characters; system errors are worded by the system; whole buffers are read and written
// at an offset.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelloran::win_text {

inline std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

inline std::string Narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

// The program's arguments as UTF-8, the program's name first.
inline std::vector<std::string> Utf8Arguments() {
  int argc = 0;
  std::vector<std::string> args;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return args;
  for (int i = 0; i < argc; ++i) args.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

// Runs a tool's command line with the program's arguments as UTF-8.
inline int RunWithUtf8Arguments(int (*run)(int, const char* const*)) {
  std::vector<std::string> args = Utf8Arguments();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return run(static_cast<int>(args.size()), argv.data());
}

// Exactly `len` bytes at `offset` through ReadFile or WriteFile (`transfer`), in chunks the
// API can take. False on an error or at the end of the file. Moves the handle's position.
template <typename Byte, typename Transfer>
bool TransferWholeAt(Transfer transfer, HANDLE file, Byte* data, size_t len, uint64_t offset) {
  while (len > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(len < (1u << 30) ? len : (1u << 30));
    DWORD n = 0;
    if (!transfer(file, data, chunk, &n, &at) || n == 0) return false;
    data += n;
    len -= n;
    offset += n;
  }
  return true;
}

// The system's words for the last error.
inline std::string LastErrorText() {
  const DWORD err = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n ? std::string(text, n) : "system error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace pelloran::win_text
