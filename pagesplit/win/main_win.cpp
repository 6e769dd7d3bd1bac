// tiffsplit "<input.tif>" [prefix] on Windows: the command line read in wide characters and
// handed on as UTF-8, so that every file name can be opened.
#include "command_line.h"
#include "win/win_text.h"

int main() {
  std::vector<std::string> args = pelloran::win_text::Utf8Arguments();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return pelloran::pagesplit::RunCommandLine(static_cast<int>(args.size()), argv.data());
}
