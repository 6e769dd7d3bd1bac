// Linux names as bytes: valid UTF-8 decoded, every other byte kept as a lone surrogate.
#include "os/native_path.h"

namespace pelloran::os {
namespace {

// The length of the valid UTF-8 sequence at p (strict: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
int ValidSequence(const unsigned char* p, qsizetype left, char32_t& cp) {
  unsigned char b = p[0];
  int len;
  char32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(QByteArray& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

QString FromNativePath(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    char32_t cp = 0;
    int len = ValidSequence(p + i, n - i, cp);
    if (len == 0) {
      text += QChar(static_cast<char16_t>(0xDC00 + p[i]));  // p[i] is 0x80..0xFF here
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      text += QChar(QChar::highSurrogate(cp));
      text += QChar(QChar::lowSurrogate(cp));
    } else {
      text += QChar(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return text;
}

QByteArray ToNativePath(const QString& path) {
  QByteArray out;
  out.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    char16_t u = path.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
      AppendUtf8(out, QChar::surrogateToUcs4(u, path.at(i + 1).unicode()));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - 0xDC00);  // a byte that was no valid UTF-8
    } else if (QChar::isSurrogate(u)) {
      AppendUtf8(out, 0xFFFD);  // half a character: no name of the system's has it
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

QStringList DecodeArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << FromNativePath(QByteArray(argv[i]));
  return args;
}

}  // namespace pelloran::os
