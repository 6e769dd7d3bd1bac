// "Start Converting" from the main window, with the real tool set, shell and event loop.
#include "app/main_window.h"
#include "os/events.h"
#include "os/shell.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace pelloran {
namespace {

using namespace pelloran::testing;

// A file counts as JPEG when it starts with the start-of-image marker followed by another marker's
// 0xFF. A file that cannot be opened or is under three bytes is not one.
bool IsJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray head = file.read(3);
  return head.size() == 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF;
}

// A two-page and a one-page TIFF must give one JPEG per page, named after the source's base name
// with a page number counted from 1, and no extra page file.
TEST(ConvertFromWindow, StartConvertingTurnsEveryPageIntoAJpeg) {
  QTemporaryDir temp, work;
  ASSERT_TRUE(temp.isValid() && work.isValid());
  TempVariableGuard tempVariable(temp.path());

  const QString sources = work.filePath("in");
  const QString output = work.filePath("out");
  QDir().mkpath(sources);
  QDir().mkpath(output);
  ASSERT_TRUE(WriteTestTiff(sources + "/scan.tif", 2, 16, 8));
  ASSERT_TRUE(WriteTestTiff(sources + "/cover.tiff", 1, 16, 8));

  FakeBoxes boxes;
  FakeDialogs dialogs;
  FakeSettings settings;
  DesktopShell shell;
  QtEventPump pump;
  SteadyClock clock;
  TempDir program;
  int ends = 0;
  // The draw always returns 1, so start-up never opens the home page. ends counts calls to the end
  // callback and must stay zero through a whole run.
  MainWindow form(MainWindowServices{boxes, dialogs, settings, shell, pump, clock, program.path(),
                                     [] { return 1; }, [&] { ++ends; }});
  form.Load();
  form.show();

  // Fill the list and the output folder as a user would see them.
  form.Add(sources + "/scan.tif");
  form.Add(sources + "/cover.tiff");
  // The loaded text is selected and then typed over, and each keystroke is stored, so the last
  // stored value is the full output path with its separator.
  form.outputFolderEdit()->selectAll();
  QTest::keyClicks(form.outputFolderEdit(), output + "/");
  EXPECT_EQ(settings.Stored("Text1"), output + "/");

  std::vector<int> pointers, progress;
  int secondClicks = 0;
  // 11 is the first pointer value of a run and 0 its last. On the first 11 the handler presses
  // Start again, and the post-increment check keeps it to one nested press so the handler does not
  // call itself again. The checks below then show that the nested press added no pages and no
  // messages.
  QObject::connect(&form, &MainWindow::pointerChanged, [&](int value) {
    pointers.push_back(value);
    // A second press while the run works changes nothing.
    if (value == 11 && secondClicks++ == 0) form.onStartConverting();
  });
  QObject::connect(form.progressBar(), &QProgressBar::valueChanged,
                   [&](int value) { progress.push_back(value); });

  // The click returns only after the whole conversion and its "Done." box, so everything checked
  // below is already final.
  QTest::mouseClick(form.controls().Widget("PushButton2"), Qt::LeftButton);

  EXPECT_TRUE(IsJpeg(output + "/scan_1.jpg"));
  EXPECT_TRUE(IsJpeg(output + "/scan_2.jpg"));
  EXPECT_TRUE(IsJpeg(output + "/cover_1.jpg"));
  EXPECT_FALSE(QFile::exists(output + "/scan_3.jpg"));
  EXPECT_EQ(boxes.Texts(), QStringList({"Done."})) << boxes.Texts().join(" | ").toStdString();
  ASSERT_FALSE(pointers.empty());
  EXPECT_EQ(pointers.front(), 11);
  EXPECT_EQ(pointers.back(), 0);
  // Progress moves once per file, not per page: two files give 50 and then 100, and the bar drops
  // back to 0 when the run ends.
  EXPECT_EQ(progress, std::vector<int>({50, 100, 0}));
  EXPECT_EQ(form.progressBar()->value(), 0);
  EXPECT_EQ(form.Pointer(), 0);
  EXPECT_FALSE(form.InUseByRun());
  EXPECT_EQ(ends, 0);
  form.hide();
}

}  // namespace
}  // namespace pelloran
