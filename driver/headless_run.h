#pragma once

namespace pelloran {

class ShellService;

// The conversion run of "Start Converting" without a window, over the command line
// OUTDIR FILE...: the files are the rows of the list, OUTDIR the output folder. Every
// message and error report goes to stderr; at the end it prints "N pages delivered"
// and the elapsed time. Returns the program's exit code: 0 when the run completed,
// whatever it reported; 2 for a wrong command line; 1 when no run could start.
int RunHeadless(int argc, char** argv, ShellService& shell, const char* programName);

}  // namespace pelloran
