// Removing rows, clearing the list, the sample files, and the lock while a run works.
#include "convert/conversion_run.h"
#include "support/run_fakes.h"
#include "tests/filelist/window_fixture.h"

#include <tiffio.h>

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace pelloran::testing {
namespace {

// The question the samples handler asks, compared as a whole.
const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

QStringList Abc() {
  return {QStringLiteral("/a.tif"), QStringLiteral("/b.tif"), QStringLiteral("/c.tif")};
}

TEST(RemoveRow, DeleteWithAnyShiftStateRemovesExactlyTheSelectedRow) {
  // Shift states from none up to all three bits set must not change what key 46 does.
  for (int shift : {0, 1, 2, 4, 7}) {
    Window w;
    w.list.rows = Abc();
    // The selection is 1-based, so 2 is "/b.tif".
    w.list.selected = 2;
    w.handlers.onListKeyDown(46, shift);
    EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/a.tif"), QStringLiteral("/c.tif")}));
  }
}

TEST(RemoveRow, DoubleClickRemovesTheSelectedRow) {
  Window w;
  w.list.rows = Abc();
  w.list.selected = 3;
  w.handlers.onListDoubleClick();
  EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/a.tif"), QStringLiteral("/b.tif")}));
  // Row 1 is then selected, so the second double-click removes "/a.tif".
  w.list.selected = 1;
  w.handlers.onListDoubleClick();
  EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/b.tif")}));
}

TEST(RemoveRow, OtherKeysNoSelectionAndFailuresChangeNothingAndShowNothing) {
  Window w;
  w.list.rows = Abc();
  w.list.selected = 2;
  // Only the exact code 46 removes a row; 0x2E00 carries 46 in its high byte and must still be
  // ignored.
  for (int key : {8, 13, 45, 110, 0x2E00}) w.handlers.onListKeyDown(key, 0);
  EXPECT_EQ(w.list.rows, Abc());
  // A selection of 0 means no row is selected, and both ways of removing then do nothing.
  w.list.selected = 0;
  w.handlers.onListKeyDown(46, 0);
  w.handlers.onListDoubleClick();
  EXPECT_EQ(w.list.rows, Abc());
  w.list.selected = 1;
  // Every Remove fails; the handlers swallow the failure without showing a box.
  w.list.failRemove = true;
  w.handlers.onListKeyDown(46, 0);
  w.handlers.onListDoubleClick();
  EXPECT_EQ(w.list.rows, Abc());
  EXPECT_TRUE(w.boxes.shown.empty());
}

TEST(ClearList, RemovesEveryRowAndNothingElse) {
  Window w;
  w.list.rows = Abc();
  w.handlers.onClearList();
  EXPECT_TRUE(w.list.rows.isEmpty());
  // Clearing a list that is already empty is allowed and still shows nothing.
  w.handlers.onClearList();
  EXPECT_TRUE(w.boxes.shown.empty());
  EXPECT_TRUE(w.settings.writes.isEmpty());
  EXPECT_TRUE(w.pointer.history.empty());
}

class SampleFolder : public ::testing::Test {
 protected:
  // Samples holds a hidden file, a "~" name, a file that is not a TIFF, and a subfolder with a
  // TIFF of its own.
  void SetUp() override {
    ASSERT_TRUE(program.ok());
    for (const char* f :
         {"Samples/b.tif", "Samples/~a.tif", "Samples/c.txt", "Samples/.h", "Samples/sub/deep.tif"})
      program.write(QString::fromUtf8(f));
  }
  // Every file directly in Samples is expected, whatever its name, in sorted order, with "~a.tif"
  // last because "~" sorts after letters. Nothing from sub is listed.
  QStringList SampleRows() const {
    QStringList rows;
    for (const char* f : {".h", "b.tif", "c.txt", "~a.tif"})
      rows << program.file(QStringLiteral("Samples/") + QString::fromUtf8(f));
    return rows;
  }
  TempDir program;
};

TEST_F(SampleFolder, EverySampleIsAppendedEachTimeAndNoOpensNothing) {
  Window w(program.path());
  w.list.rows = {QStringLiteral("/mine.tif")};
  w.handlers.onLoadSamples();
  w.handlers.onLoadSamples();
  // Each click appends the whole sample set again after the existing row, with no check for
  // duplicates.
  EXPECT_EQ(w.list.rows, QStringList{QStringLiteral("/mine.tif")} + SampleRows() + SampleRows());
  ASSERT_EQ(w.boxes.shown.size(), 2u);
  EXPECT_EQ(w.boxes.shown[0].text, kQuestion);
  EXPECT_EQ(w.boxes.shown[0].style, 4);
  EXPECT_EQ(w.boxes.shown[0].title, QStringLiteral("Pelloran"));
  // With no scripted answer the question is not answered Yes, so the shell is never called.
  EXPECT_TRUE(w.shell.calls.empty());
}

TEST_F(SampleFolder, YesOpensTheSamplesFolderThroughTheShell) {
  Window w(program.path());
  w.boxes.msgAnswers = {kAnswerYes};
  w.handlers.onLoadSamples();
  ASSERT_EQ(w.shell.calls.size(), 1u);
  const ShellCall& call = w.shell.calls[0];
  EXPECT_EQ(call.owner, Window::kOwner);
  EXPECT_EQ(call.verb, QString());
  // The folder path is quoted and ends in "/" inside the quotes.
  EXPECT_EQ(call.file, u'"' + program.path() + QStringLiteral("/Samples/\""));
  EXPECT_EQ(call.parameters, QString());
  EXPECT_EQ(call.folder, QStringLiteral("/"));
  EXPECT_EQ(call.show, 5);
  // The rows are added the same way whether or not the folder is opened.
  EXPECT_EQ(w.list.rows, SampleRows());
}

TEST(Samples, WithoutSampleFilesNothingIsAddedButTheQuestionIsStillAsked) {
  TempDir program;
  // Samples exists but is empty; the second window points to a program folder that does not exist
  // at all.
  program.mkdir("Samples");
  Window w(program.path());
  w.handlers.onLoadSamples();
  Window missing(program.file("nowhere"));
  missing.handlers.onLoadSamples();
  EXPECT_TRUE(w.list.rows.isEmpty());
  EXPECT_TRUE(missing.list.rows.isEmpty());
  EXPECT_EQ(w.boxes.shown.size(), 1u);
  EXPECT_EQ(missing.boxes.shown.size(), 1u);
  // A missing or empty samples folder is not reported as an error.
  EXPECT_TRUE(w.boxes.Reports().empty());
}

// The samples that the build puts beside the program: readable TIFF files, one of
// them with several pages.
TEST(Samples, TheBuiltSamplesAreReadableTiffFilesOneOfThemMultiPage) {
  const QString folder = QStringLiteral(PELLORAN_BUILT_SAMPLES);
  // The window's program folder is set to the folder above the built samples.
  Window w(QDir(folder).absoluteFilePath(QStringLiteral("..")));
  w.handlers.onLoadSamples();
  // Between four and six built samples are expected.
  ASSERT_GE(w.list.rows.size(), 4);
  ASSERT_LE(w.list.rows.size(), 6);
  int multiPage = 0;
  // Passing null silences libtiff's warnings, so tags that libtiff does not know do not clutter
  // the test output.
  TIFFSetWarningHandler(nullptr);
  for (const QString& row : w.list.rows) {
    EXPECT_TRUE(row.endsWith(QStringLiteral(".tif"))) << row.toStdString();
    TIFF* tif = TIFFOpen(QFile::encodeName(row).constData(), "r");
    ASSERT_NE(tif, nullptr) << row.toStdString();
    int pages = 0;
    // Each TIFF directory is one page, and every page must decode fully to RGBA. TIFFReadDirectory
    // returns 0 after the last page, which ends the loop.
    do {
      std::uint32_t width = 0, height = 0;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
      // The pixel count is computed in size_t, so a large page cannot overflow int.
      std::vector<std::uint32_t> raster(static_cast<size_t>(width) * height);
      EXPECT_TRUE(width > 0 && height > 0 &&
                  TIFFReadRGBAImage(tif, width, height, raster.data(), 0))
          << row.toStdString() << " page " << pages + 1;
      ++pages;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    if (pages > 1) ++multiPage;
  }
  EXPECT_GE(multiPage, 1);
}

// The samples show what the program is for: the kinds of files users bring, at their
// real sizes, and still small enough to ship.
TEST(Samples, TheBuiltSamplesAreLikeTheFilesUsersBring) {
  QDir folder(QStringLiteral(PELLORAN_BUILT_SAMPLES));
  // Each flag records one kind of file that the set must contain.
  bool faxDocument = false, colourWithProfile = false, grayScan = false, turned = false;
  qint64 bytes = 0;
  TIFFSetWarningHandler(nullptr);
  for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.tif")}, QDir::Files)) {
    bytes += file.size();
    TIFF* tif = TIFFOpen(QFile::encodeName(file.filePath()).constData(), "r");
    ASSERT_NE(tif, nullptr) << file.fileName().toStdString();
    const int pages = TIFFNumberOfDirectories(tif);
    std::uint32_t width = 0, iccSize = 0;
    // Orientation starts as top-left, so a file without the tag counts as upright.
    std::uint16_t bits = 0, spp = 0, compression = 0, orientation = ORIENTATION_TOPLEFT, unit = 0;
    float xres = 0;
    void* icc = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    // An ICC profile begins with a 128-byte header, so a shorter one has no signature field to
    // read.
    const bool hasIcc =
        TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && iccSize >= 128;
    // The profile's signature, read while the file (which owns the profile) is open.
    const std::string signature = hasIcc ? std::string(static_cast<const char*>(icc) + 36, 4) : "";
    TIFFClose(tif);
    // A4 at 200 dpi is 1654 pixels wide.
    if (pages > 1 && bits == 1 && compression == COMPRESSION_CCITTFAX4 && width == 1654 &&
        unit == RESUNIT_INCH && xres == 200.0f)
      faxDocument = true;
    // Bytes 36 to 39 of an ICC header hold "acsp" in any valid profile.
    if (spp == 3 && hasIcc && xres > 0 && signature == "acsp") colourWithProfile = true;
    // An 8-bit, one-channel, upright page at least 1000 pixels wide counts as a gray scan.
    if (spp == 1 && bits == 8 && orientation == ORIENTATION_TOPLEFT && width >= 1000)
      grayScan = true;
    // Any other orientation marks a page stored rotated or mirrored.
    if (orientation != ORIENTATION_TOPLEFT) turned = true;
  }
  EXPECT_TRUE(faxDocument);
  EXPECT_TRUE(colourWithProfile);
  EXPECT_TRUE(grayScan);
  EXPECT_TRUE(turned);
  // All the samples together must stay under 1 MiB.
  EXPECT_LT(bytes, 1024 * 1024) << "small enough to ship";
}

// While a conversion run works, the list must keep the rows it reads.
TEST_F(SampleFolder, WhileAConversionRunsNothingChangesTheList) {
  TempDir tree;
  tree.write("d/x.tif");
  Window w(program.path());
  // Every dialog and box has a scripted answer, so any handler that actually ran would leave a
  // trace.
  w.boxes.inputAnswers = {QStringLiteral("*")};
  w.boxes.msgAnswers = {kAnswerYes};
  w.dialogs.openAnswers = {QStringLiteral("/x.tif")};
  w.dialogs.folderAnswers = {tree.path()};
  w.list.rows = Abc();
  w.list.selected = 2;

  FakeBoxes runBoxes;
  CountingPump runPump;
  FakeShell runShell;
  RecordingDisplay display;
  bool ran = false;
  // Runs when the conversion run counts the list's rows, which is while the run holds the list.
  w.list.onCount = [&] {
    if (ran) return;  // the clicks come once, while the run reads the rows
    // Records whether the list reported itself in use at that moment.
    ran = w.list.InUseByRun();
    w.handlers.onAddFiles();
    w.handlers.onAddFolder();
    w.handlers.onClearList();
    w.handlers.onLoadSamples();
    w.handlers.onListKeyDown(46, 0);
    w.handlers.onListDoubleClick();
    w.handlers.onFilesDropped({tree.file("d"), tree.file("d/x.tif")});
  };
  // The run gets its own boxes, pump and shell, so its calls stay apart from the window's fakes
  // that the checks below inspect.
  ConversionRun run(
      w.list, [] { return QStringLiteral("/no/such/output/"); }, display, runBoxes, runPump,
      runShell);
  run.Run();
  ASSERT_TRUE(ran);
  // None of the handlers acted: the rows are unchanged, and no dialog, box or shell call was made.
  EXPECT_EQ(w.list.rows, Abc());
  EXPECT_TRUE(w.dialogs.opens.empty());
  EXPECT_TRUE(w.dialogs.browses.empty());
  EXPECT_TRUE(w.boxes.inputs.empty());
  EXPECT_TRUE(w.boxes.shown.empty());
  EXPECT_TRUE(w.shell.calls.empty());

  // Once the run has ended, the same clicks work again.
  w.list.onCount = nullptr;
  ASSERT_FALSE(w.list.InUseByRun());
  w.handlers.onListKeyDown(46, 0);
  w.handlers.onAddFiles();
  // Delete removes the selected "/b.tif", and Add Files appends "/x.tif", the open answer left
  // over from the blocked attempt.
  EXPECT_EQ(w.list.rows, QStringList({QStringLiteral("/a.tif"), QStringLiteral("/c.tif"),
                                      QStringLiteral("/x.tif")}));
}

}  // namespace
}  // namespace pelloran::testing
