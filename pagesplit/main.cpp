// tiffsplit "<input.tif>" [prefix]: writes page k of the TIFF as prefix + PageSuffix(k) + ".tif".
#include "splitter.hpp"

int main(int argc, char** argv) {
  return psplit::runCommandLine(argc, argv);
}
