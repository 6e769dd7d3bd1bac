#pragma once

namespace pelloran {

// True when the process's standard error is a terminal (a person is watching).
bool StandardErrorIsTerminal();

}  // namespace pelloran
