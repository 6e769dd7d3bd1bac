#pragma once

namespace pelloran {

// True when the process's standard error is a terminal (a person is watching).
bool StandardErrorIsTerminal();

// The program's log messages (--verbose, warnings) go to standard error, one line each,
// wherever standard error leads. On Windows Qt sends them to the debugger instead unless
// the process has a console window of its own.
void SendLogToStandardError();

// Standard input gives its bytes as they are: on Windows not in text mode, which would
// drop CRs, end at a Ctrl-Z byte and so break a UTF-16 list.
void StandardInputAsBytes();

}  // namespace pelloran
