/*
 * Registers four logging categories that show only warnings and above by default, and one call
 * that enables every level in all of them.
 */
#include "os/logging.h"

namespace pelloran {

Q_LOGGING_CATEGORY(lcRun, "pelloran.run", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "pelloran.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTools, "pelloran.tools", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDeliver, "pelloran.deliver", QtWarningMsg)

void EnableVerboseLogging() {
  // Replaces any rules set earlier by this call.
  QLoggingCategory::setFilterRules(QStringLiteral("pelloran.*=true"));
}

}  // namespace pelloran
