// "Add All TIFF File(s) In Folder" and the folder scan of the AddFolder module.
#include "filelist/file_list.h"
#include "filelist/list_guard.h"
#include "os/fs.h"
#include "os/paths.h"
#include "report/error_report.h"

#include <cstdint>
#include <set>
#include <utility>

namespace pelloran {
namespace {

const QString kExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, "
    "doc for all doc files, etc.)");
const QString kDefaultExtension = QStringLiteral("tif");
const QString kExtensionKey = QStringLiteral("Extension");
const QString kAddFolderPrompt = QStringLiteral("Please select folder to add:");

// The folders one scan has taken into its set, by device and inode. A link that leads
// back to one of them (an ancestor, or a folder reached before by another way) is
// not entered again, so a tree with a link cycle is scanned once and the scan ends.
class SeenFolders {
 public:
  // True the first time a folder is seen. A folder that cannot be identified (it
  // vanished meanwhile) counts as new: its listing gives nothing anyway.
  bool FirstVisit(const QString& folder) {
    FileStamp stamp = StampOf(folder);
    if (!stamp.exists) return true;
    return seen_.insert({stamp.device, stamp.inode}).second;
  }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// Counts the scans of one window that are running, for as long as one lives.
class ScanCount {
 public:
  explicit ScanCount(int& running) : running_(running) { ++running_; }
  ~ScanCount() { --running_; }
  ScanCount(const ScanCount&) = delete;
  ScanCount& operator=(const ScanCount&) = delete;
  bool Outermost() const { return running_ == 1; }

 private:
  int& running_;
};

}  // namespace

void CollectSubfolders(QStringList& folders, bool recurse, EventPump& pump) {
  SeenFolders seen;
  for (const QString& folder : folders) seen.FirstVisit(folder);

  // Level by level: the folders of one level are listed in set order and their
  // subfolders, each group in listing order, make the next level. Each listing is
  // taken whole before the first yield, so a scan that starts in one of the yields
  // below cannot move this one's listing on.
  QStringList found;
  QStringList level = folders;
  while (!level.isEmpty()) {
    QStringList next;
    for (const QString& parent : level) {
      const QStringList names = ListFolderEntries(parent);
      pump.ProcessEvents();
      for (const QString& name : names) {
        pump.ProcessEvents();
        if (name.contains(u'?')) continue;
        if (name == u"." || name == u"..") continue;
        QString path = JoinPath(parent, name);
        // An entry whose attributes cannot be read has every bit set and is taken
        // as a folder; listing it then gives nothing.
        if ((GetFileAttributes(path) & kAttrDirectory) == 0) continue;
        if (!seen.FirstVisit(path)) continue;
        next.append(path + kSeparator);
      }
    }
    found += next;
    if (!recurse) break;
    level = std::move(next);
  }

  // The caller's set grows only once the whole tree is known; a failure above leaves
  // it as it was.
  QStringList grown = folders;
  grown.reserve(folders.size() + found.size());
  for (const QString& folder : found) {
    pump.ProcessEvents();
    grown.append(folder);
  }
  folders = std::move(grown);
}

void FileListHandlers::onAddFolder() {
  if (filelist_detail::ListLocked(c_.list)) return;
  ErrorTrap trap(c_.boxes, location::kAddFolder);

  QString extension;
  trap.Step(100, [&] {
    extension = c_.boxes.InputBox(kExtensionPrompt, kApplicationTitle, kDefaultExtension);
  });
  // 102: a cancelled or cleared answer stops at once.
  if (extension.isEmpty()) return;
  trap.Step(104, [&] {
    c_.settings.SaveSetting(kSettingsApp, kSettingsSection, kExtensionKey, extension);
  });

  QString chosen;
  trap.Step(106, [&] { chosen = c_.dialogs.BrowseForFolder(c_.owner, kAddFolderPrompt); });
  // 108: a cancelled dialog stops; the answer stays stored.
  if (chosen.isEmpty()) return;

  ScanCount scan(scansRunning_);
  trap.Step(114, [&] { c_.pointer.SetPointer(kPointerBusy); });

  const QString pattern = QStringLiteral("*.") + extension;
  QStringList folders;
  trap.Step(116, [&] { folders = QStringList{WithTrailingSeparator(ToPlatformPath(chosen))}; });
  trap.Step(118, [&] { CollectSubfolders(folders, true, c_.pump); });

  // 120 to 136: each folder's files, in set order. At the root the folder becomes ""
  // and its rows "/name". Listing a large tree takes a while, so window events are
  // handed on before each folder; the rows are held back and appended together, so a
  // handler that runs meanwhile never finds this scan's rows half appended.
  QStringList rows;
  for (const QString& entry : folders) {
    filelist_detail::Quietly([&] { c_.pump.ProcessEvents(); });
    QString folder;
    trap.Step(122, [&] { folder = entry.left(entry.size() - 1); });
    FileList names;
    trap.Step(124, [&] { names = ListFolderFiles(folder, pattern); });
    for (int i = 1; i <= names.UpperBound(); ++i) {
      if (names[i].startsWith(u'~')) continue;  // 128
      trap.Step(130, [&] { rows.append(folder + kSeparator + names[i]); });
    }
  }
  for (const QString& path : rows) trap.Step(134, [&] { c_.list.Add(path); });

  // 138: the pointer goes back to the default, unless an outer scan (this one ran in
  // one of its yields) is still at work.
  if (scan.Outermost()) trap.Step(138, [&] { c_.pointer.SetPointer(kPointerDefault); });
}

}  // namespace pelloran
