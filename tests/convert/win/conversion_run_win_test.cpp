// The conversion run on Windows, end to end: the tool set from the program's own
// resources, the real batches started through the shell and run by the command
// interpreter, the pages of a multi-page TIFF delivered as _1, _2, _3.
#include "convert/conversion_run.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/shell.h"
#include "support/fakes.h"
#include "support/list_fakes.h"
#include "support/run_fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include "os/win/win32.h"

#include <QDir>

#include <cwchar>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::CountingPump;
using testing::FakeBoxes;
using testing::FakeList;
using testing::ReadAll;
using testing::RecordingDisplay;
using testing::TempDir;
using testing::WriteTestTiff;

QString Native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// What one run over a three-page scan.tif in `in` into `out` showed and delivered.
struct ThreePageRun {
  QStringList boxTexts;
  int delivered = 0;
  bool ran = false;
};

ThreePageRun RunThreePages(const TempDir& in, const TempDir& out) {
  ThreePageRun result;
  const QString source = Native(in.file("scan.tif"));
  if (!WriteTestTiff(source, 3)) return result;
  FakeList rows;
  rows.rows << source;
  RecordingDisplay display;
  FakeBoxes boxes;
  CountingPump pump;
  DesktopShell shell;
  const QString outputText = Native(out.path()) + u'\\';
  ConversionRun run(
      rows, [&] { return outputText; }, display, boxes, pump, shell);
  result.ran = run.Run();
  result.boxTexts = boxes.Texts();
  result.delivered = run.pagesDelivered();
  return result;
}

TEST(WindowsConversionRun, AThreePageTiffGivesThreeJpegsThroughTheBatches) {
  TempDir temp, in, out;
  QByteArray oldTemp = qgetenv("TEMP");
  qputenv("TEMP", QFile::encodeName(Native(temp.path())));
  const ThreePageRun run = RunThreePages(in, out);
  qputenv("TEMP", oldTemp);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.boxTexts, QStringList{"Done."});
  EXPECT_EQ(out.entries(), QStringList({"scan_1.jpg", "scan_2.jpg", "scan_3.jpg"}));
  EXPECT_EQ(run.delivered, 3);
  for (const QString& name : out.entries())
    EXPECT_TRUE(ReadAll(out.file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
  EXPECT_TRUE(FileExists(Native(in.file("scan.tif"))));
}

// TEMP under a folder whose name the command interpreter could misread: the pages still
// come through the batches, and nothing the name looks like is ever run.
struct TempName {
  const char* what;
  const char* utf8;
};

class WindowsRunUnderTemp : public ::testing::TestWithParam<TempName> {};

TEST_P(WindowsRunUnderTemp, DeliversEveryPageAndRunsNothingElse) {
  TempDir base, in, out;
  const QString name = QString::fromUtf8(GetParam().utf8);
  const QString temp = Native(base.path()) + u'\\' + name;
  ASSERT_TRUE(::CreateDirectoryW(win::Wide(temp).c_str(), nullptr)) << temp.toStdString();
  std::vector<wchar_t> old(32768);
  DWORD oldLength = ::GetEnvironmentVariableW(L"TEMP", old.data(), 32768);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", win::Wide(temp).c_str()));
  // A variable that a "%NAME%" in the folder's name names.
  ::SetEnvironmentVariableW(L"PELLORAN_TEST_NAME", L"elsewhere");
  const ThreePageRun run = RunThreePages(in, out);
  ::SetEnvironmentVariableW(L"PELLORAN_TEST_NAME", nullptr);
  ::SetEnvironmentVariableW(L"TEMP", oldLength ? old.data() : nullptr);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.boxTexts, QStringList{"Done."});
  EXPECT_EQ(out.entries(), QStringList({"scan_1.jpg", "scan_2.jpg", "scan_3.jpg"}));
  EXPECT_EQ(run.delivered, 3);
  // The run folder is gone, and nothing appeared beside TEMP or inside it.
  EXPECT_EQ(base.entries(), QStringList{name});
  EXPECT_TRUE(
      QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsRunUnderTemp,
    ::testing::Values(
        TempName{"Accented",
                 "Jos\xc3\xa9 N\xc3\xba\xc3\xb1"
                 "ez"},
        TempName{"NonLatin", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe7\x94\xb0\xe4\xb8\xad"},
        // Full-width quote, ampersand, backslash and percent: best-fit makes them '"', '&',
        // '\\' and '%'.
        TempName{"LookAlikes",
                 "x\xef\xbc\x82 \xef\xbc\x86 mkdir ..\xef\xbc\xbcowned \xef\xbc\x86 "
                 "\xef\xbc\x82\xef\xbc\x85PATH\xef\xbc\x85"},
        TempName{"PercentSigns", "50% off %PATH% %1"},
        TempName{"ExistingVariable", "%PELLORAN_TEST_NAME%"},
        TempName{"CmdSyntax", "!PATH! a ^ b & mkdir owned & (x)"}),
    [](const ::testing::TestParamInfo<TempName>& p) { return std::string(p.param.what); });

// A temporary folder of the given length: nested folders under base, made through the
// "\\?\" form where the plain calls stop.
QString MakeFolderOfLength(const QString& base, int length) {
  QString folder = base;
  int part = 0;
  while (folder.size() < length) {
    const int room = length - static_cast<int>(folder.size()) - 1;
    const int take = std::min(room, 60);
    if (take <= 0) {
      folder += u'x';
      break;
    }
    folder += u'\\' + QString(take, QChar(u'a' + part++ % 26));
    ::CreateDirectoryW((L"\\\\?\\" + win::Wide(folder)).c_str(), nullptr);
  }
  // The last one again, in case the loop ended by lengthening its name.
  ::CreateDirectoryW((L"\\\\?\\" + win::Wide(folder)).c_str(), nullptr);
  return folder;
}

ThreePageRun RunThreePagesUnder(const QString& temp, const TempDir& in, const TempDir& out) {
  std::vector<wchar_t> old(32768);
  DWORD oldLength = ::GetEnvironmentVariableW(L"TEMP", old.data(), 32768);
  ::SetEnvironmentVariableW(L"TEMP", win::Wide(temp).c_str());
  const ThreePageRun run = RunThreePages(in, out);
  ::SetEnvironmentVariableW(L"TEMP", oldLength ? old.data() : nullptr);
  return run;
}

// The entries of a folder that may lie past the plain calls' limit.
int EntriesOf(const QString& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((L"\\\\?\\" + win::Wide(folder) + L"\\*").c_str(), &data);
  int entries = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
        ++entries;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  return entries;
}

void RemoveFolders(const QString& temp, const QString& base) {
  for (QString f = temp; f.size() > base.size(); f = f.left(f.lastIndexOf(u'\\')))
    ::RemoveDirectoryW((L"\\\\?\\" + win::Wide(f)).c_str());
}

// Folders near the longest path a program takes: every page is delivered and no failure
// is reported, through the folder's short form where the paths would not fit.
TEST(WindowsLongTemp, EveryPageIsDeliveredAndNothingReportedNearTheLimit) {
  for (int length : {150, 216}) {
    SCOPED_TRACE(length);
    TempDir base, in, out;
    const QString temp = MakeFolderOfLength(Native(base.path()), length);
    ASSERT_EQ(temp.size(), length);
    ASSERT_NE(::GetFileAttributesW((L"\\\\?\\" + win::Wide(temp)).c_str()),
              INVALID_FILE_ATTRIBUTES);
    const ThreePageRun run = RunThreePagesUnder(temp, in, out);
    EXPECT_EQ(run.boxTexts, QStringList{"Done."});
    EXPECT_EQ(out.entries(), QStringList({"scan_1.jpg", "scan_2.jpg", "scan_3.jpg"}));
    EXPECT_EQ(run.delivered, 3);
    EXPECT_EQ(EntriesOf(temp), 0);  // the run folder is gone
    RemoveFolders(temp, Native(base.path()));
  }
}

// Past the limit: one report at step 102 that names TEMP, and nothing written.
TEST(WindowsLongTemp, PastTheLimitOneReportAtTheFirstStepNamesTemp) {
  TempDir base, in, out;
  const QString temp = MakeFolderOfLength(Native(base.path()), 262);
  ASSERT_NE(::GetFileAttributesW((L"\\\\?\\" + win::Wide(temp)).c_str()), INVALID_FILE_ATTRIBUTES);
  const ThreePageRun run = RunThreePagesUnder(temp, in, out);
  // The run ends there, as when no tool could be written: no "Done.".
  ASSERT_EQ(run.boxTexts.size(), 1) << run.boxTexts.join(" | ").toStdString();
  EXPECT_TRUE(run.boxTexts[0].contains("line 102")) << run.boxTexts[0].toStdString();
  EXPECT_TRUE(run.boxTexts[0].contains(temp)) << run.boxTexts[0].toStdString();
  EXPECT_TRUE(run.boxTexts[0].contains("TEMP")) << run.boxTexts[0].toStdString();
  EXPECT_EQ(run.delivered, 0);
  EXPECT_EQ(EntriesOf(temp), 0);
  RemoveFolders(temp, Native(base.path()));
}

TEST(WindowsLongTemp, ATempWithTheLocalDevicePrefixWorks) {
  TempDir temp, in, out;
  const ThreePageRun run = RunThreePagesUnder("\\\\?\\" + Native(temp.path()), in, out);
  EXPECT_EQ(run.boxTexts, QStringList{"Done."});
  EXPECT_EQ(run.delivered, 3);
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
}

}  // namespace
}  // namespace pelloran
