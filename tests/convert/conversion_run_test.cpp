// The conversion run with the real tools: deployment, splitting, converting, naming,
// progress, clean-up and the error report.
#include "convert/conversion_run.h"
#include "convert/batch.h"
#include "convert/run_fixture.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/shell.h"
#include "report/error_report.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace pelloran {
namespace {

using testing::FakeBoxes;
using testing::ReadAll;

TEST_F(ConversionRunTest, EmptyListOnlySaysSoAndWritesNothing) {
  EXPECT_TRUE(RunAll(out.path() + "/"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "No files added.");
  EXPECT_EQ(boxes.shown[0].style, 0);
  EXPECT_EQ(boxes.shown[0].title, "Pelloran");
  EXPECT_TRUE(temp.entries().isEmpty());
  EXPECT_TRUE(display.pointers.empty());
}

TEST_F(ConversionRunTest, SinglePageSourceLeavesNothingInTemp) {
  rows.rows << Source("scan.tif", 1);
  EXPECT_TRUE(RunAll(out.path() + "/"));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_EQ(out.entries(), QStringList{"scan_1.jpg"});
  EXPECT_TRUE(IsPage(out.file("scan_1.jpg"), 0));
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(", ").toStdString();
  EXPECT_TRUE(FileExists(rows.rows[0])) << "the source itself stays";
}

TEST_F(ConversionRunTest, EveryPageInOrderAndOnlyTheLastExtensionGoes) {
  rows.rows << Source("a.b.tif", 3);
  EXPECT_TRUE(RunAll(out.path()));  // no trailing separator
  EXPECT_EQ(out.entries(), (QStringList{"a.b_1.jpg", "a.b_2.jpg", "a.b_3.jpg"}));
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(IsPage(out.file(QString("a.b_%1.jpg").arg(p + 1)), p));
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, ASourceNameWithoutADotKeepsItsWholeName) {
  rows.rows << Source("README", 2) << Source("x.tif", 1);
  EXPECT_TRUE(RunAll(out.path() + "/"));
  EXPECT_EQ(out.entries(), (QStringList{"README_1.jpg", "README_2.jpg", "x_1.jpg"}));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
}

TEST_F(ConversionRunTest, ProgressForFourRowsThenZeroAndTheBusyPointer) {
  for (int i = 0; i < 4; ++i) rows.rows << Source(QString("s%1.tif").arg(i), 1);
  RunAll(out.path() + "/");
  EXPECT_EQ(display.progress, (std::vector<int>{25, 50, 75, 100, 0}));
  EXPECT_EQ(display.pointers, (std::vector<int>{11, 11, 11, 11, 0}));
  EXPECT_EQ(ProgressValue(1, 3), 33);
  EXPECT_EQ(ProgressValue(2, 3), 67);
  EXPECT_EQ(ProgressValue(1, 8), 12) << "halves round to even";
}

// However many pages are converted at once, each is settled in order: the same files,
// the same report, the same counts, and nothing left in the run folder.
TEST_F(ConversionRunTest, AFailedPageLeavesAGapUnderItsOwnNumberAndIsReported) {
  rows.rows << Source("doc.tif", 5) << Source("next.tif", 1);
  shell.failOn << "quillmereaab.tif"
               << "quillmereaad.tif";
  for (int atOnce : {1, 2, 3}) {
    SCOPED_TRACE(atOnce);
    for (const QString& name : out.entries()) QFile::remove(out.file(name));
    boxes.shown.clear();
    ConversionRun run(
        rows, [&] { return out.path(); }, display, boxes, pump, shell);
    run.SetPagesAtOnce(atOnce);
    run.Run();
    // scan_3.jpg is always page 3: nothing moves up into a failed page's number, and the
    // first page's stand-in is never delivered as another page.
    EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_3.jpg", "doc_5.jpg", "next_1.jpg"}));
    EXPECT_TRUE(IsPage(out.file("doc_1.jpg"), 0));
    EXPECT_TRUE(IsPage(out.file("doc_3.jpg"), 2));
    EXPECT_TRUE(IsPage(out.file("doc_5.jpg"), 4));
    QStringList texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_EQ(texts[0], ErrorReportText("Pages 2 and 4 of doc.tif could not be converted.",
                                        location::kStartConverting, 196));
    EXPECT_EQ(texts[1], "Done.");
    EXPECT_EQ(run.pagesDelivered(), 4);
    EXPECT_EQ(run.pagesNotDelivered(), 2);
    EXPECT_EQ(run.failuresReported(), 1);
    EXPECT_TRUE(temp.entries().isEmpty());
  }
}

// While the last pages of a source convert, a free slot splits the next source in a folder
// of its own; what goes wrong is still reported in the order of the list, each page lands
// under its own number, and nothing stays behind. One page at a time splits nothing ahead.
// A source of one page is not split at all: its page is the source.
TEST_F(ConversionRunTest, TheNextSourceIsSplitWhileTheLastPagesConvert) {
  rows.rows << Source("a.tif", 2) << in.file("missing.tif") << Source("b.tif", 3)
            << Source("c.tif", 3) << Source("d.tif", 1);
  shell.failOn << "quillmereaab.tif";  // page 2 of a.tif and of b.tif
  // Each split batch's folder, and whether b.tif's last page was out when it started.
  struct SplitStart {
    QString folder;
    bool bDone;
  };
  struct Recording : ShellService {
    ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                       const QString& parameters, const QString& folder, int show) override {
      if (FileNamePart(file) == "tiffsplit.bat")
        starts.push_back({folder, QFile::exists(doneMark)});
      return inner->Execute(owner, verb, file, parameters, folder, show);
    }
    ShellService* inner = nullptr;
    QString doneMark;
    std::vector<SplitStart> starts;
  } recording;
  recording.inner = &shell;
  recording.doneMark = out.file("b_3.jpg");
  for (int atOnce : {1, 3}) {
    SCOPED_TRACE(atOnce);
    for (const QString& name : out.entries()) QFile::remove(out.file(name));
    boxes.shown.clear();
    recording.starts.clear();
    ConversionRun run(
        rows, [&] { return out.path(); }, display, boxes, pump, recording);
    run.SetPagesAtOnce(atOnce);
    run.Run();
    EXPECT_EQ(out.entries(),
              (QStringList{"a_1.jpg", "b_1.jpg", "b_3.jpg", "c_1.jpg", "c_3.jpg", "d_1.jpg"}));
    EXPECT_TRUE(IsPage(out.file("a_1.jpg"), 0));
    EXPECT_TRUE(IsPage(out.file("b_3.jpg"), 2));
    EXPECT_TRUE(IsPage(out.file("c_1.jpg"), 0));
    EXPECT_TRUE(IsPage(out.file("c_3.jpg"), 2));
    EXPECT_TRUE(IsPage(out.file("d_1.jpg"), 0));
    const QStringList texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 5) << texts.join("|").toStdString();
    EXPECT_EQ(texts[0], ErrorReportText("Page 2 of a.tif could not be converted.",
                                        location::kStartConverting, 196));
    EXPECT_TRUE(texts[1].contains("missing.tif") && texts[1].contains("at line 148"))
        << texts[1].toStdString();
    EXPECT_EQ(texts[2], ErrorReportText("Page 2 of b.tif could not be converted.",
                                        location::kStartConverting, 196));
    EXPECT_EQ(texts[3], ErrorReportText("Page 2 of c.tif could not be converted.",
                                        location::kStartConverting, 196));
    EXPECT_EQ(run.pagesDelivered(), 6);
    EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(" ").toStdString();
    // a.tif, b.tif and c.tif split, d.tif not; c.tif's splitter started before b.tif was
    // done, in another folder than b.tif's.
    ASSERT_EQ(recording.starts.size(), 3u);
    const SplitStart& c = recording.starts[2];
    EXPECT_EQ(!c.bDone, atOnce > 1);
    EXPECT_EQ(c.folder != recording.starts[1].folder, atOnce > 1) << c.folder.toStdString();
  }
}

TEST_F(ConversionRunTest, TheFallbackStandsInForTheFirstPageOnly) {
  rows.rows << Source("doc.tif", 2);
  shell.failOn << "quillmereaaa.tif";
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("doc_1.jpg"), 0)) << "the whole source gives its first page";
  EXPECT_TRUE(IsPage(out.file("doc_2.jpg"), 1));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, WhatLiesInTheTemporaryFolderIsNeitherUsedNorTouched) {
  // Leftovers of an interrupted run, a JPEG of the user's under the fallback's name,
  // and links under every name a run uses, pointing at a file of the user's.
  temp.write("quillmerezzz.tif", "left over by an interrupted run");
  temp.write("QUILLMEREzzy.TIF", "and another");
  temp.write("doc.jpg", "the user's own picture");
  QString precious = in.file("precious.txt");
  ASSERT_TRUE(QFile(precious).open(QIODevice::WriteOnly));
  QStringList runNames{
      "nconvert.exe",     "tiffsplit.exe",    "jpeg62.dll",          "libtiff3.dll",
      "zlib1.dll",        "nconvert.bat",     "tiffsplit.bat",       "vexamoor_quillmere.tmp",
      "quillmereaaa.tif", "quillmereaaa.jpg", "vexamoor_source.tif", "vexamoor_source.jpg",
      "doc.tif"};
  for (const QString& name : runNames)
    ASSERT_TRUE(QFile::link(precious, temp.file(name))) << name.toStdString();
  QStringList before = temp.entries();

  rows.rows << Source("doc.tif", 2);
  shell.failOn << "quillmereaaa.tif";  // page 1 takes the fallback
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("doc_1.jpg"), 0));
  EXPECT_TRUE(IsPage(out.file("doc_2.jpg"), 1));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_EQ(temp.entries(), before);
  EXPECT_TRUE(ReadAll(precious).isEmpty()) << "nothing was written through a link";
  EXPECT_EQ(QFileInfo(precious).permissions() & QFile::ExeOwner, 0);
  EXPECT_EQ(ReadAll(temp.file("doc.jpg")), "the user's own picture");
}

TEST_F(ConversionRunTest, MissingSourceIsReportedAtStep148AndTheRunGoesOn) {
  rows.rows << in.file("gone.tif") << Source("next.tif", 1);
  RunAll(out.path() + "/");
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text,
            "File not found: " + in.file("gone.tif") +
                "\r\nin Vexamoor11/7/2013.Form1.PushButton2_Click at line 148\r\r"
                "Please email screenshot of this message to support@quillmere.example");
  EXPECT_EQ(boxes.shown[0].title, "Application Error");
  EXPECT_EQ(boxes.shown[0].style, 48);
  EXPECT_EQ(boxes.shown[1].text, "Done.");
  EXPECT_EQ(out.entries(), QStringList{"next_1.jpg"});
  EXPECT_TRUE(temp.entries().isEmpty());
}

// Starts nothing: a run that gets this far has not checked what it should have.
class NoStartShell : public ShellService {
 public:
  ShellStart Execute(quintptr, const QString&, const QString& file, const QString&, const QString&,
                     int) override {
    started << file;
    return ShellStart{2, nullptr};
  }
  QStringList started;
};

TEST_F(ConversionRunTest, AnOutputFolderThatCannotTakeTheResultsIsReportedOnceBeforeAnyWork) {
  rows.rows << Source("scan.tif", 2) << Source("more.tif", 1);
  out.write("a file", "not a folder");
  const std::pair<QString, QString> cases[] = {
      {"", "No output folder is set."},
      {out.file("does/not/exist"),
       "The output folder does not exist: " + out.file("does/not/exist")},
      {out.file("a file"), "The output folder is not a folder: " + out.file("a file")},
  };
  for (const auto& [folder, why] : cases) {
    FakeBoxes seen;
    NoStartShell noStart;
    RecordingDisplay shown;
    ConversionRun run(
        rows, [&] { return folder; }, shown, seen, pump, noStart);
    run.Run();
    ASSERT_EQ(seen.Texts(), QStringList{ErrorReportText(why, location::kStartConverting, 154)})
        << folder.toStdString();
    EXPECT_TRUE(noStart.started.isEmpty());
    EXPECT_TRUE(shown.progress.empty() && shown.pointers.empty());
    EXPECT_EQ(run.failuresReported(), 1);
    EXPECT_EQ(run.sourcesNotStarted(), 2);
    EXPECT_EQ(
        RunSummaryText(run.pagesDelivered(), run.pagesNotDelivered(), run.sourcesNotStarted()),
        "0 pages delivered, 0 not delivered, 2 sources not started");
    EXPECT_TRUE(temp.entries().isEmpty()) << "nothing was deployed";
  }
}

TEST_F(ConversionRunTest, SameListTwiceReplacesTheOutputs) {
  rows.rows << Source("scan.tif", 1);
  out.write("scan_1.jpg", "an old result");
  RunAll(out.path() + "/");
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), QStringList{"scan_1.jpg"});
  EXPECT_TRUE(IsPage(out.file("scan_1.jpg"), 0));
}

TEST_F(ConversionRunTest, ASourceInTheTemporaryFolderIsNeverTouched) {
  // An attachment opened from mail lies in the temporary folder, even under a name
  // that looks like a page of ours.
  QString attachment = temp.file("quillmereabc.tif");
  ASSERT_TRUE(WriteTestTiff(attachment, 2));
  QString other = temp.file("letter.tif");
  ASSERT_TRUE(WriteTestTiff(other, 1));
  QByteArray before = ReadAll(attachment), otherBefore = ReadAll(other);
  rows.rows << attachment << other;
  RunAll(out.path() + "/");
  EXPECT_EQ(ReadAll(attachment), before);
  EXPECT_EQ(ReadAll(other), otherBefore);
  EXPECT_EQ(out.entries(),
            (QStringList{"letter_1.jpg", "quillmereabc_1.jpg", "quillmereabc_2.jpg"}));
  EXPECT_EQ(temp.entries(), (QStringList{"letter.tif", "quillmereabc.tif"}));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
}

TEST_F(ConversionRunTest, SourcesNamedLikeTheRunsFilesAreConvertedAndNeverRun) {
  // A shell script under the splitter's name, then real pictures under every name the
  // run uses for its own files, and names a command line would choke on.
  QString script = in.file("tiffsplit.exe");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntouch \"" + QFile::encodeName(out.file("ran")) + "\"\n");
  }
  QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
  rows.rows << script;
  QStringList names{"nconvert.exe",     "nconvert.bat",
                    "tiffsplit.bat",    "vexamoor_quillmere.tmp",
                    "quillmereaaa.tif", "vexamoor_source.tif",
                    "zlib1.dll",        "say \"cheese\" & `rm -rf x`.tif"};
  for (const QString& name : names) rows.rows << Source(name, 2);
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, shell);
  run.Run();

  EXPECT_FALSE(QFile::exists(out.file("ran"))) << "the listed script was executed";
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
  EXPECT_TRUE(texts[0].startsWith("tiffsplit.exe has no page that could be converted"));
  EXPECT_TRUE(texts[0].contains("at line 168\r\r"));
  EXPECT_EQ(texts[1], "Done.");
  // The script gave nothing, but its name was given out before the run began, as every
  // worker of a shared list gives it.
  QStringList expected;
  for (const QString base :
       {"nconvert", "nconvert (2)", "tiffsplit (2)", "vexamoor_quillmere", "quillmereaaa",
        "vexamoor_source", "zlib1", "say \"cheese\" & `rm -rf x`"})
    expected << base + QString("_1.jpg") << base + QString("_2.jpg");
  expected.sort(Qt::CaseInsensitive);
  QStringList produced = out.entries();
  produced.sort(Qt::CaseInsensitive);
  EXPECT_EQ(produced, expected);
  for (const QString base : {"nconvert (2)", "quillmereaaa", "zlib1"}) {
    EXPECT_TRUE(IsPage(out.file(base + QString("_1.jpg")), 0)) << base;
    EXPECT_TRUE(IsPage(out.file(base + QString("_2.jpg")), 1)) << base;
  }
  EXPECT_EQ(run.pagesDelivered(), 16);
  EXPECT_EQ(run.pagesNotDelivered(), 1);
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, ATemporaryFolderNoBatchCanNameIsRefusedAndNoToolRuns) {
  QString odd = temp.mkdir("say \"cheese\"");
  setenv("TEMP", QFile::encodeName(odd).constData(), 1);
  rows.rows << Source("fine.tif", 2);
  RunAll(out.path() + "/");
  QStringList texts = boxes.Texts();
  ASSERT_GE(texts.size(), 2);
  EXPECT_TRUE(texts[0].contains("at line 160\r\r")) << texts[0].toStdString();
  EXPECT_EQ(texts.last(), "Done.");
  EXPECT_TRUE(out.entries().isEmpty());
  EXPECT_TRUE(QDir(odd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A batch that never starts leaves its marker behind: reported once, and the run
// goes on instead of waiting for ever.
class NoConverterShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (IsConvertBatch(file)) return ShellStart{2, nullptr};
    return real.Execute(owner, verb, file, parameters, folder, show);
  }
  DesktopShell real;
};

// A started program that runs for as long as `running` says.
struct HeldProgram : StartedProgram {
  explicit HeldProgram(const bool& flag) : running(flag) {}
  int ExitStatus() override { return running ? kProcessStillRunning : 0; }
  bool WaitForExit(int) override { return !running; }
  const bool& running;
};

// The splitter, held back: its pages are written into a folder of the test's own at once,
// then handed into the run's folder one per pass of the event loop, page 2 never; the
// splitter counts as running, its marker in place, until the last page is handed over.
class SlowSplitterShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (FileNamePart(file) != "tiffsplit.bat") {
      if (IsConvertBatch(file)) convertsWhileSplitting << splitting;
      return real.Execute(owner, verb, file, parameters, folder, show);
    }
    const QString deleteLine = QString::fromLocal8Bit(ReadAll(file)).split("\r\n").value(1);
    marker = deleteLine.section(u'"', 1, 1);
    ShellStart split = real.Execute(owner, verb, file, parameters, stage.path(), show);
    while (split.program && !split.program->WaitForExit(100)) {
    }
    WriteTextFile("Pelloran", marker);  // as if the batch had not reached its DEL line
    pages = stage.entries();
    into = folder;
    splitting = true;
    return ShellStart{42, std::make_unique<HeldProgram>(splitting)};
  }

  // One page into the run's folder; the end of the split after the last.
  void HandOverOne() {
    if (!splitting) return;
    if (pages.isEmpty()) {
      QFile::remove(marker);
      splitting = false;
      return;
    }
    const QString page = pages.takeFirst();
    if (page == "quillmereaab.tif")
      QFile::remove(stage.file(page));
    else
      QFile::rename(stage.file(page), into + "/" + page);
  }

  DesktopShell real;
  TempDir stage;
  QStringList pages;
  QString marker, into;
  bool splitting = false;
  QList<bool> convertsWhileSplitting;
};

// Pages are converted as the splitter names them, while it writes the next ones; a page it
// has not named yet is waited for, and counts as missing only once the splitter has ended.
TEST_F(ConversionRunTest, PagesAreConvertedWhileTheSplitterWritesTheNextOnes) {
  rows.rows << Source("doc.tif", 4);
  SlowSplitterShell slow;
  pump.onEvents = [&](int) { slow.HandOverOne(); };
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, slow);
  run.SetPagesAtOnce(3);
  run.Run();
  EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_3.jpg", "doc_4.jpg"}));
  EXPECT_TRUE(IsPage(out.file("doc_1.jpg"), 0));
  EXPECT_TRUE(IsPage(out.file("doc_3.jpg"), 2));
  EXPECT_TRUE(IsPage(out.file("doc_4.jpg"), 3));
  EXPECT_EQ(boxes.Texts(), (QStringList{ErrorReportText("Page 2 of doc.tif could not be converted.",
                                                        location::kStartConverting, 196),
                                        "Done."}));
  ASSERT_EQ(slow.convertsWhileSplitting.size(), 3);
  EXPECT_TRUE(slow.convertsWhileSplitting.first()) << "page 1 waited for the whole split";
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(" ").toStdString();
}

// The first source's page, held back until the next source's page has started (or a minute
// has passed, so that a run that never starts it still ends).
class HeldFirstPageShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (IsConvertBatch(file)) {
      const QString line = QString::fromLocal8Bit(ReadAll(file)).split("\r\n").value(0);
      if (line.contains("quillmereaaa.tif") && !line.contains("/vexamoor_lane2/") && !used) {
        used = held = true;
        heldBatch = {owner, verb, file, parameters, folder, show};
        giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        return ShellStart{42, std::make_unique<HeldProgram>(held)};
      }
      if (held) nextStartedWhileHeld = true;
    }
    return real.Execute(owner, verb, file, parameters, folder, show);
  }

  void EventPass() {
    if (!held || (!nextStartedWhileHeld && std::chrono::steady_clock::now() < giveUp)) return;
    // The batch is written anew for every page, so the held page's text is put back.
    ShellStart run = real.Execute(heldBatch.owner, heldBatch.verb, heldBatch.file,
                                  heldBatch.parameters, heldBatch.folder, heldBatch.show);
    while (run.program && !run.program->WaitForExit(100)) {
    }
    held = false;
  }

  DesktopShell real;
  testing::ShellCall heldBatch;
  bool used = false, held = false, nextStartedWhileHeld = false;
  std::chrono::steady_clock::time_point giveUp;
};

// Two one-page sources: the second is split and its page started while the first one's
// page still converts; each lands under its own name.
TEST_F(ConversionRunTest, TheNextSourcesPageStartsWhileThisOnesLastPageConverts) {
  rows.rows << Source("b.tif", 1) << Source("c.tif", 2);
  HeldFirstPageShell heldShell;
  pump.onEvents = [&](int) { heldShell.EventPass(); };
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, heldShell);
  run.SetPagesAtOnce(3);
  run.Run();
  EXPECT_TRUE(heldShell.nextStartedWhileHeld);
  EXPECT_EQ(out.entries(), (QStringList{"b_1.jpg", "c_1.jpg", "c_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("b_1.jpg"), 0));
  EXPECT_TRUE(IsPage(out.file("c_1.jpg"), 0));
  EXPECT_TRUE(IsPage(out.file("c_2.jpg"), 1));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(" ").toStdString();
}

TEST_F(ConversionRunTest, ABatchThatCannotStartIsReportedOnceAndTheRunEnds) {
  rows.rows << Source("scan.tif", 1);
  NoConverterShell noConverter;
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, noConverter);
  run.Run();
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 4) << texts.join("|").toStdString();
  EXPECT_TRUE(texts[0].startsWith("File not found: " + temp.path() + "/pelloran-run-") &&
              texts[0].contains("/nconvert.bat\r\n") && texts[0].contains("at line 190\r\r"))
      << texts[0].toStdString();
  EXPECT_TRUE(texts[1].contains("at line 220\r\r"));
  EXPECT_TRUE(texts[2].startsWith("Page 1 of scan.tif could not be converted.\r\n"));
  EXPECT_EQ(texts[3], "Done.");
  EXPECT_TRUE(out.entries().isEmpty());
}

// The real shell, except for the splitter of a source split ahead (in the second lane):
// its first start fails, or its batch runs without the line that deletes its marker.
class AheadSplitShell : public ShellService {
 public:
  enum class Fault { kStartFails, kMarkerLeft };
  explicit AheadSplitShell(Fault fault) : fault_(fault) {}
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (FileNamePart(file) == "tiffsplit.bat" && folder.endsWith("vexamoor_lane2") && !done_) {
      done_ = true;
      if (fault_ == Fault::kStartFails) return ShellStart{2, nullptr};
      WriteTextFile(QString::fromLocal8Bit(ReadAll(file)).split("\r\n").value(0), file);
    }
    return real.Execute(owner, verb, file, parameters, folder, show);
  }
  bool done() const { return done_; }

 private:
  Fault fault_;
  bool done_ = false;
  DesktopShell real;
};

// A splitter started ahead of its source's turn that fails before it runs is started
// again at the turn, and every page comes; one that ends and leaves its marker is waited
// for at the turn and reported there, once, and its pages still come.
TEST_F(ConversionRunTest, ASplitterAheadThatFailsIsLeftToItsSourcesTurn) {
  rows.rows << Source("a.tif", 2) << Source("b.tif", 3);
  for (auto fault : {AheadSplitShell::Fault::kStartFails, AheadSplitShell::Fault::kMarkerLeft}) {
    SCOPED_TRACE(static_cast<int>(fault));
    for (const QString& name : out.entries()) QFile::remove(out.file(name));
    boxes.shown.clear();
    AheadSplitShell faulty(fault);
    ConversionRun run(
        rows, [&] { return out.path(); }, display, boxes, pump, faulty);
    run.SetPagesAtOnce(3);
    run.Run();
    ASSERT_TRUE(faulty.done()) << "b.tif was not split ahead";
    EXPECT_EQ(out.entries(), (QStringList{"a_1.jpg", "a_2.jpg", "b_1.jpg", "b_2.jpg", "b_3.jpg"}));
    EXPECT_TRUE(IsPage(out.file("b_3.jpg"), 2));
    QStringList expected{"Done."};
    if (fault == AheadSplitShell::Fault::kMarkerLeft)
      expected.prepend(ErrorReportText("The conversion tool ended without finishing its work.",
                                       location::kStartConverting, 164));
    EXPECT_EQ(boxes.Texts(), expected);
    EXPECT_EQ(run.pagesDelivered(), 5);
    EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(" ").toStdString();
  }
}

// A first page the converter refuses with a reason, whose fallback gives nothing either:
// the report gives the page's own reason.
TEST_F(ConversionRunTest, AFirstPageRefusedKeepsItsReasonWhenTheFallbackFailsToo) {
  QString wide = in.file("wide.tif");
  ASSERT_TRUE(testing::WriteTestTiffPages(wide, {{70000, 1}, {64, 48}}));
  rows.rows << wide;
  shell.failOn << kSourceCopyName;  // the fallback's converter writes nothing
  RunAll(out.path());
  EXPECT_EQ(out.entries(), QStringList{"wide_2.jpg"});
  EXPECT_EQ(boxes.Texts(),
            (QStringList{ErrorReportText("Page 1 of wide.tif could not be converted: image is "
                                         "70000x1 pixels, larger than JPEG allows (65500).",
                                         location::kStartConverting, 196),
                         "Done."}));
}

TEST_F(ConversionRunTest, ARunIsNeverStartedInsideAnother) {
  rows.rows << Source("scan.tif", 1);
  int nestedStarts = 0, nestedRefusals = 0;
  FakeBoxes nestedBoxes;
  pump.onEvents = [&](int) {
    ConversionRun nested(
        rows, [&] { return out.path(); }, display, nestedBoxes, pump, shell);
    EXPECT_TRUE(rows.InUseByRun());
    (nested.Run() ? nestedStarts : nestedRefusals)++;
  };
  RunAll(out.path() + "/");
  EXPECT_EQ(nestedStarts, 0);
  EXPECT_GT(nestedRefusals, 0);
  EXPECT_TRUE(nestedBoxes.shown.empty());
  EXPECT_FALSE(rows.InUseByRun());
  EXPECT_EQ(out.entries(), QStringList{"scan_1.jpg"});
}

#ifndef _WIN32
// A run whose first tool cannot be written reports that one step and ends there, keeping
// nothing. Here no file may grow beyond 1 MiB (a child process of its own), so the
// converter's write at step 104 fails.
TEST_F(ConversionRunTest, AToolFileThatCannotBeWrittenIsReportedAloneAndNothingStays) {
  rows.rows << Source("scan.tif", 1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RunAll(out.path() + "/");
    const QStringList texts = boxes.Texts();
    int code = 0;
    if (texts.size() != 1 || !texts[0].contains("nconvert.exe") ||
        !texts[0].contains("at line 104\r\r"))
      code |= 1;
    if (!temp.entries().isEmpty()) code |= 2;
    if (!out.entries().isEmpty()) code |= 4;
    ::_exit(code);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "not one report of step 104 alone";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "something stayed in the temporary folder";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "something was delivered";
}
#endif

TEST(SourceBaseNames, LoseOnlyTheLastExtension) {
  EXPECT_EQ(SourceBaseName("scan.tif"), "scan");
  EXPECT_EQ(SourceBaseName("a.b.tif"), "a.b");
  EXPECT_EQ(SourceBaseName("README"), "README");
  EXPECT_EQ(SourceBaseName(".tif"), ".tif");
  EXPECT_EQ(SourceBaseName("name."), "name");
}

TEST(ErrorReports, TextIsExactByteForByte) {
  EXPECT_EQ(ErrorReportText("File not found", location::kBrowseOutputFolder, 104),
            "File not found\r\nin Vexamoor11/7/2013.Form1.PushButton6_Click at line 104\r\r"
            "Please email screenshot of this message to support@quillmere.example");
  FakeBoxes boxes;
  ErrorTrap trap(boxes, location::kClearList);
  EXPECT_TRUE(trap.Step(100, [] {}));
  EXPECT_FALSE(trap.Step(102, [] { throw std::runtime_error("Disk full"); }));
  EXPECT_FALSE(trap.Step(104, [] { throw 42; }));
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, ErrorReportText("Disk full", location::kClearList, 102));
  EXPECT_EQ(boxes.shown[0].title, "Application Error");
  EXPECT_EQ(boxes.shown[0].style, 48);
  EXPECT_EQ(trap.reports(), 2);
}

}  // namespace
}  // namespace pelloran
