/*
 * Gives GoogleTest printers for QString, QStringList and QByteArray, so failure messages show the
 * text instead of raw bytes.
 */
#pragma once

// Lets GoogleTest print Qt strings in failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& s) {
  return os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << s;
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{" << l.join(QStringLiteral(", ")).toStdString() << "}";
}
// Prints the full size but at most the first 200 bytes.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
  *os << "bytes(" << b.size() << "): " << b.left(200).toStdString();
}
