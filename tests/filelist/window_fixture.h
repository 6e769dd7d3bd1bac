#pragma once
// The list handlers of one window, wired to stand-ins for the window and the platform.

#include "filelist/file_list.h"
#include "support/fakes.h"
#include "support/list_fakes.h"
#include "support/temp_dir.h"

#include <QString>

namespace pelloran::testing {

// One window's worth of fakes and the handlers wired to them.
struct Window {
  static constexpr quintptr kOwner = 0x4711;
  FakeList list;
  FakeBoxes boxes;
  FakeDialogs dialogs;
  FakeSettings settings;
  FakeShell shell;
  CountingPump pump;
  FakePointer pointer;
  FileListHandlers handlers;

  explicit Window(const QString& programFolder = QString())
      : handlers(FileListContext{list, boxes, dialogs, settings, shell, pump, pointer,
                                 programFolder, kOwner}) {}
};

}  // namespace pelloran::testing
