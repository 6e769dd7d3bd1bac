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
  const ThreePageRun run = RunThreePages(in, out);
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
        TempName{"PercentSigns", "50% off %PATH% %1"}),
    [](const ::testing::TestParamInfo<TempName>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace pelloran
