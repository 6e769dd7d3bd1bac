/*
 * Windows forms of the terminal helpers: the console check, binary standard input, and a Qt
 * message handler that writes each log message as one line to standard error.
 */
#include "driver/terminal.h"

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <cstdlib>

namespace pelloran {

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

namespace {

void ToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString line = qFormatLogMessage(type, context, message);
  std::fprintf(stderr, "%s\n", qPrintable(line));
  std::fflush(stderr);
  // The handler itself ends the process on a fatal message.
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

void StandardInputAsBytes() {
  _setmode(_fileno(stdin), _O_BINARY);
}

void SendLogToStandardError() {
  qInstallMessageHandler(ToStandardError);
}

}  // namespace pelloran
