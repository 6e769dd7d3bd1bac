#pragma once

namespace pelloran {

class ShellService;

// The conversion run of "Start Converting" without a window, over the command line
// read by ParseDriverArguments (driver/command_line.h): the files are the rows of the
// list, OUTDIR the output folder. Every message and error report goes to stderr as
// one line; a progress line per source goes there too when stderr is a terminal. At
// the end it prints the elapsed time and, as the last line, the pages delivered and
// not delivered. Returns the exit status: 0 when every page was delivered and nothing
// was reported, 1 otherwise, 2 for a wrong command line.
int RunHeadless(int argc, char** argv, ShellService& shell, const char* programName);

}  // namespace pelloran
