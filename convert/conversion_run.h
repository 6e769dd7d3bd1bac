#pragma once

#include "convert/list_plan.h"
#include "convert/page_count.h"
#include "convert/page_status.h"
#include "filelist/pointer_value.h"
#include "filelist/source_list.h"
#include "os/fs.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelloran {

class ErrorTrap;
class EventPump;
class MessageBoxes;
class RunFolder;
class ShellService;
class ShellStarter;

// What the run shows on the main window while it works.
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  // Pointer value of the main window: 0 default, 11 busy.
  virtual void SetPointer(int value) = 0;
  // The progress bar, 0 to 100.
  virtual void SetProgress(int value) = 0;
  // Page `page` of the `pages` that source fileIndex gave is being worked on. The
  // window shows only the progress bar; the command-line driver prints a line.
  virtual void ShowPage(int /*fileIndex*/, int /*page*/, int /*pages*/) {}
  // Source fileIndex is taken up, and is done with: `pages` counted (0 when it was not
  // split), the output files delivered for it. The command-line driver's report uses them.
  virtual void SourceStarted(int /*fileIndex*/) {}
  virtual void SourceFinished(int /*fileIndex*/, int /*pages*/, const QStringList& /*delivered*/) {}
};

// How many pages a run converts at once: one more than the cores this process may use (a
// converter waiting for the disk leaves its core to another), at most 8.
int DefaultPagesAtOnce();

// What "Start Converting" does: every page of every source in the list becomes
// <output folder>/<base name>_<n>.jpg, by way of the tool set in the temporary folder.
// The button, the headless driver and the tests all run this same code.
class ConversionRun {
 public:
  ConversionRun(SourceList& rows, std::function<QString()> outputFolderText, RunDisplay& display,
                MessageBoxes& boxes, EventPump& pump, ShellService& shell);

  // The plan of the whole list this run converts a part of (the command-line driver's
  // shard, what a resume leaves), and the output base of each of its rows. Without one,
  // the run plans its own rows as the whole list. A Failure that outputBase raises is
  // reported and the source is not worked on.
  void UseListPlan(const ListPlan& plan, std::function<QString(int fileIndex)> outputBase) {
    plan_ = &plan;
    ownPlan_.reset();
    outputBaseFor_ = std::move(outputBase);
  }

  // Runs the whole conversion, with the error report for every failing step. While it
  // runs the source list is in use (SourceList::InUseByRun): no row changes, and a run
  // is never started inside another — Run() then returns at once and gives false.
  bool Run();

  ~ConversionRun();

  // JPEG files delivered to the output folder by the last Run().
  int pagesDelivered() const { return pagesDelivered_; }
  // Pages of the last Run()'s sources that were not delivered (a page that could not be
  // split or converted, a source that gave no page at all counts as one).
  int pagesNotDelivered() const { return pagesNotDelivered_; }
  // Of the pages delivered, those the converter could read only in part (the rest white).
  int pagesDamaged() const { return pagesDamaged_; }
  // Failures the last Run() reported (error reports shown), besides its closing message.
  int failuresReported() const { return failuresReported_; }
  // Sources of the last Run() that were never worked on, because the run ended before
  // their turn (no output folder, no run folder, no tool set).
  int sourcesNotStarted() const { return sourcesNotStarted_; }

  // How many pages of a source are converted at once, each by a converter of its own
  // (1 to 8; by default DefaultPagesAtOnce()).
  void SetPagesAtOnce(int pages) { pagesAtOnce_ = std::clamp(pages, 1, 8); }
  int pagesAtOnce() const { return pagesAtOnce_; }

 private:
  // The two tools a batch can start, and the step numbers of one launch.
  enum class Tool { kSplitter, kConverter };
  struct BatchSteps {
    int marker, toolPart, argumentPart, join, write, launch, wait;
  };
  // A page's convert batch.
  static constexpr BatchSteps kPageSteps{176, 180, 182, 184, 186, 188, 190};
  // The split batch's.
  static constexpr BatchSteps kSplitSteps{132, 152, 156, 158, 160, 162, 164};
  // What became of one page.
  enum class PageResult { kDelivered, kNotConverted, kNotDelivered };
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

  bool CheckOutputFolder(ErrorTrap& trap);
  bool DeployToolSet(ErrorTrap& trap);
  void ConvertSource(ErrorTrap& trap, int fileIndex);
  void ClearLeftoverPages(ErrorTrap& trap, Lane& lane);
  bool IsLeftOver(const QString& page, int lane) const;
  const QString& Folder() const { return lanes_[lane_].folder; }
  // Whether the splitter took `slot` (a source of one page needs none).
  bool SplitNextAhead(int fileIndex, BatchSlot& slot);
  bool PageIsTheSource(const QString& sourceCopy, const QString& folder);
  bool ConvertNextAhead(std::deque<BatchSlot*>& freeSlots);
  void DiscardResult(ErrorTrap& quiet, const PageInFlight& page);
  void Abandon(SplitAhead& ahead);
  QString ComposeOutputBase(int fileIndex);
  SourcePages StartSplit(ErrorTrap& trap, const QString& sourceCopy, SplitAhead* ahead,
                         BatchSlot*& splitting);
  bool PageWritten(int position, int lane) const;
  PageInFlight LaunchPage(ErrorTrap& trap, BatchSlot& slot, int position, int lane);
  PageResult FinishPage(ErrorTrap& trap, const PageInFlight& page, const QString& sourceCopy,
                        const QString& outputBase);
  PageResult FallBackToWholeSource(ErrorTrap& trap, BatchSlot& slot, const QString& sourceCopy,
                                   const QString& outputBase);
  PageResult Deliver(ErrorTrap& trap, int copyStep, int deleteStep, const QString& jpeg,
                     const QString& outputBase, int position);
  bool RunToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool, const BatchSteps& steps,
                    const QString& input);
  bool LaunchToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool, const BatchSteps& steps,
                       const QString& input, const QString& folder);
  bool FinishToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool, const BatchSteps& steps);
  static const QString& BatchName(Tool tool, const BatchSlot& slot);
  void WaitForMarker(ErrorTrap& trap, BatchSlot& slot, int testStep, const QString& batch);
  void RemoveRunFolder();

  SourceList& rows_;
  std::function<QString()> outputFolderText_;
  RunDisplay& display_;
  MessageBoxes& boxes_;
  EventPump& pump_;
  ShellService& shellService_;
  int pagesDelivered_ = 0;
  int pagesNotDelivered_ = 0;
  int pagesDamaged_ = 0;
  // What the converter said about the page just converted (or its fallback).
  PageStatus pageStatus_;
  int failuresReported_ = 0;
  int sourcesNotStarted_ = 0;
  std::function<QString(int)> outputBaseFor_;
  // The whole list's plan: given (UseListPlan), or made by Run() over the rows, with the
  // rows' names then kept in plannedNames_.
  const ListPlan* plan_ = nullptr;
  std::unique_ptr<ListPlan> ownPlan_;
  QStringList plannedNames_;
  // The folders delivered into so far, cleaned of left-over partial files.
  QSet<QString> cleanedFolders_;
  QStringList deliveredBySource_;  // the output files of the source being worked on
  int pagesAtOnce_ = DefaultPagesAtOnce();
  std::vector<BatchSlot> slots_;  // slot n at [n - 1]; the splitter runs in the last
  // This run's private folder in the temporary folder, and its path (T).
  std::unique_ptr<RunFolder> runFolder_;
  QString temp_;
  Lane lanes_[2];
  int lane_ = 0;  // the lane of the source being worked on
  std::optional<SplitAhead> splitAhead_;
  int sourceCount_ = 0;
};

// The name the copy of a source gets in the run folder: one that no tool, batch, page
// or marker of the run can have, whatever the source itself is called.
inline const QString kSourceCopyName = QStringLiteral("vexamoor_source.tif");

// The text that reports the pages of a source that could not be converted, e.g.
// "Pages 2 and 7 of scan.tif could not be converted.", with the converter's reason when
// there is one: "Page 1 of big.tif could not be converted: ... larger than JPEG allows (65500)."
QString PagesNotConvertedText(const QList<int>& positions, const QString& sourceName,
                              const QString& reason = QString());

// The text that reports the pages of a source delivered with what could be read, e.g.
// "Page 2 of x.tif is damaged from row 356: Fax4Decode: ...". Several pages are listed, the
// first with its row and reason.
QString PagesDamagedText(const QList<int>& positions, int firstRow, const QString& firstReason,
                         const QString& sourceName);

// The text that reports a source whose chain of directories breaks after its page `pages`
// (a truncated download): "x.tif ends early after page 2: any pages after it are missing."
QString EndsEarlyText(int pages, const QString& sourceName);

// The report of a delivery that would have replaced a file of the list, e.g.
// "scan_1.jpg is in the list and was not replaced."
QString ListedFileNotReplacedText(const QString& fileName);

// The closing count of a run: "12 pages delivered, 0 not delivered", with " (1 damaged)"
// after "delivered" when some pages were delivered only in part, and ", 2 sources not
// started" when the run ended before some sources' turn.
QString RunSummaryText(int delivered, int notDelivered, int sourcesNotStarted, int damaged = 0);

// The base name of a source file: its name without the last extension; the whole
// name when it has none (or when that would leave nothing).
QString SourceBaseName(const QString& fileName);

// The progress value while source fileIndex of count is worked on.
int ProgressValue(int fileIndex, int count);

}  // namespace pelloran
