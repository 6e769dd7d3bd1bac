#include "convert/toolset.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"
#include "support/temp_dir.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

TEST(ToolSet, ResourcesHoldExactlyTheToolFiles) {
  const char* sources[] = {PAGE2JPEG_FILE, TIFFSPLIT_FILE, RESOURCE_103_FILE, RESOURCE_104_FILE,
                           RESOURCE_105_FILE};
  for (size_t i = 0; i < kToolSet.size(); ++i) {
    QByteArray expected = ReadAll(QString::fromLocal8Bit(sources[i]));
    ASSERT_FALSE(expected.isEmpty()) << sources[i];
    EXPECT_EQ(LoadCustomResource(kToolSet[i].resourceId), expected) << kToolSet[i].fileName;
  }
  EXPECT_THROW(LoadCustomResource(106), Failure);
}

#ifdef _WIN32
// The names of a PE file's sections; a long name (a debugging section's, such as
// ".debug_info") is "/" and its place in the symbol strings.
QStringList SectionNames(const QByteArray& pe) {
  QStringList names;
  auto u32 = [&](qsizetype at) {
    return at + 4 <= pe.size() ? qFromLittleEndian<quint32>(pe.constData() + at) : 0u;
  };
  auto u16 = [&](qsizetype at) {
    return at + 2 <= pe.size() ? qFromLittleEndian<quint16>(pe.constData() + at) : quint16{0};
  };
  const qsizetype header = u32(0x3c);
  if (pe.mid(header, 4) != QByteArray("PE\0\0", 4)) return {QStringLiteral("(not PE)")};
  const int sections = u16(header + 6);
  const qsizetype table = header + 24 + u16(header + 20);
  for (int i = 0; i < sections; ++i) {
    const QByteArray name = pe.mid(table + 40 * i, 8);
    names << QString::fromLatin1(name.left(name.indexOf('\0') < 0 ? 8 : name.indexOf('\0')));
  }
  return names;
}

// Every file of the tool set is written on every run: none keeps debugging sections.
TEST(ToolSet, EveryToolFileIsStripped) {
  for (const ToolFile& tool : kToolSet) {
    const QStringList names = SectionNames(LoadCustomResource(tool.resourceId));
    EXPECT_TRUE(names.contains(".text")) << tool.fileName;
    for (const QString& name : names)
      EXPECT_FALSE(name.startsWith(u'/') || name.startsWith(".debug"))
          << tool.fileName << ": " << name.toStdString();
  }
}
#endif

#ifndef _WIN32
// Here both programs carry their libraries inside them, so 103 to 105 are only short
// notes under the libraries' names: no copy of a shared library that nothing would load.
TEST(ToolSet, TheLibraryNamesHoldNotesNotLibraries) {
  for (int id : {103, 104, 105}) {
    const QByteArray bytes = LoadCustomResource(id);
    EXPECT_FALSE(bytes.isEmpty()) << id;
    EXPECT_LT(bytes.size(), 1024) << id;
    EXPECT_FALSE(
        bytes.startsWith("\x7f"
                         "ELF"))
        << id;
    EXPECT_TRUE(bytes.contains("no program loads this file")) << id;
  }
}
#endif

// Installed tools (PELLORAN_TOOL_DIR): <prefix>/bin/program takes them from
// <prefix>/libexec/pelloran; anywhere else, as in the build tree, from beside itself.
TEST(ToolSet, InstalledToolsAreTakenFromThePrefixOrFromBesideTheProgram) {
  TempDir dir;
  const QString prefix = JoinPath(dir.path(), QStringLiteral("usr"));
  const QString bin = JoinPath(prefix, QStringLiteral("bin"));
  const QString tools = JoinPath(prefix, QStringLiteral("libexec/pelloran"));
  ASSERT_TRUE(QDir().mkpath(bin));
  // Not installed yet: the program's own folder.
  EXPECT_EQ(InstalledToolFolderFor(bin, QStringLiteral("libexec/pelloran")), bin);
  ASSERT_TRUE(QDir().mkpath(tools));
  EXPECT_EQ(InstalledToolFolderFor(bin, QStringLiteral("libexec/pelloran")), tools);
  // A build folder is not a "bin" folder, even with a libexec beside it.
  const QString build = JoinPath(dir.path(), QStringLiteral("build"));
  ASSERT_TRUE(QDir().mkpath(build));
  ASSERT_TRUE(QDir().mkpath(JoinPath(dir.path(), QStringLiteral("libexec/pelloran"))));
  EXPECT_EQ(InstalledToolFolderFor(build, QStringLiteral("libexec/pelloran")), build);
  EXPECT_EQ(InstalledToolName(101), QStringLiteral("page2jpeg"));
  EXPECT_EQ(InstalledToolName(102), QStringLiteral("pagesplit"));
  EXPECT_TRUE(InstalledToolName(103).isEmpty());
}

TEST(ToolSet, WrittenToolsAreByteIdenticalAndTheProgramsRun) {
  TempDir dir;
  for (const ToolFile& tool : kToolSet) {
    QString path = JoinPath(dir.path(), QString::fromLatin1(tool.fileName));
    WriteBytesToFile(QByteArray(4 << 20, 'o'), path);  // an older, longer file
    QByteArray bytes = LoadCustomResource(tool.resourceId);
    WriteToolFile(tool, bytes, path);
    EXPECT_EQ(ReadAll(path), bytes) << tool.fileName;
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, tool.executable) << tool.fileName;
  }
}

}  // namespace
}  // namespace pelloran
