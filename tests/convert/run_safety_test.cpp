// What a run does with hostile and unlucky input: pages it cannot convert, names that
// collide, output folders that fail, sources that are not files.
#include "convert/page_count.h"
#include "convert/page_status.h"
#include "convert/run_fixture.h"
#include "os/run_folder.h"
#include "report/error_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelloran {
namespace {

using testing::PageSize;
using testing::WriteTestTiffPages;

// Builds the full text a test expects in a box for an error raised at the converting start
// location, so a test compares whole reports, including the step number each failure carries.
QString Report(const QString& why, int step) {
  return ErrorReportText(why, location::kStartConverting, step);
}

// Pages keep their own numbers in output names, so a failed page leaves a gap: outputs are wide_1
// and wide_3, and IsPage counts pages from zero, so wide_3.jpg is checked against colour 2.
TEST_F(ConversionRunTest, APageTooWideForJpegIsReportedAndTheOthersKeepTheirNumbers) {
  // JPEG cannot hold a line of 70,000 pixels: page 2 has no JPEG of its own and must
  // not get the first page's either.
  QString wide = in.file("wide.tif");
  ASSERT_TRUE(WriteTestTiffPages(wide, {{64, 48}, {70000, 1}, {64, 48}}));
  rows.rows << wide;
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();
  // wide_2.jpg must be absent, not filled with another page's JPEG.
  EXPECT_EQ(out.entries(), (QStringList{"wide_1.jpg", "wide_3.jpg"}));
  EXPECT_TRUE(IsPage(out.file("wide_3.jpg"), 2));
  EXPECT_EQ(
      boxes.Texts(),
      (QStringList{
          Report("Page 2 of wide.tif could not be converted: image is 70000x1 pixels, larger than "
                 "JPEG allows (65500).",
                 196),
          "Done."}));
  // The one failed page is the only page counted as not delivered; the report above is one of two
  // boxes, the other being the closing "Done.".
  EXPECT_EQ(run.pagesNotDelivered(), 1);
  // The run's temporary folder, set by the fixture's guard, must be empty afterwards even though a
  // page failed.
  EXPECT_TRUE(temp.entries().isEmpty());
}

// Five sources in order: text under a TIFF name, a named pipe, an empty file, a folder, and one
// real one-page TIFF; only the last may produce output.
TEST_F(ConversionRunTest, SourcesThatAreNoPicturesOrNoFilesAreReportedAndSkipped) {
  in.write("notes.tif", "these are words, not a picture");
  in.write("empty.tif", "");
  QString pipe = in.file("pipe.tif");
  // A FIFO named like a TIFF: opening it for reading blocks until a writer appears, so the run
  // must check the file type before it opens anything.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QString folder = in.mkdir("folder.tif");
  rows.rows << in.file("notes.tif") << pipe << in.file("empty.tif") << folder
            << Source("fine.tif", 1);
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();  // a pipe opened for reading would wait here for ever
  QStringList texts = boxes.Texts();
  // Five boxes, one per rejected source plus "Done.", in list order.
  ASSERT_EQ(texts.size(), 5) << texts.join("|").toStdString();
  EXPECT_EQ(texts[0], Report("notes.tif has no page that could be converted: it is not a TIFF "
                             "file, or it cannot be read.",
                             168));
  EXPECT_TRUE(texts[1].startsWith("Not a regular file")) << texts[1].toStdString();
  // The pipe's report carries step 148, the same step as "File not found" below; matched as a
  // substring because the text before it names the path.
  EXPECT_TRUE(texts[1].contains("at line 148\r\r"));
  EXPECT_TRUE(texts[2].startsWith("empty.tif has no page"));
  // The folder is rejected like the pipe, with step 148, not as a picture that failed to decode.
  EXPECT_TRUE(texts[3].contains("at line 148\r\r"));
  EXPECT_EQ(texts[4], "Done.");
  EXPECT_EQ(out.entries(), QStringList{"fine_1.jpg"});
  EXPECT_EQ(run.pagesDelivered(), 1);
  // Each of the four rejected sources adds one to the pages not delivered here.
  EXPECT_EQ(run.pagesNotDelivered(), 4);
  EXPECT_TRUE(temp.entries().isEmpty());
}

// Two scan.tif in different folders and SCAN.tiff: the plan names them "scan", "scan (2)" and
// "SCAN", giving 2 + 3 + 1 = 6 JPEGs.
TEST_F(ConversionRunTest, SourcesWithTheSameBaseNameNeverReplaceEachOther) {
  QString a2023 = in.mkdir("2023"), a2024 = in.mkdir("2024");
  ASSERT_TRUE(WriteTestTiff(a2023 + "/scan.tif", 2));
  ASSERT_TRUE(WriteTestTiff(a2024 + "/scan.tif", 3));
  rows.rows << a2023 + "/scan.tif" << a2024 + "/scan.tif" << Source("SCAN.tiff", 1);
  // A leftover of an earlier run sits at scan_1.jpg; it is not in the list, so the first source's
  // page 1 replaces it.
  out.write("scan_1.jpg", "from an earlier run");
  RunAll(out.path());
  QStringList produced = out.entries();
  // Sorted without regard to case so the expected order does not depend on how entries() orders
  // names.
  produced.sort(Qt::CaseInsensitive);
  // Names that differ in case name different files on Linux: SCAN_1.jpg is no collision.
  EXPECT_EQ(produced, (QStringList{"scan (2)_1.jpg", "scan (2)_2.jpg", "scan (2)_3.jpg",
                                   "SCAN_1.jpg", "scan_1.jpg", "scan_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("scan_1.jpg"), 0)) << "an earlier run's file is replaced";
  EXPECT_TRUE(IsPage(out.file("scan (2)_3.jpg"), 2));
  EXPECT_EQ(delivered, 6);
}

// scan_1.jpg starts as a symbolic link to a file outside the output folder; a delivery must put a
// new file in place of the link rather than open the link and write through it.
TEST_F(ConversionRunTest, OutputFilesAreReplacedNeverWrittenThrough) {
  QString precious = in.file("precious.txt");
  in.write("precious.txt", "keep me");
  ASSERT_TRUE(QFile::link(precious, out.file("scan_1.jpg")));
  rows.rows << Source("scan.tif", 1);
  RunAll(out.path());
  EXPECT_EQ(ReadAll(precious), "keep me");
  EXPECT_FALSE(QFileInfo(out.file("scan_1.jpg")).isSymLink());
  EXPECT_TRUE(IsPage(out.file("scan_1.jpg"), 0));
  // Only the delivered JPEG is left in the output folder.
  EXPECT_EQ(out.entries(), QStringList{"scan_1.jpg"});
}

TEST_F(ConversionRunTest, ANameTooLongForTheFileSystemIsReportedNamingTheFile) {
  // 250 letters plus "_1.jpg" make a 256-byte name, one more than the 255 bytes Linux file systems
  // commonly allow for one name.
  QString longName = QString(250, u'n') + ".tif";  // n…n_1.jpg is 256 bytes
  rows.rows << Source(longName, 1) << Source("short.tif", 1);
  RunAll(out.path());
  QStringList texts = boxes.Texts();
  // The long name's failure is reported and the run goes on to short.tif.
  ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
  // The report names the full output path it could not create, followed by a CR LF.
  EXPECT_TRUE(texts[0].startsWith("The file name is too long: " + out.path() + "/" +
                                  QString(250, u'n') + "_1.jpg\r\n"));
  EXPECT_TRUE(texts[0].contains("at line 198\r\r"));
  EXPECT_EQ(out.entries(), QStringList{"short_1.jpg"});
}

// A small file system of its own for the output, which the pages cannot all fit.
class FullOutput : public ConversionRunTest {
 protected:
  // Needs root to mount; a 12 KiB tmpfs on a folder inside the output folder is the output, small
  // enough that twelve 400x300 pages cannot all fit.
  void SetUp() override {
    ConversionRunTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    small_ = out.mkdir("small");
    if (::mount("tmpfs", QFile::encodeName(small_).constData(), "tmpfs", 0, "size=12k") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here";
    // Set only after a successful mount, so TearDown unmounts only what this SetUp mounted.
    mounted_ = true;
  }
  void TearDown() override {
    // MNT_DETACH unmounts lazily, so teardown succeeds even while something still holds the mount.
    if (mounted_) ::umount2(QFile::encodeName(small_).constData(), MNT_DETACH);
    ConversionRunTest::TearDown();
  }
  QString small_;
  bool mounted_ = false;
};

TEST_F(FullOutput, LeavesOnlyWholeFilesUnderFinalNamesAndReportsEachFailure) {
  QString fax = in.file("fax.tif");
  ASSERT_TRUE(WriteTestTiff(fax, 12, 400, 300));
  rows.rows << fax;
  ConversionRun run(
      rows, [&] { return small_; }, display, boxes, pump, shell);
  run.Run();
  QStringList names =
      QDir(small_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // Guards the premise: if every page fit, the checks below would prove nothing.
  ASSERT_LT(run.pagesDelivered(), 12) << "the file system was not small enough";
  // Exactly one file per delivered page: no extra files of any kind stay behind.
  EXPECT_EQ(names.size(), run.pagesDelivered()) << names.join(", ").toStdString();
  for (const QString& name : names) {
    // Partial deliveries are written under names beginning with a dot; none may remain when the
    // disk fills.
    EXPECT_FALSE(name.startsWith(".")) << "a partial file was left: " << name.toStdString();
    int w = 0, h = 0;
    double rgb[3];
    // Each remaining file is a complete JPEG at the full 400x300 size, not one cut short.
    EXPECT_TRUE(ReadJpegSummary(small_ + "/" + name, w, h, rgb) && w == 400 && h == 300)
        << name.toStdString();
  }
  QStringList texts = boxes.Texts();
  // One box per page not delivered plus one more at the end; each of those reports names the
  // page's final output path.
  ASSERT_EQ(texts.size(), 12 - run.pagesDelivered() + 1);
  for (int i = 0; i + 1 < texts.size(); ++i)
    EXPECT_TRUE(texts[i].startsWith("Disk full: " + small_ + "/fax_")) << texts[i].toStdString();
  EXPECT_EQ(run.pagesNotDelivered(), 12 - run.pagesDelivered());
  EXPECT_TRUE(temp.entries().isEmpty());
}

// Needs root; the output folder is a read-only tmpfs, so the run must fail once, up front, with
// step 154 and no "Done.".
TEST_F(ConversionRunTest, AReadOnlyOutputFolderIsReportedOnceBeforeAnyWork) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  QString readOnly = out.mkdir("read-only");
  if (::mount("tmpfs", QFile::encodeName(readOnly).constData(), "tmpfs", MS_RDONLY, "size=4k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  rows.rows << Source("scan.tif", 2);
  ConversionRun run(
      rows, [&] { return readOnly; }, display, boxes, pump, shell);
  run.Run();
  ::umount2(QFile::encodeName(readOnly).constData(), MNT_DETACH);
  EXPECT_EQ(
      boxes.Texts(),
      QStringList{Report("No files can be written into the output folder: " + readOnly, 154)});
  EXPECT_TRUE(temp.entries().isEmpty());
}

// Needs root for a bind mount; a file in the run folder that nothing can delete must not be
// delivered as a page of a later source.
TEST_F(ConversionRunTest, APageLeftOverThatCannotBeDeletedIsNeverTakenForANewPage) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file that cannot be deleted needs a bind mount";
  // A picture that is no page of any source: 20 x 20.
  QString stranger = in.file("stranger.tif");
  // 20x20 differs from the sources' 64x48 pages, so a delivered stranger is recognisable by its
  // size.
  ASSERT_TRUE(WriteTestTiff(stranger, 1, 20, 20));
  rows.rows << Source("first.tif", 1) << Source("second.tif", 3);
  QString runFolder, mounted;
  display.onPage = [&](int fileIndex, int page, int) {
    // Acts once, while the first source's single page converts; the empty check stops a second
    // mount.
    if (fileIndex != 1 || page != 1 || !mounted.isEmpty()) return;
    // While the first source's only page converts, a second page file appears that
    // nothing can delete: a file mounted over its name.
    runFolder = temp.file(temp.entries().value(0));
    mounted = runFolder + "/quillmereaab.tif";
    QFile(mounted).open(QIODevice::WriteOnly);
    // Bind-mounting over the empty file makes unlink of that name fail while the mount stands.
    if (::mount(QFile::encodeName(stranger).constData(), QFile::encodeName(mounted).constData(),
                nullptr, MS_BIND, nullptr) != 0)
      mounted = "not mounted";
  };
  RunAll(out.path());
  bool wasMounted = mounted != "not mounted" && !mounted.isEmpty();
  if (wasMounted) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
  // The run could not remove its folder while the mount was there, so the test removes it.
  if (!runFolder.isEmpty()) QDir(runFolder).removeRecursively();
  if (!wasMounted) GTEST_SKIP() << "no bind mount here";

  EXPECT_FALSE(out.entries().contains("first_2.jpg"));
  for (const QString& name : out.entries()) {
    int w = 0, h = 0;
    double rgb[3];
    // Every delivered JPEG must have the sources' size; a 20x20 one would be the stranger passed
    // off as a page.
    EXPECT_TRUE(ReadJpegSummary(out.file(name), w, h, rgb) && w == 64 && h == 48)
        << name.toStdString() << " is the left-over file, not a page of its source";
  }
  // Page 2 of the second source is either written anew over the left-over or reported.
  QStringList texts = boxes.Texts();
  // Either outcome is accepted for page 2 of second.tif: a fresh conversion written over the
  // left-over, or a report that it could not be converted.
  if (!out.entries().contains("second_2.jpg"))
    EXPECT_TRUE(texts.value(0).startsWith("Page 2 of second.tif could not be converted."))
        << texts.join("|").toStdString();
  else
    EXPECT_TRUE(IsPage(out.file("second_2.jpg"), 1));
  // The left-over stops nothing after it: page 3 is still delivered.
  EXPECT_TRUE(out.entries().contains("second_3.jpg"));
}

// A page file left over that cannot be deleted, past the last page of the next source,
// adds no page to it: the source's own pages are counted, nothing is reported.
TEST_F(ConversionRunTest, APageLeftOverBeyondTheLastPageIsNotCountedAsOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file that cannot be deleted needs a bind mount";
  QString stranger = in.file("stranger.tif");
  ASSERT_TRUE(WriteTestTiff(stranger, 1, 20, 20));
  rows.rows << Source("first.tif", 1) << Source("second.tif", 2);
  QString mounted;
  display.onPage = [&](int fileIndex, int, int) {
    // Mounts once, as soon as any page of the first source converts.
    if (fileIndex != 1 || !mounted.isEmpty()) return;
    mounted = temp.file(temp.entries().value(0)) + "/quillmereaad.tif";  // page 4
    QFile(mounted).open(QIODevice::WriteOnly);
    if (::mount(QFile::encodeName(stranger).constData(), QFile::encodeName(mounted).constData(),
                nullptr, MS_BIND, nullptr) != 0)
      mounted = "not mounted";
  };
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();
  bool wasMounted = mounted != "not mounted" && !mounted.isEmpty();
  if (wasMounted) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
  if (!wasMounted) GTEST_SKIP() << "no bind mount here";
  // The left-over adds no third page to second.tif: exactly the sources' own pages come out.
  EXPECT_EQ(out.entries(), (QStringList{"first_1.jpg", "second_1.jpg", "second_2.jpg"}));
  EXPECT_EQ(run.pagesNotDelivered(), 0);
  // Nothing is reported, since no page of any source went missing.
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
}

// A single page takes "Page", two take "and"; in the last case the run 5 to 8 collapses while the
// run 1, 2 is listed number by number, so only runs longer than two are written with "to".
TEST(PageAccounting, ReportTextsNameThePagesAndTheSource) {
  EXPECT_EQ(PagesNotConvertedText({2}, "scan.tif"), "Page 2 of scan.tif could not be converted.");
  EXPECT_EQ(PagesNotConvertedText({2, 7}, "scan.tif"),
            "Pages 2 and 7 of scan.tif could not be converted.");
  EXPECT_EQ(PagesNotConvertedText({1, 2, 5, 6, 7, 8, 12}, "a b.tif"),
            "Pages 1, 2, 5 to 8 and 12 of a b.tif could not be converted.");
}

// Arguments are delivered, not delivered and not started; "page" and "source" are singular only
// for 1, and the not-started part appears only when it is non-zero.
TEST(PageAccounting, SummariesCountSourcesNotStarted) {
  EXPECT_EQ(RunSummaryText(12, 0, 0), "12 pages delivered, 0 not delivered");
  EXPECT_EQ(RunSummaryText(1, 2, 0), "1 page delivered, 2 not delivered");
  EXPECT_EQ(RunSummaryText(0, 0, 1), "0 pages delivered, 0 not delivered, 1 source not started");
  EXPECT_EQ(RunSummaryText(3, 1, 2), "3 pages delivered, 1 not delivered, 2 sources not started");
}

// A file of the list is never replaced by a delivery, whatever path leads to it: the user's
// own scan_1.jpg beside scan.tif, converted into that same folder, stays as it was.
TEST_F(ConversionRunTest, AFileInTheListIsNeverReplacedByADelivery) {
  // The output folder is the input folder, so scan.tif's pages land on scan_1, scan_2 and scan_3
  // beside it.
  QString scan = Source("scan.tif", 3);
  in.write("scan_1.jpg", "the user's own picture");
  in.write("elsewhere/keep.dat", "listed under another name");
  ASSERT_TRUE(QFile::link(in.file("elsewhere/keep.dat"), in.file("alias.tif")));
  // scan_3.jpg is a link to keep.dat, which is also listed through alias.tif, so the output name
  // reaches a listed file by a path the list never names.
  ASSERT_TRUE(QFile::link(in.file("elsewhere/keep.dat"), in.file("scan_3.jpg")));
  rows.rows << scan << in.file("scan_1.jpg") << in.file("alias.tif");
  ConversionRun run(
      rows, [&] { return in.path(); }, display, boxes, pump, shell);
  run.Run();
  EXPECT_EQ(ReadAll(in.file("scan_1.jpg")), "the user's own picture");
  EXPECT_EQ(ReadAll(in.file("elsewhere/keep.dat")), "listed under another name");
  EXPECT_TRUE(IsPage(in.file("scan_2.jpg"), 1)) << "every other delivery replaces as before";
  QStringList texts = boxes.Texts();
  ASSERT_GE(texts.size(), 3) << texts.join("|").toStdString();
  // Both refusals carry step 198, the step also used for the too-long name, in page order.
  EXPECT_EQ(texts[0], Report("scan_1.jpg is in the list and was not replaced.", 198));
  EXPECT_EQ(texts[1], Report("scan_3.jpg is in the list and was not replaced.", 198));
  EXPECT_EQ(texts.last(), "Done.");
  // Only page 2 is delivered.
  EXPECT_EQ(run.pagesDelivered(), 1);
  // At least four not delivered: pages 1 and 3 held back, and the two listed non-TIFF sources.
  EXPECT_GE(run.pagesNotDelivered(), 2 + 2) << "two pages kept out, two sources no TIFF";
}

// One file listed several times, by whatever path, gives the same outputs each time;
// nothing is named " (2)" for it.
TEST_F(ConversionRunTest, OneFileListedTwiceKeepsItsOwnNames) {
  QString x = Source("x.tif", 2);
  in.mkdir("sub");
  // The same file listed three times, once through sub/.. ; each listing is converted again under
  // the same names.
  rows.rows << x << in.path() + "/sub/../x.tif" << x;
  RunAll(out.path());
  EXPECT_EQ(out.entries(), (QStringList{"x_1.jpg", "x_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("x_2.jpg"), 1));
  // Three listings of two pages each give 6 deliveries but only two files.
  EXPECT_EQ(delivered, 6);
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
}

// Every report about a file names it, and a name that cannot be shown as it is (control
// characters, bytes that are no text) is shown escaped.
TEST_F(ConversionRunTest, ReportsNameTheirFileShownEscaped) {
  // A name holding an escape sequence, a bell and a newline; a report must not pass these raw to
  // where it is shown.
  QString evil = in.file(QString("evil\x1b]0;owned\x07\n.tif"));
  in.write(QFileInfo(evil).fileName(), "no picture");
  QString gone = in.file("gone.tif");
  rows.rows << evil << gone;
  // A dot-file shaped like a partial delivery must be removed; the other dot-file, not of that
  // shape, must stay.
  out.write(".pelloran-999-AbCdEf.part", "left by a killed delivery");
  out.write(".pelloran-notes", "the user's");
  RunAll(out.path());
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 3) << texts.join("|").toStdString();
  // The report shows ESC as \e, BEL as \x07 and the newline as \n.
  EXPECT_EQ(texts[0], Report("evil\\e]0;owned\\x07\\n.tif has no page that could be converted: it "
                             "is not a TIFF file, or it cannot be read.",
                             168));
  // A missing source is reported with its full path, at step 148.
  EXPECT_EQ(texts[1], Report("File not found: " + gone, 148));
  EXPECT_EQ(out.entries(), QStringList{".pelloran-notes"})
      << "a partial file no program writes is removed, nothing else";
}

// Where the temporary folder does not let programs run, the run folder goes to a private
// folder that does; where there is none, one report names the folder and nothing runs.
TEST_F(ConversionRunTest, ATemporaryFolderWhereProgramsMayNotRunIsNotUsedForTheTools) {
  // Needs root; TEMP is pointed at a noexec tmpfs, so tools copied there could not be started.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a noexec file system needs root";
  QString noexec = temp.mkdir("noexec");
  if (::mount("tmpfs", QFile::encodeName(noexec).constData(), "tmpfs", MS_NOEXEC, "size=8m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{noexec};
  qputenv("TEMP", QFile::encodeName(noexec));
  TempDir runtime;
  // Mode 0700 makes the runtime folder private to its owner, which the run requires of a fallback.
  ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldCache = qgetenv("XDG_CACHE_HOME"),
             oldHome = qgetenv("HOME");
  // Restores the three variables on every exit path, including a failed ASSERT.
  struct Restore {
    QByteArray runtime, cache, home;
    ~Restore() {
      qputenv("XDG_RUNTIME_DIR", runtime);
      qputenv("XDG_CACHE_HOME", cache);
      qputenv("HOME", home);
    }
  } restore{oldRuntime, oldCache, oldHome};
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  rows.rows << Source("scan.tif", 2) << Source("more.tif", 1);
  QStringList runFolders;
  // Captures the runtime folder's entries while a page converts, showing where the run folder was
  // at that moment.
  display.onPage = [&](int, int, int) { runFolders = runtime.entries(); };
  RunAll(out.path());
  EXPECT_EQ(out.entries(), (QStringList{"more_1.jpg", "scan_1.jpg", "scan_2.jpg"}));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  // Exactly one run folder was made there, and it is gone when the run ends.
  ASSERT_EQ(runFolders.size(), 1);
  EXPECT_TRUE(runFolders[0].startsWith(kRunFolderPrefix));
  EXPECT_TRUE(runtime.entries().isEmpty());

  // No other place: the runtime folder is open to others, the cache folder noexec too.
  ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadOther |
                                                        QFile::ExeOther));
  // The cache folder is pointed at the noexec mount too, so no fallback is left.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(noexec));
  boxes.shown.clear();
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();
  // One report, step 102, naming the temporary folder; no "Done." follows.
  EXPECT_EQ(boxes.Texts(),
            QStringList{Report("Programs may not be started from the temporary folder, and no "
                               "private folder where they may was found: " +
                                   noexec,
                               102)});
  // Neither source was started.
  EXPECT_EQ(run.sourcesNotStarted(), 2);
  // The noexec folder may at most hold a "pelloran" entry: no run folder, no tool.
  EXPECT_TRUE(QDir(noexec).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() ||
              QDir(noexec).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                  QStringList{"pelloran"})
      << "no run folder, no tool";
}

// Counting reads the file's structure: a JPEG start yields one page, a truncated header or a
// header whose first directory lies past the end yields none, as does a missing file.
TEST(PageAccounting, PagesAreCountedFromTheFilesStructure) {
  TempDir dir;
  ASSERT_TRUE(WriteTestTiff(dir.file("three.tif"), 3));
  EXPECT_EQ(CountSourcePages(dir.file("three.tif")), 3);
  dir.write("photo.tif", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'x'));
  EXPECT_EQ(CountSourcePages(dir.file("photo.tif")), 1) << "a JPEG under a TIFF name";
  dir.write("text.tif", "II*");
  EXPECT_EQ(CountSourcePages(dir.file("text.tif")), 0);
  dir.write("header.tif", QByteArray("II*\0\x08\0\0\0", 8));
  EXPECT_EQ(CountSourcePages(dir.file("header.tif")), 0) << "a header and no directory";
  EXPECT_EQ(CountSourcePages(dir.file("missing.tif")), 0);
  // A directory whose next-directory offset points back at itself.
  QByteArray loop("II*\0\x08\0\0\0", 8);
  loop += QByteArray("\x01\0", 2);                                 // one entry
  loop += QByteArray("\x00\x01\x03\x00\x01\0\0\0\x01\0\0\0", 12);  // width 1
  loop += QByteArray("\x08\0\0\0", 4);                             // next: itself
  dir.write("loop.tif", loop);
  // The counter must stop when the next-directory offset leads back to a directory already read,
  // counting it once instead of looping for ever.
  EXPECT_EQ(CountSourcePages(dir.file("loop.tif")), 1);
}

// A file cut short (a download that broke off): its chain of directories points past its
// end. The pages before the break are delivered, and the report says where it ends.
TEST_F(ConversionRunTest, AFileThatEndsEarlyDeliversItsPagesAndSaysWhereItEnds) {
  QString full = in.file("full.tif");
  ASSERT_TRUE(WriteTestTiffPages(full, {{64, 48}, {64, 48}, {64, 48}}));
  QFile file(full);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  file.close();
  // Cut off the end of the file until the chain breaks after the second page.
  QString cut = in.file("cut.tif");
  auto writeCut = [&](qsizetype size) {
    QFile part(cut);
    return part.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           part.write(bytes.left(size)) == size;
  };
  qsizetype size = bytes.size();
  // Cuts one byte at a time, at least once, until the reader no longer finds all three pages.
  do {
    ASSERT_TRUE(writeCut(--size));
  } while (ReadSourcePages(cut).count == 3);
  EXPECT_EQ(ReadSourcePages(cut).count, 2);
  // The chain ends inside the file's claimed size, so the reader reports it ended early; the uncut
  // file does not.
  EXPECT_TRUE(ReadSourcePages(cut).endsEarly);
  EXPECT_FALSE(ReadSourcePages(full).endsEarly);
  rows.rows << cut;
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();
  EXPECT_EQ(out.entries(), (QStringList{"cut_1.jpg", "cut_2.jpg"}));
  // The two pages before the break are delivered, and step 169 reports where the file ends.
  EXPECT_EQ(
      boxes.Texts(),
      (QStringList{Report("cut.tif ends early after page 2: any pages after it are missing.", 169),
                   "Done."}));
  EXPECT_EQ(run.pagesDelivered(), 2);
}

// The converter's word on a page, left beside its JPEG, is read once and removed.
TEST(PageStatusFile, IsReadAndRemoved) {
  TempDir dir;
  // Format: "damaged <row> <reason>" or "failed <reason>", read from the .status file beside the
  // JPEG's name.
  dir.write("p.status", "damaged 357 Fax4Decode: Bad code word at line 356\n");
  PageStatus damaged = TakePageStatus(dir.file("p.jpg"));
  EXPECT_EQ(damaged.kind, PageStatus::Kind::kDamaged);
  EXPECT_EQ(damaged.fromRow, 357);
  EXPECT_EQ(damaged.reason, "Fax4Decode: Bad code word at line 356");
  EXPECT_FALSE(QFileInfo::exists(dir.file("p.status")));
  // The file was removed by the first read, so a second call finds nothing.
  EXPECT_EQ(TakePageStatus(dir.file("p.jpg")).kind, PageStatus::Kind::kNone);
  dir.write("q.status", "failed larger than JPEG allows (65500)\n");
  PageStatus failed = TakePageStatus(dir.file("q.jpg"));
  EXPECT_EQ(failed.kind, PageStatus::Kind::kFailed);
  EXPECT_EQ(failed.reason, "larger than JPEG allows (65500)");
  dir.write("r.status", "damaged x nonsense\n");
  // A row that is not a number makes the line unusable, so it counts as no status.
  EXPECT_EQ(TakePageStatus(dir.file("r.jpg")).kind, PageStatus::Kind::kNone);
}

TEST(PageReports, DamagedPagesNameTheirRowAndReason) {
  EXPECT_EQ(PagesDamagedText({2}, 356, "bad code word", "x.tif"),
            "Page 2 of x.tif is damaged from row 356: bad code word");
  // Several pages take the plural with the white-remainder note, and the row given belongs to the
  // first page listed.
  EXPECT_EQ(PagesDamagedText({2, 3, 4, 9}, 10, "why", "x.tif"),
            "Pages 2 to 4 and 9 of x.tif are damaged (the rest of each is white); page 2 from "
            "row 10: why");
  // With a reason, the reason follows a colon and the sentence ends with a full stop.
  EXPECT_EQ(PagesNotConvertedText({1}, "big.tif", "larger than JPEG allows (65500)"),
            "Page 1 of big.tif could not be converted: larger than JPEG allows (65500).");
}

}  // namespace
}  // namespace pelloran
