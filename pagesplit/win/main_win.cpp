// tiffsplit "<input.tif>" [prefix] on Windows: the command line read in wide characters and
// handed on as UTF-8, so that every file name can be opened.
#include "pagesplit/command_line.h"
#include "tiffread/win/win_text.h"

int main() {
  return pelloran::win_text::RunWithUtf8Arguments(pelloran::pagesplit::RunCommandLine);
}
