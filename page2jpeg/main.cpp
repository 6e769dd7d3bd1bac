// page2jpeg -out jpeg "<input.tif>": writes the first page of the TIFF as <name>.jpg beside it.
#include "page2jpeg/command_line.h"

int main(int argc, char** argv) {
  return pelloran::page2jpeg::RunCommandLine(argc, argv);
}
