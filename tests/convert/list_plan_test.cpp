// The whole list's plan: every source named as one run over the whole list names it, in
// constant time a source, and every file of the list known whatever path leads to it.
#include "convert/list_plan.h"
#include "os/fs.h"
#include "os/native_path.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

TEST(ListPlan, WholeListNamedAsOneRunWouldAndTheSamePathKeepsItsName) {
  ListPlan namer("/out", QString());
  QString why;
  EXPECT_EQ(namer.Add("/a/scan.tif", &why), "/out/scan");
  EXPECT_EQ(namer.Add("/b/scan.tiff", &why), "/out/scan (2)");
  EXPECT_EQ(namer.Add("/a/./scan.tif", &why), "/out/scan") << "the same file, the same names";
  EXPECT_EQ(namer.Add("/c/scan (2).tif", &why), "/out/scan (2) (2)")
      << "a name given out is not given again";
  EXPECT_EQ(namer.Add("/c/other.tif", &why), "/out/other");
#ifndef _WIN32
  EXPECT_EQ(namer.Add("/c/SCAN.tif", &why), "/out/SCAN") << "names differ by case here";
#endif
  EXPECT_TRUE(why.isEmpty());
}

#ifndef _WIN32
TEST(ListPlan, OneFileByAnotherPathKeepsItsNames) {
  testing::TempDir dir;
  QFile(dir.file("a.tif")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QDir().mkpath(dir.file("sub")));
  ASSERT_TRUE(QFile::link(dir.file("a.tif"), dir.file("sub/a.tif")));
  ListPlan namer("/out", QString());
  QString why;
  EXPECT_EQ(namer.Add(dir.file("a.tif"), &why), "/out/a");
  EXPECT_EQ(namer.Add(dir.file("sub/a.tif"), &why), "/out/a") << "a link to the same file";
  ASSERT_TRUE(QDir().mkpath(dir.file("other")));
  QFile(dir.file("other/a.tif")).open(QIODevice::WriteOnly);
  EXPECT_EQ(namer.Add(dir.file("other/a.tif"), &why), "/out/a (2)") << "another file";
}
#endif

TEST(ListPlan, TreeMirroredBelowTheRootAndNothingOutsideIt) {
  ListPlan namer("/out", "/data/./archive/");
  QString why;
  EXPECT_EQ(namer.Add("/data/archive/a/b/scan.tif", &why), "/out/a/b/scan");
  EXPECT_EQ(namer.Add("/data/archive/c/scan.tif", &why), "/out/c/scan");
  EXPECT_EQ(namer.Add("/data/archive/scan.tif", &why), "/out/scan");
  EXPECT_EQ(namer.Add("/data/archive/c/scan.tiff", &why), "/out/c/scan (2)");
  EXPECT_TRUE(why.isEmpty());
  for (const char* outside : {"/data/other/scan.tif", "/data/archive/../x.tif",
                              "/data/archive/a/../../../etc/x.tif", "/data/archive2/x.tif"}) {
    why.clear();
    EXPECT_EQ(namer.Add(outside, &why), QString()) << outside;
    EXPECT_TRUE(why.contains("is not inside the folder")) << outside;
  }
}

TEST(ListPlan, NamesDoNotDependOnTheShard) {
  // Each worker names the whole list and keeps only its part: every name is the one
  // that a single run gives, so the parts of all workers never share an output.
  QStringList list;
  for (int i = 0; i < 40; ++i)
    list << QStringLiteral("/d%1/%2.tif").arg(i % 7).arg(i % 5 ? "scan" : "page");
  ListPlan whole("/out", QString());
  QStringList single;
  for (const QString& s : list) single << whole.Add(s, nullptr);
  for (qint64 n : {1, 2, 3, 7, 40, 41}) {
    QStringList seen(list.size());
    for (qint64 k = 0; k < n; ++k) {
      ListPlan namer("/out", QString());
      for (qsizetype p = 0; p < list.size(); ++p) {
        const QString name = namer.Add(list[p], nullptr);
        if (p % n != k) continue;
        EXPECT_TRUE(seen[p].isEmpty()) << "position " << p << " in two shards of " << n;
        seen[p] = name;
      }
    }
    EXPECT_EQ(seen, single) << n << " shards";
  }
}

// The names as the plain rule gives them, trying " (2)", " (3)", ... from 2 for every
// source: what the plan must give, however it gets there.
class ReferenceNames {
 public:
  QString Add(const QString& source, const QString& owner) {
    const QString name = source.section(u'/', -1);
    const QString base = name.left(name.lastIndexOf(u'.'));
    for (int n = 1;; ++n) {
      const QString candidate = n == 1 ? base : base + QStringLiteral(" (%1)").arg(n);
      const auto found = owners_.constFind(candidate);
      if (found == owners_.constEnd()) {
        owners_.insert(candidate, owner);
        return "/out/" + candidate;
      }
      if (*found == owner) return "/out/" + candidate;
    }
  }

 private:
  QHash<QString, QString> owners_;
};

TEST(ListPlan, ManySourcesSharingABaseNameAreNamedAsTheRuleSays) {
  // Equal base names, sources named like a numbered name ("scan (3).tif"), sources listed
  // again: every name the same as trying every number from 2 would give.
  ListPlan plan("/out", QString());
  ReferenceNames reference;
  quint32 state = 12345;
  auto random = [&](quint32 below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int i = 0; i < 3000; ++i) {
    QString source;
    switch (random(4)) {
      case 0:
        source = QStringLiteral("/d%1/scan (%2).tif").arg(random(50)).arg(random(40) + 1);
        break;
      case 1:
        source = QStringLiteral("/d%1/scan (%2) (2).tif").arg(random(5)).arg(random(6) + 2);
        break;
      default:
        source = QStringLiteral("/d%1/scan.tif").arg(random(400));
        break;
    }
    ASSERT_EQ(plan.Add(source), reference.Add(source, source)) << i << " " << source.toStdString();
  }
  EXPECT_EQ(plan.count(), 3000);
}

#ifndef _WIN32
TEST(ListPlan, TheListsFilesAreKnownByAnyPathAndNoOthers) {
  testing::TempDir dir;
  dir.write("a/scan.tif", "a");
  dir.write("a/scan_1.jpg", "the user's picture, listed");
  dir.write("b/scan.tif", "b");
  dir.write("b/unlisted.jpg", "not listed");
  ASSERT_TRUE(QFile::link(dir.file("a/scan_1.jpg"), dir.file("b/alias.jpg")));
  dir.mkdir("c");
  ASSERT_EQ(::link(QFile::encodeName(dir.file("a/scan.tif")).constData(),
                   QFile::encodeName(dir.file("c/scan.tif")).constData()),
            0);
  ListPlan plan("/out", QString());
  EXPECT_EQ(plan.Add(dir.file("a/scan.tif")), "/out/scan");
  EXPECT_EQ(plan.Add(dir.file("a/scan_1.jpg")), "/out/scan_1");
  EXPECT_EQ(plan.Add(dir.file("c/scan.tif")), "/out/scan") << "a second name of the same file";
  EXPECT_EQ(plan.Add(dir.file("b/scan.tif")), "/out/scan (2)");
  EXPECT_EQ(plan.Add(dir.file("missing/scan.tif")), "/out/scan (3)");
  EXPECT_EQ(plan.Add(dir.file("missing/./scan.tif")), "/out/scan (3)") << "the same path";
  EXPECT_TRUE(plan.IsListed(StampOf(dir.file("b/alias.jpg"))));
  EXPECT_TRUE(plan.IsListed(StampOf(dir.file("a/scan_1.jpg"))));
  EXPECT_FALSE(plan.IsListed(StampOf(dir.file("b/unlisted.jpg"))));
  EXPECT_FALSE(plan.IsListed(StampOf(dir.file("missing/scan.tif"))));
}

// Relative names, as `find .` writes them, whose bytes are no valid UTF-8: two files that
// differ only in such bytes are two sources with two names, recorded byte for byte.
TEST(ListPlan, RelativeNamesKeepEveryByte) {
  testing::TempDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  for (const char* name : {"/r\xe9sum\xe9.tif", "/r\xe8sum\xe8.tif"}) {
    const int fd = ::open((folder + name).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(folder.constData()), 0);
  ListPlan plan("/out", QString());
  const QString first = os::FromNativePath("./r\xe9sum\xe9.tif");
  const QString second = os::FromNativePath("r\xe8sum\xe8.tif");
  const QString firstName = plan.Add(first), secondName = plan.Add(second);
  const QString recorded = RecordedSourcePath(first);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(os::ToNativePath(firstName), QByteArray("/out/r\xe9sum\xe9"));
  EXPECT_EQ(os::ToNativePath(secondName), QByteArray("/out/r\xe8sum\xe8"));
  EXPECT_EQ(os::ToNativePath(recorded), folder + "/r\xe9sum\xe9.tif");
  EXPECT_TRUE(plan.IsListed(StampOf(os::FromNativePath(folder + "/r\xe8sum\xe8.tif"))));
}
#endif

}  // namespace
}  // namespace pelloran
