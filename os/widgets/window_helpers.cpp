#include "os/widgets/window_helpers.h"

#include "os/paths.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace pelloran {

double CenteredEdge(double screenLength, double windowLength) {
  return (screenLength - windowLength) / 2;
}

void CenterWindow(QWidget& window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect whole = screen->geometry();
  QSize size = window.frameGeometry().size();
  int left = static_cast<int>(CenteredEdge(whole.width(), size.width()));
  int top = static_cast<int>(CenteredEdge(whole.height(), size.height()));
  window.move(whole.x() + left, whole.y() + top);
}

QString DisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(u'\r', u'\n');
  return shown;
}

int QtMessageBoxes::MsgBox(const QString& text, int style, const QString& title) {
  QMessageBox box(parent_);
  box.setWindowTitle(title.isEmpty() ? kApplicationTitle : title);
  box.setText(DisplayText(text));
  int buttons = style & 0x0F;
  int icon = style & 0xF0;
  if (icon == 16) box.setIcon(QMessageBox::Critical);
  if (icon == 32) box.setIcon(QMessageBox::Question);
  if (icon == kMbExclamation) box.setIcon(QMessageBox::Warning);
  if (icon == 64) box.setIcon(QMessageBox::Information);
  if (buttons == kMbYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return kAnswerOk;
}

QString QtMessageBoxes::InputBox(const QString& prompt, const QString& title,
                                 const QString& defaultAnswer) {
  bool ok = false;
  QString answer =
      QInputDialog::getText(parent_, title.isEmpty() ? kApplicationTitle : title,
                            DisplayText(prompt), QLineEdit::Normal, defaultAnswer, &ok);
  return ok ? answer : QString();
}

QString QtDialogs::BrowseForFolder(quintptr, const QString& prompt) {
  return QFileDialog::getExistingDirectory(parent_, prompt);
}

QString JoinOpenDialogResult(const QStringList& chosenPaths) {
  if (chosenPaths.isEmpty()) return QString();
  if (chosenPaths.size() == 1) return chosenPaths.first();
  QString folder = FolderPart(chosenPaths.first());
  QStringList parts{folder};
  for (const QString& path : chosenPaths) parts << FileNamePart(path);
  return parts.join(QChar(u'\0'));
}

QString QtDialogs::ShowOpen(const FileOpenRequest& request) {
  QFileDialog dialog(parent_, request.title);
  dialog.setFileMode((request.flags & 0x200) ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
  // Names typed that do not exist are taken as typed.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (request.flags & 0x200) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filters;
  QStringList pieces = request.filter.split(u'|');
  for (int i = 0; i + 1 < pieces.size(); i += 2) filters << pieces[i];
  dialog.setNameFilters(filters);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted) return QString();
  return JoinOpenDialogResult(dialog.selectedFiles());
}

}  // namespace pelloran
