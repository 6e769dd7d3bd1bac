// pelloran-convert OUTDIR FILE...
// Runs the conversion of "Start Converting" without a window. A development and
// benchmark tool; the program itself takes no arguments.
#include "driver/headless_run.h"
#include "os/shell.h"

int main(int argc, char** argv) {
  pelloran::DesktopShell shell;
  return pelloran::RunHeadless(argc, argv, shell, "pelloran-convert");
}
