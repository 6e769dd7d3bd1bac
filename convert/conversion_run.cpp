#include "convert/conversion_run.h"

#include "common/page_names.h"
#include "convert/batch.h"
#include "convert/page_count.h"
#include "convert/page_status.h"
#include "convert/toolset.h"
#include "os/batch_text.h"
#include "os/errors.h"
#include "os/events.h"
#include "os/fs.h"
#include "os/logging.h"
#include "os/messages.h"
#include "os/native_path.h"
#include "os/paths.h"
#include "os/run_folder.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>

namespace pelloran {
namespace {

// Steps whose numbers are used in more than one place.
constexpr int kPageJpegTestStep = 196;
constexpr int kFallbackJpegTestStep = 224;
constexpr int kOutputBaseStep = 154;
constexpr int kPageListingStep = 168;
constexpr int kCopySourceStep = 148;

// The longest path the run and its tools write below the run folder: a partial file of a
// tool's output (".pelloran-<process>-<ticks>-<count>.part": 10 + 10 + 1 + 20 + 1 + 10 + 5
// characters at most) in the second lane's folder. Pages, JPEGs, batches and markers have
// shorter names: the pages of the first 17,576 are 16 characters long, and each further
// 17,576 pages add three.
constexpr int kLongestPartialName = 57;
constexpr int kLongestBelowRunFolder = 14 + 1 + kLongestPartialName;
// The longest name of a program or batch the batches start from the run folder
// ("tiffsplit.exe", "nconvert8.bat").
constexpr int kLongestProgramName = 13;

// Runs an operation on a file; a failure's description gets the file's name.
template <typename Operation>
void AboutFile(const QString& path, Operation&& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    throw Failure(failure.description() + QStringLiteral(": ") + os::ShownName(path));
  }
}

// A source whose chain of directories breaks: reported after its pages.
constexpr int kChainBreakStep = 169;
// Pages delivered with what could be read: reported after the source's pages.
constexpr int kDamagedPagesStep = 197;

}  // namespace

QString SourceBaseName(const QString& fileName) {
  qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) return fileName;
  return fileName.left(dot);
}

int ProgressValue(int fileIndex, int count) {
  if (count <= 0) return 0;
  double value = static_cast<double>(fileIndex) / static_cast<double>(count) * 100.0;
  // Round half to even, as the progress bar's value property does.
  return static_cast<int>(std::nearbyint(value));
}

namespace {

// "2", "2 and 7", "1, 2, 5 to 8 and 12": runs of consecutive pages read as "5 to 8".
QString PageListText(const QList<int>& positions) {
  QStringList parts;
  for (qsizetype i = 0; i < positions.size();) {
    qsizetype j = i;
    while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
    if (j - i >= 2)
      parts << QStringLiteral("%1 to %2").arg(positions[i]).arg(positions[j]);
    else
      for (qsizetype k = i; k <= j; ++k) parts << QString::number(positions[k]);
    i = j + 1;
  }
  return parts.size() > 1 ? parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) +
                                QStringLiteral(" and ") + parts.last()
                          : parts.value(0);
}

}  // namespace

QString PagesNotConvertedText(const QList<int>& positions, const QString& sourceName,
                              const QString& reason) {
  bool several = positions.size() > 1;
  return (several ? QStringLiteral("Pages ") : QStringLiteral("Page ")) + PageListText(positions) +
         QStringLiteral(" of ") + sourceName + QStringLiteral(" could not be converted") +
         (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + u'.';
}

QString PagesDamagedText(const QList<int>& positions, int firstRow, const QString& firstReason,
                         const QString& sourceName) {
  if (positions.size() == 1) {
    return QStringLiteral("Page %1 of %2 is damaged from row %3: %4")
        .arg(positions[0])
        .arg(sourceName)
        .arg(firstRow)
        .arg(firstReason);
  }
  return QStringLiteral(
             "Pages %1 of %2 are damaged (the rest of each is white); page %3 from "
             "row %4: %5")
      .arg(PageListText(positions), sourceName)
      .arg(positions[0])
      .arg(firstRow)
      .arg(firstReason);
}

QString EndsEarlyText(int pages, const QString& sourceName) {
  return sourceName +
         QStringLiteral(" ends early after page %1: any pages after it are missing.").arg(pages);
}

int DefaultPagesAtOnce() {
  return std::clamp(QThread::idealThreadCount() + 1, 1, 8);
}

QString ListedFileNotReplacedText(const QString& fileName) {
  return os::ShownName(fileName) + QStringLiteral(" is in the list and was not replaced.");
}

QString RunSummaryText(int delivered, int notDelivered, int sourcesNotStarted, int damaged) {
  QString text = QStringLiteral("%1 %2 delivered%3, %4 not delivered")
                     .arg(delivered)
                     .arg(delivered == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
                     .arg(damaged > 0 ? QStringLiteral(" (%1 damaged)").arg(damaged) : QString())
                     .arg(notDelivered);
  if (sourcesNotStarted > 0)
    text += QStringLiteral(", %1 %2 not started")
                .arg(sourcesNotStarted)
                .arg(sourcesNotStarted == 1 ? QStringLiteral("source") : QStringLiteral("sources"));
  return text;
}

ConversionRun::ConversionRun(SourceList& rows, std::function<QString()> outputFolderText,
                             RunDisplay& display, MessageBoxes& boxes, EventPump& pump,
                             ShellService& shell)
    : rows_(rows),
      outputFolderText_(std::move(outputFolderText)),
      display_(display),
      boxes_(boxes),
      pump_(pump),
      shellService_(shell) {}

ConversionRun::~ConversionRun() = default;

bool ConversionRun::Run() {
  if (rows_.InUseByRun()) return false;
  SourceList::RunLock lock(rows_);
  pagesDelivered_ = pagesNotDelivered_ = pagesDamaged_ = failuresReported_ = sourcesNotStarted_ = 0;
  cleanedFolders_.clear();
  ErrorTrap trap(boxes_, location::kStartConverting);

  // 100: an empty list only says so.
  bool haveRows = true;
  trap.Step(100, [&] { haveRows = rows_.Count() >= 1; });
  if (!haveRows) {
    trap.Step(276,
              [&] { boxes_.MsgBox(QStringLiteral("No files added."), kMbOk, kApplicationTitle); });
    return true;
  }

  // Nothing is deployed, split or converted for an output folder that cannot take
  // the results, and nothing runs with a tool set that is not whole.
  if (!CheckOutputFolder(trap) || !DeployToolSet(trap)) {
    RemoveRunFolder();
    failuresReported_ = trap.reports();
    sourcesNotStarted_ = rows_.Count();
    return true;
  }
  // Every source of the list is named before the first is converted, the way a worker of
  // the command-line driver names its whole list; no file of the list is ever replaced
  // by a delivery, whatever path leads to it.
  if (!outputBaseFor_ || !plan_) {
    ownPlan_ = std::make_unique<ListPlan>(QString(), QString());
    plan_ = ownPlan_.get();
    plannedNames_.clear();
    for (int row = 1; row <= rows_.Count(); ++row) plannedNames_ << ownPlan_->Add(rows_.Item(row));
  }

  int count = 0;
  trap.Step(122, [&] { count = rows_.Count(); });
  sourceCount_ = count;
  scheduler_.Begin(pagesAtOnce_, shellService_, pump_, temp_);
  for (int fileIndex = 1; fileIndex <= count; ++fileIndex) ConvertSource(trap, fileIndex);
  scheduler_.End();

  // 242 to 268: clean up T.
  int step = 242;
  for (const char* name : kCleanupNames) {
    QString path;
    bool exists = true;
    trap.Step(step, [&] {
      path = JoinPath(temp_, QString::fromLatin1(name));
      exists = PlainFileExists(path);
    });
    if (exists) trap.Step(step + 2, [&] { AboutFile(path, [&] { DeleteFile(path); }); });
    step += 4;
  }
  RemoveRunFolder();

  trap.Step(270, [&] { display_.SetPointer(kPointerDefault); });
  trap.Step(272, [&] { display_.SetProgress(0); });
  failuresReported_ = trap.reports();
  trap.Step(274, [&] { boxes_.MsgBox(QStringLiteral("Done."), kMbOk, kApplicationTitle); });
  return true;
}

void ConversionRun::RemoveRunFolder() {
  // The run folder goes whole, with whatever a tool may have left in it.
  runFolder_.reset();
  temp_.clear();
}

bool ConversionRun::CheckOutputFolder(ErrorTrap& trap) {
  return trap.Step(kOutputBaseStep, [&] {
    QString folder = outputFolderText_();
    if (folder.isEmpty()) throw Failure(QStringLiteral("No output folder is set."));
    switch (CheckFolderForWriting(folder)) {
      case FolderState::Writable:
        return;
      case FolderState::Missing:
        throw Failure(QStringLiteral("The output folder does not exist: ") + os::ShownName(folder));
      case FolderState::NotAFolder:
        throw Failure(QStringLiteral("The output folder is not a folder: ") +
                      os::ShownName(folder));
      case FolderState::NotWritable:
        throw Failure(QStringLiteral("No files can be written into the output folder: ") +
                      os::ShownName(folder));
    }
  });
}

bool ConversionRun::DeployToolSet(ErrorTrap& trap) {
  // 102 to 120: a private folder for this run, then the tool set in it.
  int step = 102;
  if (!trap.Step(step, [&] {
        const QString base = RunFolderBase();
        // Every path the run writes fits, measured before anything is made: the run
        // folder is made in a form of the temporary folder short enough for its name and
        // the longest path below it, and the batches name it in a form the command
        // interpreter reads exactly and that is short enough.
        const int nameLength =
            static_cast<int>(kRunFolderPrefix.size() +
                             QString::number(QCoreApplication::applicationPid()).size() + 1 + 6);
        runFolder_ = std::make_unique<RunFolder>(RunFolderBaseForm(
            base, nameLength + 1 + kLongestBelowRunFolder, nameLength + 1 + kLongestProgramName));
        temp_ = BatchFormOfFolder(runFolder_->path(), base, kLongestBelowRunFolder);
      }))
    return false;
  for (const ToolFile& tool : kToolSet) {
    QByteArray bytes;
    bool written = trap.Step(step, [&] { bytes = LoadCustomResource(tool.resourceId); }) &&
                   trap.Step(step + 2, [&] {
                     QString path = JoinPath(temp_, QString::fromLatin1(tool.fileName));
                     AboutFile(path, [&] { WriteToolFile(tool, bytes, path); });
                   });
    if (!written) return false;
    step += 4;
  }
  return true;
}

bool ConversionRun::RunToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool,
                                 const BatchSteps& steps, const QString& input) {
  return LaunchToolBatch(trap, slot, tool, steps, input, Folder()) &&
         FinishToolBatch(trap, slot, tool, steps);
}

const QString& ConversionRun::BatchName(Tool tool, const BatchSlot& slot) {
  return tool == Tool::kSplitter ? kSplitBatchName : slot.convertBatch;
}

bool ConversionRun::LaunchToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool,
                                    const BatchSteps& steps, const QString& input,
                                    const QString& folder) {
  bool split = tool == Tool::kSplitter;
  const QString& batchName = BatchName(tool, slot);
  QString toolPart, argumentPart, batchText;
  trap.Step(steps.marker, [&] { CreateMarker(temp_, slot.marker); });
  trap.Step(steps.toolPart,
            [&] { toolPart = split ? SplitToolPart(temp_) : ConvertToolPart(temp_); });
  trap.Step(steps.argumentPart,
            [&] { argumentPart = split ? SplitArgumentPart(input) : ConvertArgumentPart(input); });
  trap.Step(steps.join, [&] { batchText = JoinBatch(toolPart, argumentPart, temp_, slot.marker); });
  if (!trap.Step(steps.write, [&] {
        AboutFile(JoinPath(temp_, batchName), [&] {
          WriteToolBatch(batchText, JoinPath(temp_, batchName), JoinPath(temp_, slot.marker),
                         {temp_, input});
        });
      }))
    return false;  // nothing runs on a batch that was not written
  // The batch runs in the source's lane: the splitter writes its pages there.
  slot.shell->Open(JoinPath(temp_, batchName), kShowHidden, folder);
  return true;
}

bool ConversionRun::FinishToolBatch(ErrorTrap& trap, BatchSlot& slot, Tool tool,
                                    const BatchSteps& steps) {
  const QString& batchName = BatchName(tool, slot);
  ShellStarter& shell = *slot.shell;
  shell.Wait();
  slot.batchEnded = shell.lastFailure().has_value() || shell.lastProgramEnded();
  WaitForMarker(trap, slot, steps.wait, JoinPath(temp_, batchName));
  return !shell.lastFailure().has_value();
}

void ConversionRun::WaitForMarker(ErrorTrap& trap, BatchSlot& slot, int testStep,
                                  const QString& batch) {
  const QString marker = JoinPath(temp_, slot.marker);
  for (;;) {
    bool exists = true;
    if (!trap.Step(testStep, [&] { exists = PlainFileExists(marker); }))
      return;  // reported once; waiting on would only report it again
    if (!exists) return;
    if (slot.batchEnded) {
      // The batch is over (or never started) and the marker is still there: it will
      // not go away by itself.
      const std::optional<LaunchFailure>& failure = slot.shell->lastFailure();
      QString why = failure
                        ? failure->description + QStringLiteral(": ") + os::ShownName(batch)
                        : QStringLiteral("The conversion tool ended without finishing its work.");
      trap.Report(testStep, why);
      DeleteFileQuietly(marker);
      return;
    }
    pump_.WaitForEvents(10);  // 166, 192, 222: hand window events on meanwhile
  }
}

QString ConversionRun::ComposeOutputBase(int fileIndex) {
  QString outputBase;
  if (ownPlan_) {
    const QString folder = outputFolderText_();
    if (folder.isEmpty()) throw Failure(QStringLiteral("No output folder is set."));
    outputBase = WithTrailingSeparator(folder) + plannedNames_.value(fileIndex - 1);
  } else {
    outputBase = outputBaseFor_(fileIndex);
  }
  // Partial files that killed deliveries left go before the first delivery into a folder.
  const QString folder = FolderPart(outputBase);
  if (!cleanedFolders_.contains(folder)) {
    RemoveStalePartialFiles(folder);
    cleanedFolders_.insert(folder);
  }
  return outputBase;
}

SourcePages ConversionRun::StartSplit(ErrorTrap& trap, const QString& sourceCopy, SplitAhead* ahead,
                                      BatchSlot*& splitting) {
  // The splitter walks the chain of directories with this same code, so page k of the
  // count is always the splitter's page k; a page it could not write leaves a gap.
  SourcePages pages = ReadSourcePages(sourceCopy);
  // The splitter takes the last slot, so that the first page, which may start while it
  // still runs, has the first slot's batch and marker, as it would one page at a time.
  splitting = ahead && !ahead->splitEnded ? ahead->slot : nullptr;
  if (!ahead && !(pages.count == 1 && scheduler_.PageIsTheSource(sourceCopy, Folder())) &&
      LaunchToolBatch(trap, scheduler_.SplitterSlot(), Tool::kSplitter, kSplitSteps, sourceCopy,
                      Folder()))
    splitting = &scheduler_.SplitterSlot();
  if (splitting && pages.count == 0) {
    FinishToolBatch(trap, *splitting, Tool::kSplitter, kSplitSteps);
    splitting = nullptr;
  }
  return pages;
}

ConversionRun::PageResult ConversionRun::Deliver(ErrorTrap& trap, int copyStep, int deleteStep,
                                                 const QString& jpeg, const QString& outputBase,
                                                 int position) {
  // The JPEG moves into the output folder (a rename where it can): whole or not at all.
  // A file of the list under the output's name stays as it is.
  const QString target = outputBase + u'_' + QString::number(position) + QStringLiteral(".jpg");
  bool delivered = trap.Step(copyStep, [&] {
    FileStamp existing = StampOf(target);
    if (plan_->IsListed(existing)) throw Failure(ListedFileNotReplacedText(FileNamePart(target)));
    MoveFileInto(jpeg, target);
    ++pagesDelivered_;
    deliveredBySource_ << target;
  });
  qCDebug(lcDeliver) << jpeg << "->" << target << (delivered ? "delivered" : "not delivered");
  trap.Step(deleteStep, [&] {
    if (FileExists(jpeg)) AboutFile(jpeg, [&] { DeleteFile(jpeg); });
  });
  return delivered ? PageResult::kDelivered : PageResult::kNotDelivered;
}

ConversionRun::PageResult ConversionRun::FinishPage(ErrorTrap& trap, const PageInFlight& page,
                                                    const QString& sourceCopy,
                                                    const QString& outputBase) {
  pageStatus_ = PageStatus();
  if (page.missing) {
    // The first page may still come from the whole source; any other page cannot.
    return page.position == 1 ? FallBackToWholeSource(trap, *page.slot, sourceCopy, outputBase)
                              : PageResult::kNotConverted;
  }
  if (page.launched) FinishToolBatch(trap, *page.slot, Tool::kConverter, kPageSteps);
  pageStatus_ = TakePageStatus(page.pageJpeg);  // the converter's word on a damaged or failed page

  bool converted = true;
  trap.Step(kPageJpegTestStep, [&] { converted = PlainFileExists(page.pageJpeg); });
  PageResult result;
  if (converted)
    result = Deliver(trap, 198, 200, page.pageJpeg, outputBase, page.position);
  else if (page.position == 1)
    result = FallBackToWholeSource(trap, *page.slot, sourceCopy, outputBase);
  else
    result = PageResult::kNotConverted;
  DeleteFileQuietly(page.pagePath);  // 232: the page goes whether or not it gave a JPEG
  return result;
}

ConversionRun::PageResult ConversionRun::FallBackToWholeSource(ErrorTrap& trap, BatchSlot& slot,
                                                               const QString& sourceCopy,
                                                               const QString& outputBase) {
  // 204 to 230: the converter reads the first page of a file it is given whole, so
  // this stands in for page 1 only.
  static constexpr BatchSteps kFallbackSteps{208, 210, 212, 214, 216, 218, 220};
  QString fallbackJpeg;
  trap.Step(204, [&] {
    fallbackJpeg =
        JoinPath(Folder(), NameBeforeFirstDot(FileNamePart(sourceCopy)) + QStringLiteral(".jpg"));
  });
  bool launched = RunToolBatch(trap, slot, Tool::kConverter, kFallbackSteps, sourceCopy);
  PageStatus status = TakePageStatus(fallbackJpeg);
  bool exists = true;
  trap.Step(kFallbackJpegTestStep, [&] { exists = launched && PlainFileExists(fallbackJpeg); });
  if (!exists) {
    if (pageStatus_.reason.isEmpty()) pageStatus_ = status;
    return PageResult::kNotConverted;
  }
  pageStatus_ = status;
  return Deliver(trap, 226, 228, fallbackJpeg, outputBase, 1);
}

void ConversionRun::ConvertSource(ErrorTrap& trap, int fileIndex) {
  trap.Step(124, [&] { display_.SetPointer(kPointerBusy); });
  trap.Step(126, [&] { display_.SetProgress(ProgressValue(fileIndex, rows_.Count())); });

  deliveredBySource_.clear();
  display_.SourceStarted(fileIndex);
  QString sourcePath;
  trap.Step(128, [&] { sourcePath = rows_.Item(fileIndex); });
  QString sourceName = FileNamePart(sourcePath);
  // A source split ahead of its turn has its leftovers cleared, its copy and its
  // splitter started in the other lane already.
  std::optional<SplitAhead> ahead = scheduler_.TakeTurn(trap, fileIndex);

  // 146, 148: the copy in T has a name of the run's own, so no source can take the
  // place of a tool, batch, page or marker. A source that cannot be copied (missing,
  // not a regular file) is not worked on.
  QString sourceCopy;
  trap.Step(146, [&] { sourceCopy = JoinPath(Folder(), kSourceCopyName); });
  bool copied = ahead || trap.Step(kCopySourceStep, [&] {
    AboutFile(sourcePath, [&] { CopyForReading(sourcePath, sourceCopy); });
  });
  QString outputBase;
  bool haveBase =
      copied && trap.Step(kOutputBaseStep, [&] { outputBase = ComposeOutputBase(fileIndex); });
  if (!haveBase) {
    ++pagesNotDelivered_;
    if (ahead) scheduler_.Abandon(*ahead);
    DeleteFileQuietly(sourceCopy);
    display_.SourceFinished(fileIndex, 0, deliveredBySource_);
    return;
  }

  BatchSlot* splitting = nullptr;  // the splitter's slot while it still writes pages
  SourcePages pages = StartSplit(trap, sourceCopy, ahead ? &*ahead : nullptr, splitting);
  int pageCount = pages.count;
  qCDebug(lcRun) << "source" << fileIndex << sourcePath << pageCount << "pages";
  if (pageCount == 0) {
    ++pagesNotDelivered_;
    trap.Report(kPageListingStep,
                os::ShownName(sourceName) +
                    QStringLiteral(" has no page that could be converted: it is not a "
                                   "TIFF file, or it cannot be read."));
  }
  QList<int> notConverted, damaged;
  QStringList reasons;  // why each page of notConverted failed, when the converter said
  PageStatus firstDamage;
  // Pages are handed out to the free slots in order and settled in the same order: while
  // the first page's converter runs, the next ones already do in the other slots.
  // Pages start as the splitter names them, while it writes the next ones.
  // Pages started ahead of the source's turn are settled first, as any other.
  std::deque<PageInFlight> inFlight;
  int next = 1;
  if (ahead) {
    inFlight = std::move(ahead->pages);
    for (const PageInFlight& page : inFlight)
      display_.ShowPage(fileIndex, page.position, pageCount);
    next = ahead->nextPage;
  }
  std::deque<BatchSlot*> freeSlots = scheduler_.FreeSlots(splitting, inFlight);
  bool triedAhead = false;
  while (next <= pageCount || !inFlight.empty() || splitting) {
    if (splitting && splitting->shell->HasEnded()) {
      BatchSlot* ended = splitting;
      splitting = nullptr;
      FinishToolBatch(trap, *ended, Tool::kSplitter, kSplitSteps);
      freeSlots.push_back(ended);
      continue;
    }
    if (next <= pageCount && !freeSlots.empty() &&
        (!splitting || scheduler_.PageWritten(next, scheduler_.lane()))) {
      BatchSlot* slot = freeSlots.front();
      freeSlots.pop_front();
      display_.ShowPage(fileIndex, next, pageCount);
      inFlight.push_back(scheduler_.LaunchPage(trap, *slot, next, scheduler_.lane()));
      ++next;
      continue;
    }
    if (splitting) {
      const PageInFlight* front = inFlight.empty() ? nullptr : &inFlight.front();
      if (!front || (front->launched && !front->slot->shell->HasEnded())) {
        splitting->shell->WaitAWhile(2);
        continue;
      }
    }
    // Every page is handed out: free slots split the next source meanwhile, and convert
    // its first pages once it is split, while the front page here still runs.
    if (!splitting && next > pageCount) {
      if (!triedAhead && fileIndex < sourceCount_ && !freeSlots.empty()) {
        triedAhead = true;
        if (scheduler_.SplitNextAhead(fileIndex + 1, rows_.Item(fileIndex + 1), *freeSlots.front()))
          freeSlots.pop_front();
      }
      const PageInFlight& front = inFlight.front();
      if (scheduler_.HasSplitAhead() && scheduler_.ConvertNextAhead(freeSlots) && front.launched &&
          !front.slot->shell->HasEnded()) {
        front.slot->shell->WaitAWhile(2);
        continue;
      }
    }
    const PageInFlight page = std::move(inFlight.front());
    inFlight.pop_front();
    PageResult result = FinishPage(trap, page, sourceCopy, outputBase);
    freeSlots.push_front(page.slot);
    const int position = page.position;
    if (result != PageResult::kDelivered) ++pagesNotDelivered_;
    if (result == PageResult::kNotConverted) {
      notConverted << position;
      reasons << pageStatus_.reason;
    }
    if (result == PageResult::kDelivered && pageStatus_.kind == PageStatus::Kind::kDamaged) {
      ++pagesDamaged_;
      if (damaged.isEmpty()) firstDamage = pageStatus_;
      damaged << position;
    }
  }
  if (!notConverted.isEmpty()) {
    // The converter's reason, when it is the same for every page of the report.
    bool oneReason = reasons.count(reasons.first()) == reasons.size();
    trap.Report(kPageJpegTestStep, PagesNotConvertedText(notConverted, os::ShownName(sourceName),
                                                         oneReason ? reasons.first() : QString()));
  }
  if (!damaged.isEmpty()) {
    trap.Report(kDamagedPagesStep, PagesDamagedText(damaged, firstDamage.fromRow,
                                                    firstDamage.reason, os::ShownName(sourceName)));
  }
  if (pages.endsEarly && pageCount > 0)
    trap.Report(kChainBreakStep, EndsEarlyText(pageCount, os::ShownName(sourceName)));

  bool copyExists = true;
  trap.Step(236, [&] { copyExists = PlainFileExists(sourceCopy); });
  if (copyExists) trap.Step(238, [&] { AboutFile(sourceCopy, [&] { DeleteFile(sourceCopy); }); });
  display_.SourceFinished(fileIndex, pageCount, deliveredBySource_);
}

}  // namespace pelloran
