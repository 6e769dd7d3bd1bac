// Names as bytes: every byte string survives the trip to a QString and back, valid
// UTF-8 reads as text, and what cannot be shown as it is is shown escaped.
#include "os/native_path.h"
#include "os/fs.h"
#include "os/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace pelloran {
namespace {

using testing::TempDir;

// Each name goes through FromNativePath and back through ToNativePath and must come back byte for
// byte; on a mismatch the hex of the name is printed, because the raw bytes may not print.
TEST(NativeNames, EveryByteStringComesBackAsItWas) {
  const QList<QByteArray> names{
      "plain.tif",
      "caf\xc3\xa9.tif",                // valid UTF-8
      "caf\xe9.tif",                    // Latin-1
      "\xff\xfe\x80",                   // no UTF-8 at all
      "\xc3",                           // a sequence cut short
      "\xed\xa0\x80",                   // an encoded surrogate
      "\xc0\xaf",                       // an overlong "/"
      "\xf4\x90\x80\x80",               // above U+10FFFF
      "\xf0\x9f\x98\x80 emoji",         // four bytes, valid
      "\xed\xb2\x80 looks like ours"};  // U+DC80 encoded: invalid, kept byte by byte
  for (const QByteArray& name : names) {
    QString text = os::FromNativePath(name);
    EXPECT_EQ(os::ToNativePath(text), name) << name.toHex().constData();
  }
  EXPECT_EQ(os::FromNativePath("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
  // A byte that is not part of valid UTF-8 becomes a lone surrogate at 0xDC00 plus the byte (0xE9
  // gives 0xDCE9), which ToNativePath can turn back into that single byte.
  EXPECT_EQ(os::FromNativePath("caf\xe9"), QStringLiteral("caf") + QChar(0xDCE9));
  EXPECT_EQ(os::ToNativePath(QString::fromUtf8("\xf0\x9f\x98\x80")), "\xf0\x9f\x98\x80");

  // DecodeArguments skips argv[0]: with a count of 4 it gives three strings, each decoded as
  // FromNativePath would.
  const char* argv[] = {"prog", "out\xe9", "-", "x.tif"};
  EXPECT_EQ(os::DecodeArguments(4, const_cast<char**>(argv)),
            (QStringList{QStringLiteral("out") + QChar(0xDCE9), "-", "x.tif"}));
}

// The folder and file are made with raw system calls, so their names hold exactly these bytes, and
// no Qt encoding stands in between.
TEST(NativeNames, AFileWithAnyBytesInItsPathIsFoundListedCopiedAndDelivered) {
  TempDir dir;
  // The folder name holds a byte that cannot start valid UTF-8 here.
  QByteArray folder = QFile::encodeName(dir.path()) + "/Bilder f\xfcr Oma";
  ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  QByteArray file = folder + "/scan\xe9.tif";
  int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "tiff", 4), 4);
  ::close(fd);

  QString folderText = os::FromNativePath(folder), fileText = os::FromNativePath(file);
  EXPECT_TRUE(PlainFileExists(fileText));
  EXPECT_EQ(CheckFolderForWriting(folderText), FolderState::Writable);
  FileList listed = ListFolderFiles(folderText, "*.tif");
  // FileList counts from 1: an upper bound of 1 and listed[1] mean exactly one match.
  ASSERT_EQ(listed.UpperBound(), 1);
  EXPECT_EQ(JoinPath(folderText, listed[1]), fileText);
  CopyForReading(fileText, JoinPath(folderText, os::FromNativePath("copy\xe9.tif")));
  DeliverFile(fileText, JoinPath(folderText, os::FromNativePath("out\xe9_1.jpg")));
  EXPECT_EQ(testing::ReadAll(QString::fromLocal8Bit(folder + "/out\xe9_1.jpg")).size(), 0)
      << "Qt's own mapping cannot reach the file: only ours can";
  // Both new files are checked through their raw byte names, so they must land under the very same
  // bytes.
  EXPECT_EQ(::access((folder + "/copy\xe9.tif").constData(), F_OK), 0);
  EXPECT_EQ(::access((folder + "/out\xe9_1.jpg").constData(), F_OK), 0);
}

TEST(NativeNames, ShownEscapedWhereTheyCannotBeShownAsTheyAre) {
  EXPECT_EQ(os::ShownName(QString::fromUtf8("caf\xc3\xa9 scan.tif")),
            QString::fromUtf8("caf\xc3\xa9 scan.tif"));
  EXPECT_EQ(os::ShownName(os::FromNativePath("caf\xe9.tif")), "caf\\xe9.tif");
  // The literal is split so that "\x07" does not take the "f" into its hex escape; ESC, newline,
  // CR and tab get short escapes, and other control bytes get \xNN.
  EXPECT_EQ(os::ShownName(QString("a\x1b[2Kb\nc\rd\te\x07"
                                  "f")),
            "a\\e[2Kb\\nc\\rd\\te\\x07f");
  // Split for the same reason, since "3" and "1" are hex digits; U+009B is a control character and
  // is shown as \x9b.
  EXPECT_EQ(os::ShownName(QString::fromUtf8("\xc2\x9b"
                                            "31m")),
            "\\x9b31m")
      << "8-bit CSI";
  // The emoji is a surrogate pair in a QString, and ShownName must tell it apart from a lone
  // surrogate that stands for a raw byte.
  EXPECT_EQ(os::ShownName(QString::fromUtf8("\xf0\x9f\x98\x80")),
            QString::fromUtf8("\xf0\x9f\x98\x80"))
      << "a character beyond 16 bits is shown as it is";
}

}  // namespace
}  // namespace pelloran
