// page2jpeg -out jpeg "<input.tif>": writes the first page of the TIFF as <name>.jpg beside it.
#include "converter.h"

int main(int argc, char** argv) {
  return pelloran::page2jpeg::RunCommandLine(argc, argv);
}
