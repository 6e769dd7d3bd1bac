// page2jpeg -out jpeg "<input.tif>" on Windows: the command line is read in wide
// characters and handed on as UTF-8, so that paths beyond the ANSI code page arrive
// intact.
#include "command_line.h"
#include "win/win_text.h"

int main() {
  std::vector<std::string> args = pelloran::win_text::Utf8Arguments();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return pelloran::page2jpeg::RunCommandLine(static_cast<int>(args.size()), argv.data());
}
