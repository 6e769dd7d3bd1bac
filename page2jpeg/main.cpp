// page2jpeg -out jpeg "<input.tif>": writes the first page of the TIFF as <name>.jpg beside it.
#include "converter.hpp"

int main(int argc, char** argv) {
  return p2j::runCommandLine(argc, argv);
}
