#include "os/native_path.h"

namespace pelloran::os {
namespace {

QString Hex(uint value) {
  return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
}

}  // namespace

QString ShownName(const QString& name) {
  QString shown;
  shown.reserve(name.size());
  for (qsizetype at = 0; at < name.size(); ++at) {
    const QChar c = name.at(at);
    char16_t u = c.unicode();
    if (u >= 0xDC80 && u <= 0xDCFF && c.isLowSurrogate()) {
      // A lone surrogate of this range stands for a byte that is no valid UTF-8. One
      // that follows a high surrogate is half of a real character and stays.
      if (at == 0 || !name.at(at - 1).isHighSurrogate()) {
        shown += Hex(u - 0xDC00);
        continue;
      }
    }
    switch (u) {
      case u'\n':
        shown += QStringLiteral("\\n");
        continue;
      case u'\r':
        shown += QStringLiteral("\\r");
        continue;
      case u'\t':
        shown += QStringLiteral("\\t");
        continue;
      case 0x1B:
        shown += QStringLiteral("\\e");
        continue;
      default:
        break;
    }
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) {
      shown += u < 0x100 ? Hex(u) : QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
      continue;
    }
    shown += c;
  }
  return shown;
}

}  // namespace pelloran::os
