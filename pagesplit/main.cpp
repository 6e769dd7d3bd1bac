// tiffsplit "<input.tif>" [prefix]: writes page k of the TIFF as prefix + PageSuffix(k) + ".tif".
#include "splitter.h"

int main(int argc, char** argv) {
  return pelloran::pagesplit::RunCommandLine(argc, argv);
}
