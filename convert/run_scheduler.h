#pragma once

#include "os/fs.h"
#include "os/shell.h"

#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace pelloran {

class ErrorTrap;
class EventPump;

// The two tools a batch can start.
enum class Tool { kSplitter, kConverter };

// The step numbers of one launch of a tool batch.
struct BatchSteps {
  int marker, toolPart, argumentPart, join, write, launch, wait;
};
// A page's convert batch.
inline constexpr BatchSteps kPageSteps{176, 180, 182, 184, 186, 188, 190};
// The split batch's.
inline constexpr BatchSteps kSplitSteps{132, 152, 156, 158, 160, 162, 164};

// The name the copy of a source gets in the run folder: one that no tool, batch, page
// or marker of the run can have, whatever the source itself is called.
inline const QString kSourceCopyName = QStringLiteral("vexamoor_source.tif");

// Where one batch at a time runs: its batch and marker names, the shell that starts
// it, and whether its last program was seen to end.
struct BatchSlot {
  QString convertBatch, marker;
  std::unique_ptr<ShellStarter> shell;
  bool batchEnded = false;
};

// A page handed to the converter in a slot, not yet delivered.
struct PageInFlight {
  int position = 0;
  BatchSlot* slot = nullptr;
  QString pagePath, pageJpeg;
  bool missing = false;   // the splitter gave no such page
  bool launched = false;  // its batch was written and started
};

// A folder a source's files are worked in: its copy, its pages and their JPEGs. Two
// take turns, so that the next source can be split while the last pages of this one
// are still converted.
struct Lane {
  QString folder;
  // Page files an earlier source left that could not be deleted, as they were then.
  QHash<QString, FileStamp> undeletedPages;
};

// The next source, copied and its splitter started ahead of its turn; once the splitter
// has ended cleanly, its first pages started too. Whatever would have to be reported is
// left to the source's turn.
struct SplitAhead {
  int fileIndex = 0;
  int lane = 0;
  BatchSlot* slot = nullptr;       // the splitter's
  bool splitEnded = false;         // ended, its marker gone: nothing left to report
  std::deque<PageInFlight> pages;  // started ahead, in page order
  int nextPage = 1;
  bool stopped = false;  // no more pages start ahead
};

// What the scheduler has the run do: write and start a tool batch, and wait for it to
// end and its marker to go, under the run's step numbers.
class BatchLauncher {
 public:
  virtual bool LaunchToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool, const BatchSteps& steps,
                               const QString& input, const QString& folder) = 0;
  virtual bool FinishToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool,
                               const BatchSteps& steps) = 0;

 protected:
  virtual ~BatchLauncher() = default;
};

// Where and when the run's tools run: the batch slots (one batch each at a time; the
// splitter takes the last), the two lanes, and the next source split ahead of its turn
// in the other lane while the last pages of this one convert. The run asks it for free
// slots, pages, and the source split ahead; what goes wrong ahead of a source's turn is
// not reported here but left to the turn.
class RunScheduler {
 public:
  explicit RunScheduler(BatchLauncher& launcher) : launcher_(launcher) {}

  // A run begins: `pagesAtOnce` slots, each with its batch, marker and shell; the run
  // folder is the first lane.
  void Begin(int pagesAtOnce, ShellService& shell, EventPump& pump, const QString& runFolder);
  // The run is over: a source split ahead whose turn never came is abandoned.
  void End();

  BatchSlot& SplitterSlot() { return slots_.back(); }
  // The lane of the source being worked on, and its folder.
  int lane() const { return lane_; }
  const QString& Folder() const { return lanes_[lane_].folder; }

  // The source's turn: what was split ahead for it (its lane becomes the current one), or
  // nothing, with the current lane cleared of leftover pages (steps 134 to 144).
  std::optional<SplitAhead> TakeTurn(ErrorTrap& trap, int fileIndex);
  bool HasSplitAhead() const { return splitAhead_.has_value(); }

  // Splits the source ahead of its turn in the other lane, with `slot` for its splitter;
  // whether the splitter took the slot (a source of one page needs none).
  bool SplitNextAhead(int fileIndex, const QString& source, BatchSlot& slot);
  // Starts pages of the source split ahead in the free slots; whether more may start once
  // a slot is free or the splitter has got on.
  bool ConvertNextAhead(std::deque<BatchSlot*>& freeSlots);
  // Lets the batches of what was split ahead end, and leaves its files to be removed.
  void Abandon(SplitAhead& ahead);

  // The slots neither the splitter nor a page in flight holds.
  std::deque<BatchSlot*> FreeSlots(const BatchSlot* splitting,
                                   const std::deque<PageInFlight>& inFlight);
  // Whether the splitter has written page `position` whole in a lane.
  bool PageWritten(int position, int lane) const;
  // A source of one page needs no splitter: its page is made a second name of its copy.
  bool PageIsTheSource(const QString& sourceCopy, const QString& folder);
  // Writes and starts the convert batch of a page of a lane in the slot (step 178 and
  // the batch's steps); a page the splitter did not write is marked missing.
  PageInFlight LaunchPage(ErrorTrap& trap, BatchSlot& slot, int position, int lane);

 private:
  void ClearLeftoverPages(ErrorTrap& trap, Lane& lane);
  bool IsLeftOver(const QString& page, int lane) const;
  void DiscardResult(ErrorTrap& quiet, const PageInFlight& page);

  BatchLauncher& launcher_;
  QString runFolder_;
  std::vector<BatchSlot> slots_;  // slot n at [n - 1]; the splitter runs in the last
  Lane lanes_[2];
  int lane_ = 0;
  std::optional<SplitAhead> splitAhead_;
};

// The page file of position n, as the splitter names it ("quillmereaaa.tif", ...).
QString PageFileName(int position);

// The part of a file name before its first ".", which is how the converter names its JPEG.
QString NameBeforeFirstDot(const QString& fileName);

}  // namespace pelloran
