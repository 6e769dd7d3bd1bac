#pragma once

// The program's logging categories. Debug and info messages are off unless asked for:
// QT_LOGGING_RULES="pelloran.*=true" (or one category, "pelloran.shell.debug=true"), or
// the driver's --verbose. Warnings are always shown.
#include <QLoggingCategory>

namespace pelloran {

Q_DECLARE_LOGGING_CATEGORY(lcRun)      // pelloran.run: the run's phases, sources and pages
Q_DECLARE_LOGGING_CATEGORY(lcShell)    // pelloran.shell: batches, each line as it is carried out
Q_DECLARE_LOGGING_CATEGORY(lcTools)    // pelloran.tools: each tool's exit code and messages
Q_DECLARE_LOGGING_CATEGORY(lcDeliver)  // pelloran.deliver: each JPEG moved into the output folder

// Turns on every category of the program, as "pelloran.*=true" does. Rules given in
// QT_LOGGING_RULES still come last and win.
void EnableVerboseLogging();

}  // namespace pelloran
