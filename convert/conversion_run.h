#pragma once

#include <QSet>
#include <QString>

#include <functional>

namespace pelloran {

class ErrorTrap;
class EventPump;
class MessageBoxes;
class ShellService;
class Shell32;

// The rows of the source list, numbered from 1.
class SourceRows {
 public:
  virtual ~SourceRows() = default;
  virtual int Count() const = 0;
  virtual QString Text(int index) const = 0;
};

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
};

// Pointer values the run sets.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerBusy = 11;

// What "Start Converting" does: every page of every source in the list becomes
// <output folder>/<base name>_<n>.jpg, by way of the tool set in the temporary folder.
// The button, the headless driver and the tests all run this same code.
class ConversionRun {
 public:
  ConversionRun(const SourceRows& rows, std::function<QString()> outputFolderText,
                RunDisplay& display, MessageBoxes& boxes, EventPump& pump, ShellService& shell);

  // Runs the whole conversion, with the error report for every failing step. A run
  // is never started inside another: while one is in progress this returns at once
  // and gives false.
  bool Run();

  // True while a run is in progress anywhere in the program.
  static bool InProgress();

  // JPEG files delivered to the output folder by the last Run().
  int pagesDelivered() const { return pagesDelivered_; }
  // Pages of the last Run()'s sources that were not delivered (a page that could not be
  // split or converted, a source that gave no page at all counts as one).
  int pagesNotDelivered() const { return pagesNotDelivered_; }
  // Failures the last Run() reported (error reports shown), besides its closing message.
  int failuresReported() const { return failuresReported_; }

 private:
  void ConvertSource(ErrorTrap& trap, Shell32& shell, int fileIndex);
  void WaitForMarker(ErrorTrap& trap, Shell32& shell, int testStep);
  bool LaunchBatch(Shell32& shell, const QString& batchName);
  QString Temp() const;
  QString OutputFile(const QString& outputBase, int pageNumber) const;
  bool IsProtected(const QString& nameInTemp) const;

  const SourceRows& rows_;
  std::function<QString()> outputFolderText_;
  RunDisplay& display_;
  MessageBoxes& boxes_;
  EventPump& pump_;
  ShellService& shellService_;
  int pagesDelivered_ = 0;
  int pagesNotDelivered_ = 0;
  int failuresReported_ = 0;
  bool lastBatchEnded_ = false;
  // Names of files in the temporary folder that are sources in the list themselves:
  // never deleted, replaced or taken for pages.
  QSet<QString> protectedNames_;
};

// The base name of a source file: its name without the last extension; the whole
// name when it has none (or when that would leave nothing).
QString SourceBaseName(const QString& fileName);

// The progress value while source fileIndex of count is worked on.
int ProgressValue(int fileIndex, int count);

}  // namespace pelloran
