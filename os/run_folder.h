#pragma once

#include <QString>

#include <cstdint>

namespace pelloran {

// A private folder for the temporary files of one conversion run: created fresh
// (mode 0700, a name nobody else can have taken) inside the temporary folder, locked
// (a lock on the file "vexamoor_run.lock" inside, held while the run lasts), and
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
  // The open lock file inside: a descriptor on POSIX systems, a HANDLE on Windows.
  std::intptr_t lock_ = -1;
};

// Where run folders are made: the temporary folder, when its file system lets programs
// run (the tools run from the run folder). When it does not (a file system mounted
// "noexec"), a private folder of the user's on one that does: $XDG_RUNTIME_DIR, else
// $XDG_CACHE_HOME/pelloran (~/.cache/pelloran), each taken only when it is a real folder
// owned by the user and closed to everyone else. Raises a Failure that names the
// temporary folder when there is none.
QString RunFolderBase();

// True when programs may be started from files in the folder (its file system is not
// mounted "noexec").
bool FolderAllowsPrograms(const QString& folder);

// The name prefix every run folder has.
inline const QString kRunFolderPrefix = QStringLiteral("pelloran-run-");

// Removes every run folder of this process that is still in use. Safe to call from a
// signal handler's context and right before the program ends.
void RemoveActiveRunFolders();

// From now on SIGTERM, SIGINT and SIGHUP remove the run folders in use before the
// program ends as the signal would have ended it. The tools still running are ended first
// and waited for, so that none goes on writing into a folder being removed.
void RemoveRunFoldersOnSignals();

// A tool started in a run folder, until it has ended and been waited for: the signals
// above end it (POSIX systems; nothing elsewhere). A process id.
void TrackToolProcess(std::intptr_t pid);
void ForgetToolProcess(std::intptr_t pid);

// Removes the run folders in base that earlier runs left behind: real folders (never
// links) owned by this user, named as run folders are, whose run holds no lock on the
// lock file inside any more (the system releases it when a process ends, however it
// ends). A folder without a lock file counts as left behind only when the process its
// name gives is gone. Returns how many were removed.
int RemoveAbandonedRunFolders(const QString& base);

}  // namespace pelloran

namespace pelloran {

// What a program that runs conversions does at start-up: run folders in use are
// removed on the ending signals, and those that earlier runs left in the temporary
// folder are removed.
void PrepareRunFolders();

}  // namespace pelloran
