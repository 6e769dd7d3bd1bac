// pelloran-convert [--] OUTDIR FILE...
// The conversion of "Start Converting" without a window, for the command line and
// scripts: see --help, and the manual page pelloran-convert(1).
#include "driver/headless_run.h"
#include "os/shell.h"

int main(int argc, char** argv) {
  pelloran::DesktopShell shell;
  return pelloran::RunHeadless(argc, argv, shell, "pelloran-convert");
}
