/*
 * Tests the batch text for the splitter and the converter: a tool part and an argument part are
 * joined with a line deleting the marker file, written with CRLF endings and compared byte for
 * byte. Markers hold one line and can be numbered per slot. WriteToolBatch refuses paths with
 * quotes or line breaks and leaves neither batch nor marker behind.
 */
#include "convert/batch.h"
#include "os/errors.h"
#include "os/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

TEST(ToolBatches, SplitBatchBytes) {
  TempDir dir;
  QString t = "/tmp/t";
  QString text = JoinBatch(SplitToolPart(t), SplitArgumentPart("/tmp/t/scan.tif"), t);
  WriteTextFile(text, dir.file("tiffsplit.bat"));
  EXPECT_EQ(ReadAll(dir.file("tiffsplit.bat")),
            "\"/tmp/t/tiffsplit.exe\" \"/tmp/t/scan.tif\" quillmere\r\n"
            "DEL \"/tmp/t/vexamoor_quillmere.tmp\"\r\n");
}

TEST(ToolBatches, ConvertBatchBytesWithBlanksAndPercentVerbatim) {
  TempDir dir;
  QString t = "/tmp/my temp";
  QString text = JoinBatch(ConvertToolPart(t), ConvertArgumentPart(t + "/quillmereaab.tif"), t);
  WriteTextFile(text, dir.file("nconvert.bat"));
  EXPECT_EQ(ReadAll(dir.file("nconvert.bat")),
            "\"/tmp/my temp/nconvert.exe\" -out jpeg \"/tmp/my temp/quillmereaab.tif\"\r\n"
            "DEL \"/tmp/my temp/vexamoor_quillmere.tmp\"\r\n");
  // A percent sign stays as written, not doubled.
  EXPECT_EQ(ConvertArgumentPart("/x/100%.tif"), " -out jpeg \"/x/100%.tif\"");
}

// Every marker holds the one line, the first and those made after a batch deleted one,
// in every slot; a batch deleting its marker leaves the others.
TEST(ToolBatches, MarkerFileHoldsOneLine) {
  TempDir dir;
  CreateMarker(dir.path());
  EXPECT_EQ(ReadAll(dir.file("vexamoor_quillmere.tmp")), "Pelloran\r\n");
  DeleteFile(dir.file("vexamoor_quillmere.tmp"));
  CreateMarker(dir.path());
  // Slot 2's marker gets a number, vexamoor_quillmere2.tmp, while slot 1's has none, as
  // ConvertBatchName(1) and (3) below also show.
  CreateMarker(dir.path(), MarkerName(2));
  EXPECT_EQ(ReadAll(dir.file("vexamoor_quillmere.tmp")), "Pelloran\r\n");
  EXPECT_EQ(ReadAll(dir.file("vexamoor_quillmere2.tmp")), "Pelloran\r\n");
  DeleteFile(dir.file("vexamoor_quillmere2.tmp"));
  EXPECT_TRUE(PlainFileExists(dir.file("vexamoor_quillmere.tmp")));
  EXPECT_EQ(MarkerDeleteLine("/t", MarkerName(2)), "DEL \"/t/vexamoor_quillmere2.tmp\"");
  EXPECT_EQ(ConvertBatchName(1), "nconvert.bat");
  EXPECT_EQ(ConvertBatchName(3), "nconvert3.bat");
}

TEST(ToolBatches, UnsafePathsAreRefusedAndNothingIsLeftToRun) {
  for (QString bad : {QString("/in/say \"cheese\".tif"), QString("/in/two\nlines.tif"),
                      QString("/in/cr\r.tif")}) {
    TempDir dir;
    QString batch = dir.file("nconvert.bat"), marker = dir.file("vexamoor_quillmere.tmp");
    // An older batch and a marker are put in place first, so the test can see that a refused write
    // removes both.
    WriteTextFile("an older batch", batch);
    CreateMarker(dir.path());
    EXPECT_FALSE(IsSafeBatchPath(bad));
    EXPECT_THROW(WriteToolBatch("text", batch, marker, {dir.path(), bad}), Failure);
    EXPECT_FALSE(FileExists(batch)) << "an older batch would run in its place";
    EXPECT_FALSE(FileExists(marker)) << "nobody would remove the marker";
  }
  TempDir dir;
  // Apostrophes, dollar signs, ampersands and percent signs pass, and the written text gets a CRLF
  // appended.
  WriteToolBatch("fine", dir.file("b.bat"), dir.file("m"), {"/in/it's $HOME & 50%.tif"});
  EXPECT_EQ(ReadAll(dir.file("b.bat")), "fine\r\n");
}

}  // namespace
}  // namespace pelloran
