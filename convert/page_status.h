#pragma once

#include <QString>

namespace pelloran {

// What the converter said about the JPEG it was to write: nothing (converted whole), that the
// page is damaged (written, but unreadable from a row on: the rest is white), or why it
// failed. It leaves this as one line in a status file beside the JPEG's name.
struct PageStatus {
  enum class Kind { kNone, kDamaged, kFailed };
  Kind kind = Kind::kNone;
  int fromRow = 0;  // damaged: the first stored row that could not be read, from 1
  QString reason;   // the converter's words
};

// Reads and removes the status file the converter left for `jpegPath` (the same path with
// ".status" in place of ".jpg"). kNone when there is none or it cannot be read.
PageStatus TakePageStatus(const QString& jpegPath);

}  // namespace pelloran
