#include "driver/terminal.h"

#include <unistd.h>

namespace pelloran {

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace pelloran
