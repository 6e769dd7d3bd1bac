// page2jpeg -out jpeg "<input.tif>" on Windows: the command line is read in wide
// characters and handed on as UTF-8, so that paths beyond the ANSI code page arrive
// intact.
#include "page2jpeg/command_line.h"
#include "tiffread/win/win_text.h"

int main() {
  return pelloran::win_text::RunWithUtf8Arguments(pelloran::page2jpeg::RunCommandLine);
}
