#pragma once

// The Windows headers as the platform layer includes them: wide-character APIs, no
// min/max macros, and without the macros that would rename the program's own
// functions of the same names (DeleteFile, CopyFile, GetFileAttributes).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#undef CopyFile
#undef DeleteFile
#undef GetFileAttributes

#include <QString>

#include <string>

namespace pelloran::win {

// A path or text as the wide-character APIs take it.
inline std::wstring Wide(const QString& text) {
  return text.toStdWString();
}

inline QString FromWide(const wchar_t* text) {
  return QString::fromWCharArray(text);
}

inline QString FromWide(const wchar_t* text, qsizetype length) {
  return QString::fromWCharArray(text, length);
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

}  // namespace pelloran::win
