// The conversion run with the real tools: deployment, splitting, converting, naming,
// progress, clean-up and the error report.
#include "convert/conversion_run.h"
#include "app/error_report.h"
#include "convert/batch.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/shell.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "support/tiff_maker.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace pelloran {
namespace {

using testing::CountingPump;
using testing::PageColour;
using testing::ReadAll;
using testing::ReadJpegSummary;
using testing::RecordingMessageBoxes;
using testing::TempDir;
using testing::WriteTestTiff;

class Rows : public SourceRows {
 public:
  int Count() const override { return static_cast<int>(rows.size()); }
  QString Text(int index) const override { return rows.at(index - 1); }
  QStringList rows;
};

class RecordingDisplay : public RunDisplay {
 public:
  void SetPointer(int value) override { pointers.push_back(value); }
  void SetProgress(int value) override { progress.push_back(value); }
  std::vector<int> pointers, progress;
};

// The real shell, except that the converter "fails" on inputs whose path holds one
// of the given texts: their batch keeps only its marker line.
class FailingConverterShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (file.endsWith(kConvertBatchName)) {
      QString text = QString::fromLocal8Bit(ReadAll(file));
      QStringList lines = text.split("\r\n");
      for (const QString& failing : failOn) {
        if (lines.value(0).contains(failing)) WriteTextFile(lines.value(1), file);
      }
    }
    return real.Execute(owner, verb, file, parameters, folder, show);
  }
  QStringList failOn;
  DesktopShell real;
};

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TEMP");
    if (old) oldTemp_ = old, hadTemp_ = true;
    setenv("TEMP", QFile::encodeName(temp.path()).constData(), 1);
  }
  void TearDown() override {
    if (hadTemp_)
      setenv("TEMP", oldTemp_.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  QString Source(const QString& name, int pages) {
    QString path = in.file(name);
    EXPECT_TRUE(WriteTestTiff(path, pages));
    return path;
  }
  bool RunAll(const QString& outputText) {
    ConversionRun run(
        rows, [&] { return outputText; }, display, boxes, pump, shell);
    bool ran = run.Run();
    delivered = run.pagesDelivered();
    return ran;
  }
  // The colour of an output JPEG matches page p of the test pictures.
  ::testing::AssertionResult IsPage(const QString& jpeg, int page) {
    int w = 0, h = 0;
    double rgb[3];
    if (!ReadJpegSummary(jpeg, w, h, rgb))
      return ::testing::AssertionFailure() << jpeg << " unreadable";
    int expected[3];
    PageColour(page, expected);
    for (int c = 0; c < 3; ++c)
      if (std::abs(rgb[c] - expected[c]) > 6)
        return ::testing::AssertionFailure() << jpeg << " channel " << c << " is " << rgb[c]
                                             << ", page " << page << " has " << expected[c];
    return ::testing::AssertionSuccess();
  }

  TempDir temp, in, out;
  Rows rows;
  RecordingDisplay display;
  RecordingMessageBoxes boxes;
  CountingPump pump;
  FailingConverterShell shell;
  int delivered = 0;

 private:
  std::string oldTemp_;
  bool hadTemp_ = false;
};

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

TEST_F(ConversionRunTest, APageWithoutAnyJpegLeavesItsNumberToTheNext) {
  rows.rows << Source("doc.tif", 3);
  // Page 2 gives no JPEG, and neither does the fallback over the whole source.
  shell.failOn << "quillmereaab.tif"
               << "/doc.tif\"";
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("doc_1.jpg"), 0));
  EXPECT_TRUE(IsPage(out.file("doc_2.jpg"), 2));
  EXPECT_EQ(boxes.Texts(), QStringList{"Done."});
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, APageWithoutItsOwnJpegTakesTheFallback) {
  rows.rows << Source("doc.tif", 2);
  shell.failOn << "quillmereaab.tif";
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), (QStringList{"doc_1.jpg", "doc_2.jpg"}));
  EXPECT_TRUE(IsPage(out.file("doc_2.jpg"), 0)) << "the fallback converts the first page";
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, LeftoverPagesGoBeforeTheSplit) {
  temp.write("quillmerezzz.tif", "left over by an interrupted run");
  temp.write("QUILLMEREzzy.TIF", "and another");
  rows.rows << Source("scan.tif", 2);
  RunAll(out.path() + "/");
  EXPECT_EQ(out.entries(), (QStringList{"scan_1.jpg", "scan_2.jpg"}));
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, MissingSourceIsReportedAtStep148AndTheRunGoesOn) {
  rows.rows << in.file("gone.tif") << Source("next.tif", 1);
  RunAll(out.path() + "/");
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text,
            "File not found\r\nin Vexamoor11/7/2013.Form1.PushButton2_Click at line 148\r\r"
            "Please email screenshot of this message to support@quillmere.example");
  EXPECT_EQ(boxes.shown[0].title, "Application Error");
  EXPECT_EQ(boxes.shown[0].style, 48);
  EXPECT_EQ(boxes.shown[1].text, "Done.");
  EXPECT_EQ(out.entries(), QStringList{"next_1.jpg"});
  EXPECT_TRUE(temp.entries().isEmpty());
}

TEST_F(ConversionRunTest, UnwritableOutputFolderIsReportedAt198ForEachPage) {
  rows.rows << Source("scan.tif", 2) << Source("more.tif", 1);
  RunAll(out.file("does/not/exist"));
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(texts[i].contains("at line 198\r\r")) << texts[i].toStdString();
  EXPECT_EQ(texts.last(), "Done.");
  EXPECT_TRUE(temp.entries().isEmpty());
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

TEST_F(ConversionRunTest, AJpegOfTheUsersInTheTemporaryFolderIsNotReplaced) {
  temp.write("doc.jpg", "the user's own picture");
  rows.rows << Source("doc.tif", 2);
  shell.failOn << "quillmereaab.tif";
  RunAll(out.path() + "/");
  EXPECT_EQ(ReadAll(temp.file("doc.jpg")), "the user's own picture");
  EXPECT_EQ(out.entries(), QStringList{"doc_1.jpg"});
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(boxes.shown[0].text.contains("at line 204"));
}

TEST_F(ConversionRunTest, AnUnsafeNameIsRefusedAndNoToolRunsOnIt) {
  QString odd = Source("say \"cheese\".tif", 1);
  rows.rows << odd << Source("fine.tif", 1);
  RunAll(out.path() + "/");
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[0].contains("at line 160\r\r"));
  EXPECT_EQ(texts[1], "Done.");
  EXPECT_EQ(out.entries(), QStringList{"fine_1.jpg"});
  EXPECT_TRUE(temp.entries().isEmpty());
}

// A batch that never starts leaves its marker behind: reported once, and the run
// goes on instead of waiting for ever.
class NoConverterShell : public ShellService {
 public:
  ShellStart Execute(quintptr owner, const QString& verb, const QString& file,
                     const QString& parameters, const QString& folder, int show) override {
    if (file.endsWith(kConvertBatchName)) return ShellStart{2, nullptr};
    return real.Execute(owner, verb, file, parameters, folder, show);
  }
  DesktopShell real;
};

TEST_F(ConversionRunTest, ABatchThatCannotStartIsReportedOnceAndTheRunEnds) {
  rows.rows << Source("scan.tif", 1);
  NoConverterShell noConverter;
  ConversionRun run(
      rows, [&] { return out.path(); }, display, boxes, pump, noConverter);
  run.Run();
  QStringList texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 3) << texts.join("|").toStdString();
  EXPECT_TRUE(texts[0].startsWith("File not found\r\n") && texts[0].contains("at line 190\r\r"));
  EXPECT_TRUE(texts[1].contains("at line 220\r\r"));
  EXPECT_EQ(texts[2], "Done.");
  EXPECT_TRUE(out.entries().isEmpty());
}

TEST_F(ConversionRunTest, ARunIsNeverStartedInsideAnother) {
  rows.rows << Source("scan.tif", 1);
  int nestedStarts = 0, nestedRefusals = 0;
  RecordingMessageBoxes nestedBoxes;
  pump.onEvents = [&] {
    ConversionRun nested(
        rows, [&] { return out.path(); }, display, nestedBoxes, pump, shell);
    EXPECT_TRUE(ConversionRun::InProgress());
    (nested.Run() ? nestedStarts : nestedRefusals)++;
  };
  RunAll(out.path() + "/");
  EXPECT_EQ(nestedStarts, 0);
  EXPECT_GT(nestedRefusals, 0);
  EXPECT_TRUE(nestedBoxes.shown.empty());
  EXPECT_FALSE(ConversionRun::InProgress());
  EXPECT_EQ(out.entries(), QStringList{"scan_1.jpg"});
}

TEST(SourceBaseNames, LoseOnlyTheLastExtension) {
  EXPECT_EQ(SourceBaseName("scan.tif"), "scan");
  EXPECT_EQ(SourceBaseName("a.b.tif"), "a.b");
  EXPECT_EQ(SourceBaseName("README"), "README");
  EXPECT_EQ(SourceBaseName(".tif"), ".tif");
  EXPECT_EQ(SourceBaseName("name."), "name");
}

TEST(ErrorReports, TextIsExactByteForByte) {
  EXPECT_EQ(ErrorReportText("File not found", location::kPushButton6, 104),
            "File not found\r\nin Vexamoor11/7/2013.Form1.PushButton6_Click at line 104\r\r"
            "Please email screenshot of this message to support@quillmere.example");
  RecordingMessageBoxes boxes;
  ErrorTrap trap(boxes, location::kPushButton4);
  EXPECT_TRUE(trap.Step(100, [] {}));
  EXPECT_FALSE(trap.Step(102, [] { throw std::runtime_error("Disk full"); }));
  EXPECT_FALSE(trap.Step(104, [] { throw 42; }));
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, ErrorReportText("Disk full", location::kPushButton4, 102));
  EXPECT_EQ(boxes.shown[0].title, "Application Error");
  EXPECT_EQ(boxes.shown[0].style, 48);
  EXPECT_EQ(trap.reports(), 2);
}

}  // namespace
}  // namespace pelloran
