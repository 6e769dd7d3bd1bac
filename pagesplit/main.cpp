// tiffsplit "<input.tif>" [prefix]: writes page k of the TIFF as prefix + PageSuffix(k) + ".tif".
#include "pagesplit/command_line.h"

int main(int argc, char** argv) {
  return pelloran::pagesplit::RunCommandLine(argc, argv);
}
