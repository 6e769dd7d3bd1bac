/*
 * Composes error-report text and runs a button handler's numbered steps, turning anything a step
 * throws into one message box counted by the trap.
 */
#include "report/error_report.h"

#include "os/errors.h"

#include <exception>
#include <new>

namespace pelloran {

QString ErrorReportText(const QString& description, const QString& locationText, int step) {
  return description + QStringLiteral("\r\n") + locationText + QStringLiteral("at line ") +
         QString::number(step) + QStringLiteral("\r\r") +
         QStringLiteral("Please email screenshot of this message to ") + kSupportEmail;
}

ErrorTrap::ErrorTrap(MessageBoxes& boxes, QString locationText)
    : boxes_(boxes), location_(std::move(locationText)) {}

// The catch clauses go from most to least specific, so a Failure keeps its own description and a
// std::bad_alloc is caught before the general std::exception clause; any other throw becomes
// "Unexpected error".
bool ErrorTrap::Step(int number, const std::function<void()>& body) {
  QString description;
  try {
    body();
    return true;
  } catch (const Failure& failure) {
    description = failure.description();
  } catch (const std::bad_alloc&) {
    description = QStringLiteral("Out of memory");
  } catch (const std::exception& e) {
    description = QString::fromLocal8Bit(e.what());
  } catch (...) {
    description = QStringLiteral("Unexpected error");
  }
  Report(number, description);
  return false;
}

void ErrorTrap::Report(int number, const QString& description) {
  // The count rises before the box appears, whether the failure came through Step or straight from
  // the handler.
  ++reports_;
  boxes_.MsgBox(ErrorReportText(description, location_, number), kMbExclamation, kErrorReportTitle);
}

}  // namespace pelloran
