#pragma once

// Stand-ins for the rows a conversion run reads and the display it drives.
#include "convert/conversion_run.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pelloran::testing {

// Records the pointer values and progress a run shows; a hook runs as each page starts.
class RecordingDisplay : public RunDisplay {
 public:
  void SetPointer(int value) override { pointers.push_back(value); }
  void SetProgress(int value) override { progress.push_back(value); }
  void ShowPage(int fileIndex, int page, int pages) override {
    if (onPage) onPage(fileIndex, page, pages);
  }
  std::vector<int> pointers, progress;
  std::function<void(int, int, int)> onPage;
};

}  // namespace pelloran::testing
