#include "os/run_folder.h"

#include "os/errors.h"
#include "os/paths.h"

namespace pelloran {

void PrepareRunFolders() {
  RemoveRunFoldersOnSignals();
  try {
    RemoveAbandonedRunFolders(TempFolder());
  } catch (const Failure&) {
    // No temporary folder: there is nothing to clean, and the run reports it.
  }
}

}  // namespace pelloran
