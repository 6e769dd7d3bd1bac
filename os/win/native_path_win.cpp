// Windows names are UTF-16: the system's own text, UTF-8 where bytes are wanted.
#include "os/native_path.h"

#include "os/win/win32.h"

namespace pelloran::os {

QByteArray ToNativePath(const QString& path) {
  return path.toUtf8();
}

QString FromNativePath(const QByteArray& bytes) {
  return QString::fromUtf8(bytes);
}

QStringList DecodeArguments(int, char**) {
  // The wide command line, not argv: argv holds the ANSI code page's lossy form.
  QStringList args;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args << QString::fromWCharArray(wide[i]);
  ::LocalFree(wide);
  return args;
}

}  // namespace pelloran::os
