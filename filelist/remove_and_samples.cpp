// Removing rows, clearing the list and loading the sample files.
#include "filelist/file_list.h"
#include "filelist/list_guard.h"
#include "os/fs.h"
#include "os/paths.h"
#include "report/error_report.h"

namespace pelloran {
namespace {

constexpr int kKeyDelete = 46;
const QString kSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// Removes the selected row, if any; failures are passed over in silence.
void RemoveSelected(SourceList& list) {
  filelist_detail::Quietly([&] {
    int selected = list.SelectedIndex();
    if (selected >= 1) list.Remove(selected);
  });
}

}  // namespace

void FileListHandlers::onListKeyDown(int keyCode, int /*shift*/) {
  if (filelist_detail::ListLocked(c_.list)) return;
  // Delete with or without Shift, Ctrl or Alt; other keys change nothing.
  if (keyCode == kKeyDelete) RemoveSelected(c_.list);
}

void FileListHandlers::onListDoubleClick() {
  if (filelist_detail::ListLocked(c_.list)) return;
  RemoveSelected(c_.list);
}

void FileListHandlers::onClearList() {
  if (filelist_detail::ListLocked(c_.list)) return;
  ErrorTrap trap(c_.boxes, location::kClearList);
  trap.Step(100, [&] { c_.list.Clear(); });
}

void FileListHandlers::onLoadSamples() {
  if (filelist_detail::ListLocked(c_.list)) return;
  ErrorTrap trap(c_.boxes, location::kLoadSamples);
  const QString samples = JoinPath(c_.programFolder, QStringLiteral("Samples"));

  FileList names;
  trap.Step(100, [&] { names = ListFolderFiles(samples, QStringLiteral("*.*")); });
  // 102: every file, "~" names and any extension included.
  for (int i = 1; i <= names.UpperBound(); ++i)
    trap.Step(104, [&] { c_.list.Add(JoinPath(samples, names[i])); });

  // The question comes every time, also when there was nothing to add.
  int answer = 0;
  trap.Step(106, [&] { answer = c_.boxes.MsgBox(kSamplesQuestion, kMbYesNo, kApplicationTitle); });
  if (answer != kAnswerYes) return;

  // 108: the desktop opens the folder; what it answers is not looked at.
  trap.Step(108, [&] {
    const QString file = u'"' + WithTrailingSeparator(samples) + u'"';
    c_.shell.Execute(c_.owner, QString(), file, QString(), QStringLiteral("/"), kShowCurrent);
  });
}

}  // namespace pelloran
