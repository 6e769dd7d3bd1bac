#pragma once

#include "os/messages.h"

#include <QString>

#include <functional>

namespace pelloran {

// The support address that ends every error report.
inline const QString kSupportEmail = QStringLiteral("support@quillmere.example");
inline const QString kErrorReportTitle = QStringLiteral("Application Error");

// Location texts of the seven button handlers of the main window.
namespace location {
inline const QString kAddFiles = QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton1_Click ");
inline const QString kStartConverting =
    QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton2_Click ");
inline const QString kAddFolder = QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton3_Click ");
inline const QString kClearList = QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton4_Click ");
inline const QString kLoadSamples = QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton5_Click ");
inline const QString kBrowseOutputFolder =
    QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton6_Click ");
inline const QString kHelp = QStringLiteral("in Vexamoor11/7/2013.Form1.PushButton7_Click ");
}  // namespace location

// The text of the error report: the description, CR LF, the location text, "at
// line " and the step number, two CRs, and the request to e-mail a screenshot.
QString ErrorReportText(const QString& description, const QString& locationText, int step);

// The failure trap of one run of one button handler. The handler runs each of its
// numbered steps through Step(); a step that fails is reported in a message box
// (title "Application Error", style 48) and the handler goes on with whatever its
// code does next. The trap stays armed for every later step of the same run.
class ErrorTrap {
 public:
  ErrorTrap(MessageBoxes& boxes, QString locationText);

  // Runs one step. Returns true when it completed, false when it failed and was
  // reported.
  bool Step(int number, const std::function<void()>& body);

  // Reports a failure that the handler found itself, as a failure of the step.
  void Report(int number, const QString& description);

  // How many reports this run has shown.
  int reports() const { return reports_; }

 private:
  MessageBoxes& boxes_;
  QString location_;
  int reports_ = 0;
};

}  // namespace pelloran
