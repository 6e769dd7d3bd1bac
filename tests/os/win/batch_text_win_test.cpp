// Tool batches as the Windows command interpreter reads them: in the console's OEM code
// page, never through a best-fit conversion, percent signs doubled, the run folder named
// in a form the code page holds exactly. And paths as they are typed, in Windows form.
#include "os/batch_text.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/win/win32.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

const QString kAccented = QString::fromUtf8(
    "Jos\xc3\xa9 N\xc3\xba\xc3\xb1"
    "ez");
const QString kCyrillic = QString::fromUtf8("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd");
// Characters that best-fit conversions turn into '"', '%', '&', '\', '<' and '>'.
const QString kLookAlikes = QString::fromUtf8(
    "\xef\xbc\x82\xef\xbc\x85\xef\xbc\x86\xef\xbc\xbc\xef\xbc\x9c\xef\xbc\x9e\xca\xba");

TEST(BatchEncoding, OnlyTextsTheCodePageHoldsExactly) {
  EXPECT_EQ(EncodeExactly("C:\\Temp\\tiffsplit.exe", 437), QByteArray("C:\\Temp\\tiffsplit.exe"));
  EXPECT_EQ(EncodeExactly(kAccented, 437), QByteArray("Jos\x82 N\xa3\xa4"
                                                      "ez"));
  EXPECT_EQ(EncodeExactly(kAccented, 850), QByteArray("Jos\x82 N\xa3\xa4"
                                                      "ez"));
  EXPECT_EQ(EncodeExactly(kAccented, 1252), QByteArray("Jos\xe9 N\xfa\xf1"
                                                       "ez"));
  EXPECT_EQ(EncodeExactly(kCyrillic, 866), QByteArray("\x88\xa2\xa0\xad"));
  EXPECT_EQ(EncodeExactly(kCyrillic, 437), std::nullopt);
  EXPECT_EQ(EncodeExactly(QString(), 437), QByteArray());
  // No look-alike ever becomes the character it looks like, in either code page.
  for (QChar c : kLookAlikes) {
    EXPECT_EQ(EncodeExactly(QString(c), 437), std::nullopt) << static_cast<int>(c.unicode());
    EXPECT_EQ(EncodeExactly(QString(c), 1252), std::nullopt) << static_cast<int>(c.unicode());
  }
}

TEST(BatchEncoding, PercentSignsAreDoubled) {
  EXPECT_EQ(WithPercentsDoubled("C:\\50% off\\%PATH%\\a.tif"), "C:\\50%% off\\%%PATH%%\\a.tif");
  EXPECT_EQ(WithPercentsDoubled("C:\\Temp\\a.tif"), "C:\\Temp\\a.tif");
}

TEST(BatchEncoding, TheFolderItselfThenItsShortFormThenNothing) {
  int asked = 0;
  auto shortForm = [&](const QString& folder) {
    ++asked;
    return folder == "C:\\" + kCyrillic ? QStringLiteral("C:\\D097~1") : folder;
  };
  EXPECT_EQ(ExactFormOf("C:\\" + kAccented, 437, shortForm), "C:\\" + kAccented);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ExactFormOf("C:\\" + kCyrillic, 437, shortForm), "C:\\D097~1");
  // A volume without short names gives the folder back as it is: there is no form.
  EXPECT_EQ(ExactFormOf("C:\\" + kLookAlikes, 437, shortForm), "");
  EXPECT_EQ(ExactFormOf("C:\\" + kLookAlikes, 437, [](const QString&) { return QString(); }), "");
}

TEST(BatchEncoding, AFolderWithoutAnyExactFormIsRefusedNamingTheTemporaryFolder) {
  const QString temp = "C:\\Users\\" + kCyrillic + "\\Temp";
  const QString runFolder = temp + "\\pelloran-run-1-abc";
  auto noShortNames = [](const QString& folder) { return folder; };
  try {
    BatchFormOfFolder(runFolder, temp, 437, noShortNames);
    ADD_FAILURE() << "no refusal";
  } catch (const Failure& failure) {
    EXPECT_TRUE(failure.description().contains(temp)) << failure.description().toStdString();
    EXPECT_TRUE(failure.description().contains("TEMP")) << failure.description().toStdString();
    EXPECT_FALSE(failure.description().contains(runFolder));
  }
  // With a short name there is no refusal.
  EXPECT_EQ(BatchFormOfFolder(runFolder, temp, 437,
                              [](const QString&) { return QStringLiteral("C:\\Users\\C2D4~1"); }),
            "C:\\Users\\C2D4~1");
}

TEST(BatchEncoding, BatchFilesAreWrittenInTheOemCodePage) {
  TempDir dir;
  const QString batch = QDir::toNativeSeparators(dir.file("nconvert.bat"));
  // ASCII texts are written byte for byte.
  const QString ascii =
      "\"C:\\Temp\\nconvert.exe\" -out jpeg \"C:\\Temp\\quillmereaaa.tif\"\r\n"
      "DEL \"C:\\Temp\\vexamoor_quillmere.tmp\"";
  WriteBatchFile(ascii, batch);
  EXPECT_EQ(ReadAll(batch), ascii.toLatin1() + "\r\n");

  WriteBatchFile("DEL \"C:\\" + kAccented + "\\50%\\m.tmp\"", batch);
  EXPECT_EQ(ReadAll(batch),
            "DEL \"C:\\" + *EncodeExactly(kAccented, ::GetOEMCP()) + "\\50%%\\m.tmp\"\r\n");

  // A text the code page cannot hold is not written at all.
  ::DeleteFileW(win::Wide(batch).c_str());
  EXPECT_THROW(WriteBatchFile("DEL \"C:\\" + kLookAlikes + "\\m.tmp\"", batch), Failure);
  EXPECT_FALSE(FileExists(batch));
}

TEST(BatchEncoding, RunFoldersAreNamedInAFormTheCodePageHolds) {
  TempDir dir;
  const QString base = QDir::toNativeSeparators(dir.path());
  for (const QString& name : {QStringLiteral("plain"), kAccented, kCyrillic, kLookAlikes}) {
    const QString folder = base + u'\\' + name;
    ASSERT_TRUE(::CreateDirectoryW(win::Wide(folder).c_str(), nullptr)) << folder;
    const QString form = BatchFormOfFolder(folder, base);
    EXPECT_TRUE(EncodeExactly(form, ::GetOEMCP())) << form;
    if (EncodeExactly(folder, ::GetOEMCP())) {
      EXPECT_EQ(form, folder);  // nothing changes where nothing needs to
    }
    // The form names the same folder.
    WriteBytesToFile("x", form + "\\probe");
    EXPECT_EQ(ReadAll(folder + "\\probe"), "x") << form;
  }
}

TEST(RunFolderLength, TheFolderIsUsedInAFormWithWhichTheLongestPathFits) {
  const QString temp = "C:\\" + QString(150, u'a');
  auto noShortNames = [](const QString&) { return QString(); };
  auto shortName = [](const QString&) { return QStringLiteral("C:\\AAAAAA~1"); };
  // 3 + 150 + 1 + 105 = 259: the longest path that fits.
  EXPECT_EQ(RunFolderBaseForm(temp, 105, 40, noShortNames), temp);
  EXPECT_EQ(RunFolderBaseForm(temp, 106, 40, shortName), "C:\\AAAAAA~1");
  EXPECT_EQ(RunFolderBaseForm("\\\\?\\" + temp, 105, 40, noShortNames), temp);
  EXPECT_EQ(RunFolderBaseForm("\\\\?\\" + temp, 106, 40, shortName), "C:\\AAAAAA~1");
  for (const QString& refused :
       {temp, QStringLiteral("\\\\?\\UNC\\server\\share\\temp"),
        QStringLiteral("\\\\server\\share\\temp"), QStringLiteral("\\\\?\\Volume{1234}\\temp")}) {
    SCOPED_TRACE(refused.toStdString());
    try {
      RunFolderBaseForm(refused, 106, 40, noShortNames);
      ADD_FAILURE() << "no refusal";
    } catch (const Failure& failure) {
      EXPECT_TRUE(failure.description().contains(refused)) << failure.description().toStdString();
      EXPECT_TRUE(failure.description().contains("TEMP")) << failure.description().toStdString();
    }
  }
  // Short enough, but with a short name that is still too long: refused as well.
  EXPECT_THROW(RunFolderBaseForm(temp, 106, 40, [&](const QString&) { return temp; }), Failure);
  // The programs are found by the folder's own path: it must hold their names, whatever
  // short form there is.
  EXPECT_EQ(RunFolderBaseForm(temp, 106, 105, shortName), "C:\\AAAAAA~1");
  EXPECT_THROW(RunFolderBaseForm(temp, 106, 106, shortName), Failure);
}

TEST(RunFolderLength, TheBatchesNameTheFolderInAFormThatFits) {
  const QString temp = "C:\\" + QString(100, u'a');
  const QString runFolder = temp + "\\pelloran-run-1-abc";
  auto shortName = [](const QString&) { return QStringLiteral("C:\\AAAAAA~1\\PELLOR~1"); };
  EXPECT_EQ(BatchFormOfFolder(runFolder, temp, 437, shortName, 259 - 1 - runFolder.size()),
            runFolder);
  EXPECT_EQ(BatchFormOfFolder(runFolder, temp, 437, shortName, 259 - runFolder.size()),
            "C:\\AAAAAA~1\\PELLOR~1");
  try {
    BatchFormOfFolder(
        runFolder, temp, 437, [&](const QString&) { return runFolder; }, 200);
    ADD_FAILURE() << "no refusal";
  } catch (const Failure& failure) {
    EXPECT_TRUE(failure.description().contains(temp)) << failure.description().toStdString();
    EXPECT_TRUE(failure.description().contains("too long")) << failure.description().toStdString();
  }
}

TEST(PlatformPaths, SlashesAndRelativeNamesTakeTheWindowsForm) {
  TempDir dir;
  const QString cwd = QDir::toNativeSeparators(dir.path());
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QString drive = cwd.left(2);  // "C:"
  EXPECT_EQ(ToPlatformPath(""), "");
  EXPECT_EQ(ToPlatformPath("C:/in/scan.tif"), "C:\\in\\scan.tif");
  EXPECT_EQ(ToPlatformPath("C:\\in\\scan.tif"), "C:\\in\\scan.tif");
  EXPECT_EQ(ToPlatformPath("C:\\in\\\\scan.tif"), "C:\\in\\\\scan.tif");  // absolute: as typed
  EXPECT_EQ(ToPlatformPath("Z:/out/"), "Z:\\out\\");
  EXPECT_EQ(ToPlatformPath("//server/share/a.tif"), "\\\\server\\share\\a.tif");
  EXPECT_EQ(ToPlatformPath("sub/doc.tif"), cwd + "\\sub\\doc.tif");
  EXPECT_EQ(ToPlatformPath("out/"), cwd + "\\out\\");
  EXPECT_EQ(ToPlatformPath("../doc.tif"),
            QDir::toNativeSeparators(QFileInfo(dir.path()).path()) + "\\doc.tif");
  // Drive-relative: in the drive's current folder; from the root of the current drive.
  EXPECT_EQ(ToPlatformPath(drive + "doc.tif"), cwd + "\\doc.tif");
  EXPECT_EQ(ToPlatformPath("/in/doc.tif"), drive + "\\in\\doc.tif");
  QDir::setCurrent(before);
}

}  // namespace
}  // namespace pelloran
