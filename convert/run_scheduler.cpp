#include "convert/run_scheduler.h"

#include "common/page_names.h"
#include "convert/batch.h"
#include "convert/page_count.h"
#include "convert/page_status.h"
#include "os/errors.h"
#include "os/logging.h"
#include "os/messages.h"
#include "os/paths.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <algorithm>

namespace pelloran {
namespace {

// The second lane's folder in the run folder.
const QString kSecondLaneName = QStringLiteral("vexamoor_lane2");

// The step of the source's copy, which is tried ahead too.
constexpr int kCopySourceStep = 148;

// What a source split ahead of its turn meets goes unreported: its turn does the work again
// and reports it then, in the order of the list.
class UnshownBoxes : public MessageBoxes {
 public:
  int MsgBox(const QString&, int, const QString&) override { return 0; }
  QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
};

}  // namespace

QString NameBeforeFirstDot(const QString& fileName) {
  return fileName.section(u'.', 0, 0);
}

QString PageFileName(int position) {
  return kPagePrefix + QString::fromStdString(PageSuffix(static_cast<std::uint64_t>(position))) +
         QStringLiteral(".tif");
}

void RunScheduler::Begin(int pagesAtOnce, ShellService& shell, EventPump& pump,
                         const QString& runFolder) {
  runFolder_ = runFolder;
  slots_.clear();
  slots_.resize(static_cast<size_t>(pagesAtOnce));
  for (size_t n = 0; n < slots_.size(); ++n) {
    slots_[n].convertBatch = ConvertBatchName(static_cast<int>(n) + 1);
    slots_[n].marker = MarkerName(static_cast<int>(n) + 1);
    slots_[n].shell = std::make_unique<ShellStarter>(shell, pump);
  }
  lanes_[0] = Lane{runFolder, {}};
  lanes_[1] = Lane{};
  lane_ = 0;
  splitAhead_.reset();
}

void RunScheduler::End() {
  if (splitAhead_) Abandon(*splitAhead_);
  splitAhead_.reset();
}

std::optional<SplitAhead> RunScheduler::TakeTurn(ErrorTrap& trap, int fileIndex) {
  std::optional<SplitAhead> ahead;
  if (splitAhead_ && splitAhead_->fileIndex == fileIndex) {
    ahead = std::move(splitAhead_);
    splitAhead_.reset();
    lane_ = ahead->lane;
  } else {
    ClearLeftoverPages(trap, lanes_[lane_]);
  }
  return ahead;
}

std::deque<BatchSlot*> RunScheduler::FreeSlots(const BatchSlot* splitting,
                                               const std::deque<PageInFlight>& inFlight) {
  std::deque<BatchSlot*> freeSlots;
  for (BatchSlot& slot : slots_) {
    const bool busy = &slot == splitting ||
                      std::any_of(inFlight.begin(), inFlight.end(),
                                  [&](const PageInFlight& page) { return page.slot == &slot; });
    if (!busy) freeSlots.push_back(&slot);
  }
  return freeSlots;
}

void RunScheduler::ClearLeftoverPages(ErrorTrap& trap, Lane& lane) {
  // 134 to 144: pages a source before this one left behind go first.
  FileList leftovers;
  trap.Step(134, [&] { leftovers = ListFolderFiles(lane.folder, kPagePattern); });
  for (int j = 1; j <= leftovers.UpperBound(); ++j) {
    QString pagePath;
    trap.Step(138, [&] { pagePath = JoinPath(lane.folder, leftovers[j]); });
    bool exists = true;
    trap.Step(140, [&] { exists = PlainFileExists(pagePath); });
    if (exists) DeleteFileQuietly(pagePath);  // 142
  }
  // One that could not be deleted is remembered as it is now: unless the splitter
  // writes that page anew, it is no page of this source.
  lane.undeletedPages.clear();
  for (int j = 1; j <= leftovers.UpperBound(); ++j) {
    FileStamp stamp = StampOf(JoinPath(lane.folder, leftovers[j]));
    if (stamp.exists) lane.undeletedPages.insert(leftovers[j], stamp);
  }
}

bool RunScheduler::IsLeftOver(const QString& page, int laneIndex) const {
  const Lane& lane = lanes_[laneIndex];
  auto undeleted = lane.undeletedPages.constFind(page);
  return undeleted != lane.undeletedPages.constEnd() &&
         *undeleted == StampOf(JoinPath(lane.folder, page));
}

bool RunScheduler::PageWritten(int position, int lane) const {
  // The splitter gives a page its name once the page is whole.
  const QString name = PageFileName(position);
  try {
    return PlainFileExists(JoinPath(lanes_[lane].folder, name)) && !IsLeftOver(name, lane);
  } catch (const Failure&) {
    return false;
  }
}

bool RunScheduler::PageIsTheSource(const QString& sourceCopy, const QString& folder) {
  // A source of one page needs no splitter: its page is a second name of its copy (a copy
  // where no link can be made). The converter reads the first page of the file it is
  // given, the page the splitter would have written, with the same pixels.
  try {
    CopyForReading(sourceCopy, JoinPath(folder, PageFileName(1)));
    return true;
  } catch (const Failure&) {
    return false;  // the splitter writes it then, and says what is wrong
  }
}

bool RunScheduler::SplitNextAhead(int fileIndex, const QString& source, BatchSlot& slot) {
  // The other lane, its leftovers gone, the source copied into it and its splitter
  // started; anything that fails leaves it all to the source's turn.
  const int lane = 1 - lane_;
  Lane& ahead = lanes_[lane];
  if (ahead.folder.isEmpty()) {
    const QString folder = JoinPath(runFolder_, kSecondLaneName);
    try {
      MakeFolderPath(folder);
    } catch (const Failure&) {
      return false;  // the source waits for its turn in the first lane
    }
    ahead.folder = folder;
  }
  UnshownBoxes unshown;
  ErrorTrap quiet(unshown, location::kStartConverting);
  ClearLeftoverPages(quiet, ahead);
  const QString sourceCopy = JoinPath(ahead.folder, kSourceCopyName);
  bool launched = false;
  if (quiet.Step(kCopySourceStep, [&] { CopyForReading(source, sourceCopy); })) {
    if (ReadSourcePages(sourceCopy).count == 1 && PageIsTheSource(sourceCopy, ahead.folder)) {
      splitAhead_.emplace();
      splitAhead_->fileIndex = fileIndex;
      splitAhead_->lane = lane;
      splitAhead_->splitEnded = true;  // no splitter: its one page is there already
      qCDebug(lcRun) << "source" << fileIndex << "of one page, ahead in" << ahead.folder;
      return false;
    }
    launched = launcher_.LaunchToolBatch(quiet, slot, Tool::kSplitter, kSplitSteps, sourceCopy,
                                         ahead.folder);
  }
  // A splitter that could not be started is no split ahead: its turn starts it again, and
  // reports what goes wrong then.
  if (launched && quiet.reports() == 0 && !slot.shell->lastFailure()) {
    splitAhead_.emplace();
    splitAhead_->fileIndex = fileIndex;
    splitAhead_->lane = lane;
    splitAhead_->slot = &slot;
    qCDebug(lcRun) << "source" << fileIndex << "split ahead in" << ahead.folder;
    return true;
  }
  if (launched) launcher_.FinishToolBatch(quiet, slot, Tool::kSplitter, kSplitSteps);
  DeleteFileQuietly(sourceCopy);
  return false;
}

bool RunScheduler::ConvertNextAhead(std::deque<BatchSlot*>& freeSlots) {
  // Returns whether it may start more once a slot is free or the splitter has got on.
  SplitAhead& ahead = *splitAhead_;
  if (ahead.stopped) return false;
  if (!ahead.splitEnded) {
    if (!ahead.slot->shell->HasEnded()) return true;
    bool markerLeft = true;
    try {
      markerLeft = PlainFileExists(JoinPath(runFolder_, ahead.slot->marker));
    } catch (const Failure&) {
    }
    if (markerLeft || ahead.slot->shell->lastFailure()) {
      ahead.stopped = true;  // its turn waits for it and says what went wrong
      return false;
    }
    ahead.slot->shell->Wait();  // at once: it has ended
    ahead.splitEnded = true;
    freeSlots.push_back(ahead.slot);
  }
  UnshownBoxes unshown;
  ErrorTrap quiet(unshown, location::kStartConverting);
  while (!freeSlots.empty()) {
    if (!PageWritten(ahead.nextPage, ahead.lane)) {
      ahead.stopped = true;  // no more pages, or a gap its turn sees
      return false;
    }
    BatchSlot* slot = freeSlots.front();
    freeSlots.pop_front();
    PageInFlight page = LaunchPage(quiet, *slot, ahead.nextPage, ahead.lane);
    if (quiet.reports() != 0 || !page.launched) {
      // Started again at its turn, where what went wrong is reported.
      if (page.launched) DiscardResult(quiet, page);
      freeSlots.push_front(slot);
      ahead.stopped = true;
      return false;
    }
    qCDebug(lcRun) << "source" << ahead.fileIndex << "page" << page.position << "started ahead";
    ahead.pages.push_back(std::move(page));
    ++ahead.nextPage;
  }
  return true;
}

void RunScheduler::DiscardResult(ErrorTrap& quiet, const PageInFlight& page) {
  // The batch runs to its end; what the converter wrote goes.
  launcher_.FinishToolBatch(quiet, *page.slot, Tool::kConverter, kPageSteps);
  TakePageStatus(page.pageJpeg);
  DeleteFileQuietly(page.pageJpeg);
}

void RunScheduler::Abandon(SplitAhead& ahead) {
  // Its batches run to their end; its files go with the lane's next leftovers or the
  // run folder.
  UnshownBoxes unshown;
  ErrorTrap quiet(unshown, location::kStartConverting);
  if (!ahead.splitEnded)
    launcher_.FinishToolBatch(quiet, *ahead.slot, Tool::kSplitter, kSplitSteps);
  for (const PageInFlight& page : ahead.pages) {
    DiscardResult(quiet, page);
    DeleteFileQuietly(page.pagePath);
  }
  ahead.pages.clear();
}

PageInFlight RunScheduler::LaunchPage(ErrorTrap& trap, BatchSlot& slot, int position, int lane) {
  const QString& folder = lanes_[lane].folder;
  PageInFlight page;
  page.position = position;
  page.slot = &slot;
  QString name = PageFileName(position);
  trap.Step(178, [&] { page.pagePath = JoinPath(folder, name); });
  if (IsLeftOver(name, lane) || !PlainFileExists(page.pagePath)) {
    page.missing = true;  // the splitter could not write this page
    return page;
  }
  page.pageJpeg = JoinPath(folder, NameBeforeFirstDot(name) + QStringLiteral(".jpg"));
  page.launched =
      launcher_.LaunchToolBatch(trap, slot, Tool::kConverter, kPageSteps, page.pagePath, folder);
  return page;
}

}  // namespace pelloran
