// page2jpeg -out jpeg "<input.tif>" on Windows: the command line is read in wide
// characters and handed on as UTF-8, so that paths beyond the ANSI code page arrive
// intact.
#include "command_line.h"
#include "win/win_text.h"

int main() {
  return pelloran::win_text::RunWithUtf8Arguments(pelloran::page2jpeg::RunCommandLine);
}
