#include "driver/terminal.h"

#include <io.h>
#include <cstdio>

namespace pelloran {

bool StandardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

}  // namespace pelloran
