#include "driver/terminal.h"

#include <unistd.h>

namespace pelloran {

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void StandardInputAsBytes() {}

void SendLogToStandardError() {
  // Qt writes them to standard error already.
}

}  // namespace pelloran
