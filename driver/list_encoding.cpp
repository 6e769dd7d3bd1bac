#include "driver/list_encoding.h"

#include <QString>

namespace pelloran {

QByteArray ListDecoder::Decode(const QByteArray& piece, bool atEnd) {
  QByteArray bytes = piece;
  if (kind_ == Kind::kUndecided) {
    start_ += piece;
    // Three bytes tell, or fewer that cannot begin a mark, or the end of the list.
    if (start_.size() < 3 && !atEnd) {
      const bool mayBeUtf8Mark = QByteArray("\xEF\xBB\xBF").startsWith(start_);
      const bool mayBeUtf16Mark =
          start_.size() == 1 && (start_[0] == '\xFF' || start_[0] == '\xFE');
      if (mayBeUtf8Mark || mayBeUtf16Mark) return {};
    }
    bytes = start_;
    start_.clear();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
      bytes.remove(0, 3);
      kind_ = Kind::kAsIs;
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
      bigEndian_ = bytes.startsWith("\xFE\xFF");
      bytes.remove(0, 2);
      kind_ = Kind::kUtf16;
    } else {
      kind_ = Kind::kAsIs;
    }
  }
  if (kind_ == Kind::kAsIs) return bytes;
  // UTF-16: a byte or a surrogate cut off at the end of a piece waits for the next one.
  pending_ += bytes;
  const qsizetype units = pending_.size() / 2;
  QString text = held_;
  held_.clear();
  text.reserve(text.size() + units);
  const auto* b = reinterpret_cast<const unsigned char*>(pending_.constData());
  for (qsizetype i = 0; i < units; ++i) {
    const unsigned first = b[2 * i], second = b[2 * i + 1];
    text.append(
        QChar(static_cast<char16_t>(bigEndian_ ? first << 8 | second : second << 8 | first)));
  }
  pending_.remove(0, units * 2);
  if (!atEnd && !text.isEmpty() && text.back().isHighSurrogate()) {
    held_ = text.back();
    text.chop(1);
  }
  // What is still cut off at the end of the list (an odd byte, a lone surrogate) comes
  // out as U+FFFD.
  if (atEnd && !pending_.isEmpty()) {
    text.append(QChar(QChar::ReplacementCharacter));
    pending_.clear();
  }
  return text.toUtf8();
}

}  // namespace pelloran
