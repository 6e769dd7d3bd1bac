#pragma once

#include "convert/page_count.h"
#include "filelist/pointer_value.h"
#include "filelist/source_list.h"
#include "os/fs.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

// What "Start Converting" does: every page of every source in the list becomes
// <output folder>/<base name>_<n>.jpg, by way of the tool set in the temporary folder.
// The button, the headless driver and the tests all run this same code.
class ConversionRun {
 public:
  ConversionRun(SourceList& rows, std::function<QString()> outputFolderText, RunDisplay& display,
                MessageBoxes& boxes, EventPump& pump, ShellService& shell);

  // Where the outputs of a source go, instead of "<output folder>/<base name>" with a
  // number for a base name given out before: the command-line driver names them for a
  // whole list shared by several workers. Called with the row number and its path; a
  // Failure it raises is reported and the source is not worked on.
  void SetOutputBaseFor(std::function<QString(int fileIndex, const QString& source)> outputBase) {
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
  // Failures the last Run() reported (error reports shown), besides its closing message.
  int failuresReported() const { return failuresReported_; }

 private:
  // The two tools a batch can start, and the step numbers of one launch.
  enum class Tool { kSplitter, kConverter };
  struct BatchSteps {
    int marker, toolPart, argumentPart, join, write, launch, wait;
  };
  // What became of one page.
  enum class PageResult { kDelivered, kNotConverted, kNotDelivered };

  bool CheckOutputFolder(ErrorTrap& trap);
  bool DeployToolSet(ErrorTrap& trap);
  void ConvertSource(ErrorTrap& trap, ShellStarter& shell, int fileIndex);
  void ClearLeftoverPages(ErrorTrap& trap);
  bool IsLeftOver(const QString& page) const;
  QString ComposeOutputBase(int fileIndex, const QString& sourcePath);
  SourcePages SplitSource(ErrorTrap& trap, ShellStarter& shell, const QString& sourceCopy);
  PageResult ConvertPage(ErrorTrap& trap, ShellStarter& shell, int position,
                         const QString& sourceCopy, const QString& outputBase);
  PageResult FallBackToWholeSource(ErrorTrap& trap, ShellStarter& shell, const QString& sourceCopy,
                                   const QString& outputBase);
  PageResult Deliver(ErrorTrap& trap, int copyStep, int deleteStep, const QString& jpeg,
                     const QString& outputBase, int position);
  bool RunToolBatch(ErrorTrap& trap, ShellStarter& shell, Tool tool, const BatchSteps& steps,
                    const QString& input);
  void WaitForMarker(ErrorTrap& trap, ShellStarter& shell, int testStep);
  void RemoveRunFolder();

  SourceList& rows_;
  std::function<QString()> outputFolderText_;
  RunDisplay& display_;
  MessageBoxes& boxes_;
  EventPump& pump_;
  ShellService& shellService_;
  int pagesDelivered_ = 0;
  int pagesNotDelivered_ = 0;
  int failuresReported_ = 0;
  std::function<QString(int, const QString&)> outputBaseFor_;
  QStringList deliveredBySource_;  // the output files of the source being worked on
  bool lastBatchEnded_ = false;
  // This run's private folder in the temporary folder, and its path (T).
  std::unique_ptr<RunFolder> runFolder_;
  QString temp_;
  // Page files an earlier source left that could not be deleted, as they were then.
  QHash<QString, FileStamp> undeletedPages_;
  // Base names of the output files given out in this run, case-folded.
  QSet<QString> usedBaseNames_;
};

// The name the copy of a source gets in the run folder: one that no tool, batch, page
// or marker of the run can have, whatever the source itself is called.
inline const QString kSourceCopyName = QStringLiteral("vexamoor_source.tif");

// The text that reports the pages of a source that could not be converted, e.g.
// "Pages 2 and 7 of scan.tif could not be converted."
QString PagesNotConvertedText(const QList<int>& positions, const QString& sourceName);

// The text that reports a source whose chain of directories breaks after its page `pages`
// (a truncated download): "x.tif ends early after page 2: any pages after it are missing."
QString EndsEarlyText(int pages, const QString& sourceName);

// The output base name for a source whose base name may already have been given out in
// this run: the name itself, else "name (2)", "name (3)", ...
QString UniqueBaseName(const QString& baseName, QSet<QString>& used);

// The base name of a source file: its name without the last extension; the whole
// name when it has none (or when that would leave nothing).
QString SourceBaseName(const QString& fileName);

// The progress value while source fileIndex of count is worked on.
int ProgressValue(int fileIndex, int count);

}  // namespace pelloran
