// --files-from lists in the encodings Windows tools write: UTF-8 with or without a
// byte-order mark, UTF-16 with one, in either byte order, fed in pieces of any size.
#include "driver/list_encoding.h"
#include "driver/work_list.h"
#include "read_names.h"

#include <QBuffer>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

const QString kNames = QString::fromUtf8(
    "C:\\scans\\Stra\xc3\x9f"
    "e.tif\r\n\xe7\x94\xb0\xe4\xb8\xad 1.tif\r\n\r\nlast \xf0\x9f\x93\x84.tif");
const QStringList kExpected = {QString::fromUtf8("C:\\scans\\Stra\xc3\x9f"
                                                 "e.tif"),
                               QString::fromUtf8("\xe7\x94\xb0\xe4\xb8\xad 1.tif"),
                               QString::fromUtf8("last \xf0\x9f\x93\x84.tif")};

// The decoder's output for the bytes fed `step` bytes at a time.
QByteArray DecodeInPieces(const QByteArray& bytes, qsizetype step) {
  ListDecoder decoder;
  QByteArray out;
  for (qsizetype at = 0; at < bytes.size(); at += step)
    out += decoder.Decode(bytes.mid(at, step), false);
  out += decoder.Decode(QByteArray(), true);
  return out;
}

QByteArray Utf16(const QString& text, QStringEncoder::Encoding encoding, const char* mark) {
  QStringEncoder encoder(encoding);
  return QByteArray(mark, 2) + QByteArray(encoder.encode(text));
}

TEST(ListEncodings, Utf8WithAndWithoutAMarkAndUtf16WithOne) {
  EXPECT_EQ(testing::ReadAllNames(kNames.toUtf8()), kExpected);
  EXPECT_EQ(testing::ReadAllNames("\xEF\xBB\xBF" + kNames.toUtf8()), kExpected);
  EXPECT_EQ(testing::ReadAllNames(Utf16(kNames, QStringEncoder::Utf16LE, "\xFF\xFE")), kExpected);
  EXPECT_EQ(testing::ReadAllNames(Utf16(kNames, QStringEncoder::Utf16BE, "\xFE\xFF")), kExpected);
  // NUL-ended entries in UTF-16: each NUL is two zero bytes there.
  QString nulList = kExpected.join(QChar(0)) + QChar(0);
  EXPECT_EQ(testing::ReadAllNames(Utf16(nulList, QStringEncoder::Utf16LE, "\xFF\xFE"), true),
            kExpected);
}

TEST(ListEncodings, PiecesOfAnySizeGiveTheSameText) {
  const QByteArray utf8 = kNames.toUtf8();
  for (qsizetype step : {1, 2, 3, 5, 4096}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(DecodeInPieces(utf8, step), utf8);
    EXPECT_EQ(DecodeInPieces("\xEF\xBB\xBF" + utf8, step), utf8);
    EXPECT_EQ(DecodeInPieces(Utf16(kNames, QStringEncoder::Utf16LE, "\xFF\xFE"), step), utf8);
    EXPECT_EQ(DecodeInPieces(Utf16(kNames, QStringEncoder::Utf16BE, "\xFE\xFF"), step), utf8);
  }
  // Lists that merely begin like a mark, and lists shorter than one, stay as they are.
  for (const QByteArray& bytes : {QByteArray("\xEF\xBB"), QByteArray("\xEF"), QByteArray("a"),
                                  QByteArray("\xEF\xBBx.tif"), QByteArray("\xFF")}) {
    EXPECT_EQ(DecodeInPieces(bytes, 1), bytes);
    EXPECT_EQ(DecodeInPieces(bytes, 8), bytes);
  }
}

}  // namespace
}  // namespace pelloran
