// "Add TIFF File(s)": the multi-selection file-open dialog.
#include "filelist/file_list.h"
#include "filelist/list_guard.h"
#include "os/paths.h"
#include "report/error_report.h"

namespace pelloran {
namespace {

// OFN_READONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES
constexpr int kOpenDialogFlags = 2621953;
const QString kOpenDialogTitle =
    QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files");
const QString kOpenDialogFilter = QStringLiteral("TIFF Files (*.tif*)|*.tif*|");

// A folder that is the root already ends with the separator, so joining it with
// another one gives "//name"; keep a single separator after the root.
QString CollapseRootJoin(const QString& path) {
  const QString doubled = QString(kSeparator) + kSeparator;
  return path.startsWith(doubled) ? path.mid(1) : path;
}

}  // namespace

void FileListHandlers::onAddFiles() {
  if (filelist_detail::ListLocked(c_.list)) return;
  ErrorTrap trap(c_.boxes, location::kAddFiles);

  FileOpenRequest request;
  trap.Step(104, [&] { request.fileName = QString(); });
  trap.Step(106, [&] { request.flags = kOpenDialogFlags; });
  trap.Step(108, [&] { request.title = kOpenDialogTitle; });
  trap.Step(110, [&] { request.filter = kOpenDialogFilter; });

  QString chosen;
  trap.Step(112, [&] { chosen = c_.dialogs.ShowOpen(request); });
  // 114: a cancelled dialog gives "" and adds nothing.
  if (chosen.isEmpty()) return;

  // 116: the folder and the bare names are separated by NULs.
  QStringList parts;
  trap.Step(116, [&] { parts = chosen.split(QChar(u'\0'), Qt::KeepEmptyParts); });

  // 118: one part is one full path.
  if (parts.size() == 1) {
    QString path;
    trap.Step(120, [&] { path = parts.at(0); });
    trap.Step(122, [&] { c_.list.Add(path); });
    return;
  }

  // 126 to 142: the folder, the separator and each name in the dialog's order.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    QString path;
    trap.Step(136, [&] { path = parts.at(0) + kSeparator + parts.at(i); });
    trap.Step(138, [&] { path = CollapseRootJoin(path); });
    trap.Step(140, [&] { c_.list.Add(path); });
  }
}

}  // namespace pelloran
