// The --report file: records as JSON lines, what a killed worker leaves, and what
// --resume makes of it.
#include "driver/run_report.h"
#include "os/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

SourceRecord Record(const QString& source, int pages, QList<SourceRecord::Output> delivered,
                    QList<SourceRecord::Failure> failures = {}) {
  SourceRecord r;
  r.source = source;
  r.pages = pages;
  r.delivered = std::move(delivered);
  r.failures = std::move(failures);
  r.seconds = 0.25;
  return r;
}

TEST(RunReport, RecordsAreOneJsonLineEachAndReadBack) {
  const SourceRecord in = Record("/in/a \"quoted\"\nname.tif", 2, {{"/out/a_1.jpg", 10}},
                                 {{196, "Page 2 of a.tif could not be converted."}});
  const QByteArray line = RecordLine(in);
  EXPECT_TRUE(line.endsWith('\n'));
  EXPECT_EQ(line.count('\n'), 1) << "a line break in a name is escaped";
  EXPECT_TRUE(line.contains("\"complete\":false"));
  SourceRecord out;
  ASSERT_TRUE(ParseRecordLine(line, out));
  EXPECT_EQ(out.source, in.source);
  EXPECT_EQ(out.pages, 2);
  ASSERT_EQ(out.delivered.size(), 1);
  EXPECT_EQ(out.delivered[0].file, "/out/a_1.jpg");
  EXPECT_EQ(out.delivered[0].size, 10);
  ASSERT_EQ(out.failures.size(), 1);
  EXPECT_EQ(out.failures[0].step, 196);
  EXPECT_FALSE(out.Complete());
  EXPECT_TRUE(Record("/a", 1, {{"/o", 1}}).Complete());
  EXPECT_FALSE(Record("/a", 0, {}).Complete()) << "a source that gave no page";
  EXPECT_FALSE(Record("/a", 2, {{"/o", 1}}).Complete());
  // Every cut-off prefix of a line is rejected, not read as a record.
  for (qsizetype n = 0; n < line.size(); ++n) EXPECT_FALSE(ParseRecordLine(line.left(n), out)) << n;
  EXPECT_FALSE(ParseRecordLine("{\"source\":\"/a\"}\n", out));
  EXPECT_FALSE(ParseRecordLine("[1,2]\n", out));
}

TEST(RunReport, WriterAppendsAndSetsACutOffLineApart) {
  TempDir dir;
  const QString path = dir.file("r.jsonl");
  const QByteArray whole = RecordLine(Record("/a.tif", 1, {{"/o/a_1.jpg", 5}}));
  // A killed worker's file: one whole record and a cut-off one.
  dir.write("r.jsonl", whole + whole.left(20));
  {
    ReportWriter writer(path);
    writer.Write(Record("/b.tif", 1, {{"/o/b_1.jpg", 6}}));
    // Flushed per record: the file holds it while the writer is still open.
    EXPECT_TRUE(ReadAll(path).endsWith("\"source\":\"/b.tif\"}\n"));
  }
  const QList<QByteArray> lines = ReadAll(path).split('\n');
  ASSERT_EQ(lines.size(), 4);  // whole, cut-off, new, and "" after the last break
  SourceRecord r;
  EXPECT_TRUE(ParseRecordLine(lines[0] + '\n', r));
  EXPECT_FALSE(ParseRecordLine(lines[1] + '\n', r));
  EXPECT_TRUE(ParseRecordLine(lines[2] + '\n', r));
  EXPECT_EQ(r.source, "/b.tif");
  EXPECT_THROW(ReportWriter(dir.file("no/such/folder/r.jsonl")), Failure);
}

TEST(RunReport, ResumeTrustsOnlyWholeDeliveriesThatAreStillThere) {
  TempDir dir;
  const QString a1 = dir.write("a_1.jpg", "aaaa"), b1 = dir.write("b_1.jpg", "bb"),
                c1 = dir.write("c_1.jpg", "c"), d1 = dir.write("d_1.jpg", "dddd");
  QByteArray report;
  report += RecordLine(Record("/a.tif", 1, {{a1, 4}}));  // still there
  report += RecordLine(Record("/b.tif", 1, {{b1, 5}}));  // size changed
  report += RecordLine(Record("/c.tif", 2, {{c1, 1}}));  // a page missing
  report += RecordLine(Record("/d.tif", 1, {{d1, 4}}));  // then failed again
  report += RecordLine(Record("/d.tif", 1, {}, {{148, "File not found: /d.tif"}}));
  report += RecordLine(Record("/e.tif", 1, {{dir.file("gone_1.jpg"), 3}}));  // removed
  report += RecordLine(Record("/f.tif", 1, {}, {{196, "x"}}));
  report += RecordLine(Record("/f.tif", 1, {{a1, 4}}));           // done on a retry
  report += RecordLine(Record("/g.tif", 1, {{a1, 4}})).left(30);  // cut off
  dir.write("r.jsonl", report);
  DeliveredSources done;
  done.Load(dir.file("r.jsonl"));
  EXPECT_TRUE(done.StillDelivered("/a.tif"));
  EXPECT_FALSE(done.StillDelivered("/b.tif"));
  EXPECT_FALSE(done.StillDelivered("/c.tif"));
  EXPECT_FALSE(done.StillDelivered("/d.tif"));
  EXPECT_FALSE(done.StillDelivered("/e.tif"));
  EXPECT_TRUE(done.StillDelivered("/f.tif"));
  EXPECT_FALSE(done.StillDelivered("/g.tif"));
  EXPECT_FALSE(done.StillDelivered("/h.tif"));
  EXPECT_THROW(done.Load(dir.file("missing.jsonl")), Failure);
}

}  // namespace
}  // namespace pelloran
