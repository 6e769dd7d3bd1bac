#include "os/run_folder.h"

#include "os/errors.h"
#include "os/paths.h"

namespace pelloran {

void PrepareRunFolders() {
  RemoveRunFoldersOnSignals();
  try {
    QString temp = TempFolder();
    RemoveAbandonedRunFolders(temp);
    QString base = RunFolderBase();
    if (base != temp) RemoveAbandonedRunFolders(base);
  } catch (const Failure&) {
    // No folder for runs: there is nothing to clean, and the run reports it.
  }
}

}  // namespace pelloran
