#pragma once

#include <QString>

namespace pelloran {

// A private folder for the temporary files of one conversion run: created fresh
// (mode 0700, a name nobody else can have taken) inside the temporary folder, and
// removed with everything in it when the run ends. While it exists it is also removed
// when the program is ended by a signal (SIGTERM, SIGINT, SIGHUP, once
// RemoveRunFoldersOnSignals() was called) or at once (RemoveActiveRunFolders()).
class RunFolder {
 public:
  // Creates "pelloran-run-<process id>-XXXXXX" in base. Raises a Failure.
  explicit RunFolder(const QString& base);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const QString& path() const { return path_; }

 private:
  QString path_;
  int slot_ = -1;
};

// The name prefix every run folder has.
inline const QString kRunFolderPrefix = QStringLiteral("pelloran-run-");

// Removes every run folder of this process that is still in use. Safe to call from a
// signal handler's context and right before the program ends.
void RemoveActiveRunFolders();

// From now on SIGTERM, SIGINT and SIGHUP remove the run folders in use before the
// program ends as the signal would have ended it.
void RemoveRunFoldersOnSignals();

// Removes the run folders in base that earlier runs left behind: real folders (never
// links) owned by this user whose process is gone. Returns how many were removed.
int RemoveAbandonedRunFolders(const QString& base);

}  // namespace pelloran

namespace pelloran {

// What a program that runs conversions does at start-up: run folders in use are
// removed on the ending signals, and those that earlier runs left in the temporary
// folder are removed.
void PrepareRunFolders();

}  // namespace pelloran
