#include "os/widgets/window_helpers.h"

#include "os/paths.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <algorithm>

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

QString JoinOpenDialogResult(const QStringList& chosen) {
  // Qt names files with "/" on every platform; the program uses the platform's own form.
  QStringList chosenPaths;
  for (const QString& path : chosen) chosenPaths << ToPlatformPath(path);
  if (chosenPaths.isEmpty()) return QString();
  if (chosenPaths.size() == 1) return chosenPaths.first();
  // The folder that holds every chosen file: normally their one folder, the common
  // ancestor when names typed with a folder part lead elsewhere. Only the root ends
  // with the separator.
  QString folder = FolderPart(chosenPaths.first());
  auto inside = [&folder](const QString& path) {
    return path.startsWith(WithTrailingSeparator(folder));
  };
  while (!std::all_of(chosenPaths.begin(), chosenPaths.end(), inside) && !folder.isEmpty()) {
    const QString up = FolderPart(folder);
    if (up == folder) break;  // a root ("/", "C:\\")
    folder = up;
  }
  QStringList parts{folder};
  for (const QString& path : chosenPaths) parts << path.mid(WithTrailingSeparator(folder).size());
  return parts.join(QChar(u'\0'));
}

namespace {

// A wildcard whose letters match either case, as file names are matched everywhere
// else in the program ("*.tif*" shows SCAN.TIF too).
QString AnyCaseWildcard(const QString& pattern) {
  QString any;
  for (QChar c : pattern) {
    if (c.toLower() != c.toUpper())
      any += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
    else
      any += c;
  }
  return any;
}

// The names in the dialog's file-name field as full paths: several are each in
// double quotes, one may stand alone; relative names are in the dialog's folder.
QStringList TypedNames(const QString& field, const QDir& folder) {
  QStringList names;
  if (field.contains(u'"')) {
    const QStringList tokens = field.split(u'"');
    for (qsizetype i = 1; i < tokens.size(); i += 2)
      if (!tokens[i].isEmpty()) names << tokens[i];
  } else if (!field.trimmed().isEmpty()) {
    names << field;
  }
  QStringList paths;
  for (const QString& name : names) paths << QDir::cleanPath(folder.absoluteFilePath(name));
  return paths;
}

}  // namespace

QString QtDialogs::ShowOpen(const FileOpenRequest& request) {
  QFileDialog dialog(parent_, request.title);
  // Our own dialog rather than the desktop's: it must take several files at once and
  // also names typed that do not exist, which no file mode of Qt does by itself.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (request.flags & 0x200) {
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
      if (view->objectName() == u"listView" || view->objectName() == u"treeView")
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
  }
  // "Description|pattern|" pairs: the descriptions are shown, and each one's pattern
  // decides which files are listed.
  QStringList descriptions, patterns;
  QStringList pieces = request.filter.split(u'|');
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
    descriptions << pieces[i];
    patterns << pieces[i + 1];
  }
  dialog.setNameFilters(descriptions);
  if (!patterns.isEmpty()) {
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      QStringList anyCase;
      for (const QString& p : patterns.first().split(u';', Qt::SkipEmptyParts))
        anyCase << AnyCaseWildcard(p.trimmed());
      model->setNameFilters(anyCase);
    }
  }
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted) return QString();
  // Qt prefers the files selected in the view and drops typed names that do not
  // exist; the field holds what the user asked for, the selection's names included.
  QStringList chosen = dialog.selectedFiles();
  if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    QStringList typed = TypedNames(field->text(), dialog.directory());
    if (!typed.isEmpty()) chosen = typed;
  }
  return JoinOpenDialogResult(chosen);
}

bool OpenWithDesktopServices(const QString& target) {
  return QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

}  // namespace pelloran
