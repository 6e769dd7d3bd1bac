#pragma once

#include <exception>

#include "filelist/source_list.h"

namespace pelloran::filelist_detail {

// True while the list must not change: a conversion run reads its rows by number,
// and it hands window events on while it waits for its tools. Every handler that
// adds or removes rows checks this first and does nothing while it holds. Checking
// at the start is enough: on the one thread, a run that starts after a handler has
// begun (inside one of its yields) has ended again before the handler goes on.
inline bool ListLocked(const SourceList& list) {
  return list.InUseByRun();
}

// Runs one step of a handler that reports nothing (the list's key, double-click and
// drag handlers): a failing step is passed over and the handler goes on.
template <typename Body>
bool Quietly(Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pelloran::filelist_detail
