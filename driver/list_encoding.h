#pragma once

#include <QByteArray>
#include <QString>

namespace pelloran {

// The encodings a --files-from list may come in, told by its first bytes: UTF-8 with or
// without a byte-order mark (EF BB BF), and UTF-16 with one (FF FE little-endian, as
// PowerShell 5 and Notepad's "Unicode" write it; FE FF big-endian). A list without a
// mark is taken as it is: UTF-8, or on POSIX systems the names' own bytes.
//
// Hands the list on as the list reader takes it: the mark dropped, UTF-16 as UTF-8
// (a NUL ending an entry stays a NUL). Fed the list in pieces of any size.
class ListDecoder {
 public:
  // The bytes of the next piece, as far as they can be handed on yet; atEnd once the
  // list has ended (what was held back comes out then).
  QByteArray Decode(const QByteArray& piece, bool atEnd);

 private:
  enum class Kind { kUndecided, kAsIs, kUtf16 };
  Kind kind_ = Kind::kUndecided;
  QByteArray start_;  // the first bytes, until they tell the kind
  bool bigEndian_ = false;
  QByteArray pending_;  // UTF-16: an odd byte at the end of the last piece
  QString held_;        // UTF-16: a high surrogate at the end of the last piece
};

}  // namespace pelloran
