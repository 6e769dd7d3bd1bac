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

TEST(WindowsConversionRun, AThreePageTiffGivesThreeJpegsThroughTheBatches) {
  TempDir temp, in, out;
  QByteArray oldTemp = qgetenv("TEMP");
  qputenv("TEMP", QFile::encodeName(Native(temp.path())));
  const QString source = Native(in.file("scan.tif"));
  ASSERT_TRUE(WriteTestTiff(source, 3));
  FakeList rows;
  rows.rows << source;
  RecordingDisplay display;
  FakeBoxes boxes;
  CountingPump pump;
  DesktopShell shell;
  const QString outputText = Native(out.path()) + u'\\';
  ConversionRun run(
      rows, [&] { return outputText; }, display, boxes, pump, shell);
  EXPECT_TRUE(run.Run());
  qputenv("TEMP", oldTemp);
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_EQ(out.entries(), QStringList({"scan_1.jpg", "scan_2.jpg", "scan_3.jpg"}));
  EXPECT_EQ(run.pagesDelivered(), 3);
  for (const QString& name : out.entries())
    EXPECT_TRUE(ReadAll(out.file(name)).startsWith("\xFF\xD8\xFF")) << name.toStdString();
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
  EXPECT_TRUE(FileExists(source));
}

}  // namespace
}  // namespace pelloran
