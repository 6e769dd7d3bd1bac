// The driver's list: reading --files-from lists, naming a whole list the same way in
// every worker, the shard split, and the list kept in a file.
#include "driver/work_list.h"
#include "driver/command_line.h"
#include "os/errors.h"
#include "read_names.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::ReadAllNames;

TEST(ListReader, LinesAndNulEntriesInListOrder) {
  // Lines: a CR before the break goes, blank lines are passed over, the last line may
  // be unended; blanks and a NUL-free name keep every other character.
  EXPECT_EQ(ReadAllNames("b.tif\r\n\n a b.tif\n/x/c.tif", false),
            QStringList({"b.tif", " a b.tif", "/x/c.tif"}));
  EXPECT_EQ(ReadAllNames("", false), QStringList());
  // NUL: a name may hold a line break (and a CR at its end stays).
  EXPECT_EQ(ReadAllNames(QByteArray("one\ntwo.tif\0three.tif\r\0\0last", 29), true),
            QStringList({"one\ntwo.tif", "three.tif\r", "last"}));
  EXPECT_EQ(ReadAllNames(QByteArray("a\nb", 3), true), QStringList({"a\nb"}));
  // UTF-8 names come back as they were.
  EXPECT_EQ(ReadAllNames("Stra\xc3\x9f"
                         "e.tif\n",
                         false),
            QStringList({QStringLiteral("Straße.tif")}));
}

TEST(ListReader, EntriesAcrossReadChunksAndOverlongEntries) {
  // Names that straddle the reader's chunks arrive whole and in order.
  QByteArray list;
  QStringList expected;
  for (int i = 0; i < 3000; ++i) {
    const QString name = QStringLiteral("/archive/%1/").arg(i) + QString(i % 97, u'x') + ".tif";
    expected << name;
    list += name.toUtf8() + '\0';
  }
  QString error;
  EXPECT_EQ(ReadAllNames(list, true, &error), expected);
  EXPECT_TRUE(error.isEmpty());
  // An entry longer than any path ends the list with a message, not with memory gone.
  QByteArray huge = "first.tif\n" + QByteArray(kMaxListEntryBytes + 10, 'y') + "\nnext.tif\n";
  EXPECT_EQ(ReadAllNames(huge, false, &error), QStringList({"first.tif"}));
  EXPECT_TRUE(error.contains("entry 2")) << error.toStdString();
}

TEST(Shard, ParsedOnlyAsKOfN) {
  Shard shard;
  EXPECT_TRUE(ParseShard("0/1", shard));
  EXPECT_TRUE(ParseShard("3/4", shard));
  EXPECT_EQ(shard.index, 3);
  EXPECT_EQ(shard.count, 4);
  for (const char* bad :
       {"4/4", "1/0", "-1/4", "1/", "/4", "1/4/5", "a/b", "1 /4", "", "1/9999999999"})
    EXPECT_FALSE(ParseShard(bad, shard)) << bad;
}

TEST(WorkList, RowsComeBackInOrderForwardsAndBackwards) {
  WorkList list;
  for (int i = 1; i <= 500; ++i)
    list.Append(QStringLiteral("/in/%1\n.tif").arg(i), QStringLiteral("/out/%1").arg(i),
                i == 7 ? QStringLiteral("outside") : QString());
  ASSERT_EQ(list.Count(), 500);
  for (int i : {1, 2, 2, 3, 250, 499, 500, 4, 1, 256, 257, 258, 255, 300, 500, 257, 1})
    EXPECT_EQ(list.Item(i), QStringLiteral("/in/%1\n.tif").arg(i));
  EXPECT_EQ(list.OutputBase(250), "/out/250");
  try {
    list.OutputBase(7);
    ADD_FAILURE() << "a row without output name gave one";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), "outside");
  }
  EXPECT_THROW(list.Item(501), Failure);
  EXPECT_THROW(list.Item(0), Failure);
  list.Add("/in/added.tif");
  EXPECT_EQ(list.Item(501), "/in/added.tif");
  EXPECT_EQ(list.Item(500), "/in/500\n.tif");
  EXPECT_THROW(list.Remove(1), Failure);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(WorkList, AnUnusableTemporaryFolderIsNamed) {
  // A file where the folders should be: unusable even for the superuser.
  testing::TempDir tmp;
  const QString missing = tmp.write("not a folder");
  const QByteArray old = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(missing));
  testing::TempVariableGuard temp(missing);
  try {
    WorkList list;
    ADD_FAILURE() << "no refusal";
  } catch (const Failure& failure) {
    EXPECT_TRUE(failure.description().contains(missing)) << failure.description().toStdString();
  }
  qputenv("TMPDIR", old);
}

TEST(WorkList, KeepsNoNamedFileBehind) {
  testing::TempDir tmp;
  const QByteArray old = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  {
    WorkList list;
    list.Append("/a.tif", "/out/a", QString());
    EXPECT_EQ(list.Item(1), "/a.tif");
#ifndef _WIN32
    EXPECT_TRUE(tmp.entries().isEmpty()) << "the list's file has no name while in use";
#endif
  }
  EXPECT_TRUE(tmp.entries().isEmpty());
  qputenv("TMPDIR", old);
}

}  // namespace
}  // namespace pelloran
