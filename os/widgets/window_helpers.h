#pragma once

#include "os/dialogs.h"
#include "os/messages.h"
#include "os/shell.h"

class QWidget;

namespace pelloran {

// Moves the window so that it sits in the middle of the whole primary screen (not
// the work area); a window larger than the screen gets a negative left or top.
void CenterWindow(QWidget& window);

// The left or top edge that centres a length on the screen's length, in any unit.
double CenteredEdge(double screenLength, double windowLength);

// Message boxes in real windows. CR LF and lone CRs become line breaks for display.
class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
  int MsgBox(const QString& text, int style, const QString& title) override;
  QString InputBox(const QString& prompt, const QString& title,
                   const QString& defaultAnswer) override;

 private:
  QWidget* parent_;
};

// The text of a message as a window shows it: CR LF and lone CRs become line feeds.
QString DisplayText(const QString& text);

// The file and folder dialogs in real windows. The folder dialog is the platform's own
// (per-OS code): Qt's on POSIX desktops, the shell's browse-for-folder on Windows.
class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  QString BrowseForFolder(quintptr owner, const QString& prompt) override;
  QString ShowOpen(const FileOpenRequest& request) override;

 private:
  QWidget* parent_;
};

// Joins what a multi-selection file dialog chose into the single text the handlers
// read: one path alone, or the folder and the bare names separated by NULs. Paths come
// out in the platform's own form (backslashes on Windows).
QString JoinOpenDialogResult(const QStringList& chosenPaths);

// The desktop's opener for DesktopShell: a file, folder or address handed to the
// desktop's default program for it (QDesktopServices; xdg-open on Linux desktops).
bool OpenWithDesktopServices(const QString& target);

}  // namespace pelloran
