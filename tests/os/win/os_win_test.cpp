// The Windows platform layer against the real system: paths and drive roots, listings
// with the hidden and system attributes, names beyond the ANSI code page, the
// registry settings store, and batch files started through the shell and run by the
// command interpreter.
#include "os/batch_text.h"
#include "os/errors.h"
#include "os/fs.h"
#include "os/paths.h"
#include "os/settings.h"
#include "os/shell.h"
#include "os/win/win32.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace pelloran {
namespace {

using testing::CountingPump;
using testing::ReadAll;
using testing::TempDir;

// The test folder as the program's own paths look: backslashes.
QString NativePath(const TempDir& dir, const QString& name = QString()) {
  QString folder = QDir::toNativeSeparators(dir.path());
  return name.isEmpty() ? folder : folder + u'\\' + name;
}

void SetAttributes(const QString& path, DWORD attrs) {
  ASSERT_TRUE(::SetFileAttributesW(win::Wide(path).c_str(), attrs)) << path;
}

TEST(WindowsPaths, BackslashesAndDriveRoots) {
  EXPECT_EQ(JoinPath("C:\\", "a.tif"), "C:\\a.tif");
  EXPECT_EQ(JoinPath("C:\\scans", "a.tif"), "C:\\scans\\a.tif");
  EXPECT_EQ(WithTrailingSeparator("C:\\"), "C:\\");
  EXPECT_EQ(WithTrailingSeparator("C:\\scans"), "C:\\scans\\");
  EXPECT_EQ(FileNamePart("C:\\in\\scan.tif"), "scan.tif");
  EXPECT_EQ(FolderPart("C:\\in\\scan.tif"), "C:\\in");
  EXPECT_EQ(FolderPart("C:\\scan.tif"), "C:\\");
  EXPECT_EQ(FolderPart("scan.tif"), "");
}

TEST(WindowsPaths, ProgramAndDesktopFolders) {
  QString program = ProgramFolder();
  EXPECT_FALSE(program.endsWith(u'\\') && program.size() > 3) << program;
  EXPECT_TRUE(PlainFileExists(program + "\\os_tests.exe")) << program;

  QString desktop = DesktopFolderPath();
  EXPECT_TRUE(desktop.endsWith(u'\\')) << desktop;
  EXPECT_FALSE(desktop.endsWith("\\\\")) << desktop;
  EXPECT_NE(desktop.indexOf(u':'), -1) << desktop;
  EXPECT_EQ(GetSpecialFolderPath(5), "");
}

TEST(WindowsPaths, TempIsUsedUnchangedAndNeverMeansARoot) {
  QByteArray old = qgetenv("TEMP");
  qputenv("TEMP", "C:\\some\\where\\");
  EXPECT_EQ(TempFolder(), "C:\\some\\where\\");
  qputenv("TEMP", "");
  QString fallback = TempFolder();
  qputenv("TEMP", old);
  EXPECT_GT(fallback.size(), 3) << fallback;
  EXPECT_FALSE(fallback.endsWith(u'\\')) << fallback;
  EXPECT_TRUE(GetFileAttributes(fallback) & kAttrDirectory) << fallback;
}

TEST(WindowsListings, HiddenAndSystemFilesAreListedFoldersNever) {
  TempDir dir;
  for (const char* name : {"b.tif", "A.TIF", "hidden.tif", "system.tif", "c.txt"})
    WriteBytesToFile("x", NativePath(dir, name));
  SetAttributes(NativePath(dir, "hidden.tif"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(NativePath(dir, "system.tif"), FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));

  for (const QString& folder : {NativePath(dir), NativePath(dir) + u'\\'}) {
    FileList files = ListFolderFiles(folder, "*.tif");
    ASSERT_EQ(files.UpperBound(), 4) << folder;
    EXPECT_EQ(files[1], "A.TIF");
    EXPECT_EQ(files[2], "b.tif");
    EXPECT_EQ(files[3], "hidden.tif");
    EXPECT_EQ(files[4], "system.tif");
  }
  EXPECT_EQ(ListFolderFiles(NativePath(dir), "*.png").UpperBound(), 0);
  EXPECT_EQ(ListFolderFiles(NativePath(dir, "missing"), "*.*").UpperBound(), 0);

  // Listings without attribute flags see neither hidden nor system entries.
  EXPECT_EQ(ListFolderEntries(NativePath(dir)),
            QStringList({"A.TIF", "b.tif", "c.txt", "folder.tif"}));
  EXPECT_EQ(ListPathWithFolders(NativePath(dir, "hidden.tif")), "");
  EXPECT_EQ(ListPathWithFolders(NativePath(dir, "folder.tif")), "folder.tif");
}

TEST(WindowsListings, ExistenceTestsAndAttributes) {
  TempDir dir;
  WriteBytesToFile("x", NativePath(dir, "plain.tif"));
  WriteBytesToFile("x", NativePath(dir, "hidden.tif"));
  WriteBytesToFile("x", NativePath(dir, "system.tif"));
  SetAttributes(NativePath(dir, "hidden.tif"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(NativePath(dir, "system.tif"), FILE_ATTRIBUTE_SYSTEM);

  EXPECT_TRUE(PlainFileExists(NativePath(dir, "plain.tif")));
  EXPECT_FALSE(PlainFileExists(NativePath(dir, "hidden.tif")));
  EXPECT_FALSE(PlainFileExists(NativePath(dir, "system.tif")));
  EXPECT_FALSE(PlainFileExists(NativePath(dir)));
  EXPECT_TRUE(FileExists(NativePath(dir)));
  EXPECT_TRUE(FileExists(NativePath(dir, "hidden.tif")));
  EXPECT_FALSE(FileExists(NativePath(dir, "missing.tif")));

  EXPECT_TRUE(GetFileAttributes(NativePath(dir, "hidden.tif")) & kAttrHidden);
  EXPECT_TRUE(GetFileAttributes(NativePath(dir)) & kAttrDirectory);
  EXPECT_EQ(GetFileAttributes(NativePath(dir, "missing.tif")), kInvalidAttributes);
}

TEST(WindowsFiles, NamesBeyondTheAnsiCodePage) {
  TempDir dir;
  const QString name = QString::fromUtf8("\xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac \xd0\x96.tif");
  const QString path = NativePath(dir, name);
  WriteBytesToFile(QByteArray(1000, 'o'), path);
  WriteBytesToFile("page", path);  // an older, longer file is cut off
  EXPECT_EQ(ReadAll(path), "page");
  FileList files = ListFolderFiles(NativePath(dir), "*.tif");
  ASSERT_EQ(files.UpperBound(), 1);
  EXPECT_EQ(files[1], name);

  const QString copy = NativePath(dir, QString::fromUtf8("\xe5\x89\xaf\xe6\x9c\xac.tif"));
  CopyForReading(path, copy);
  EXPECT_EQ(ReadAll(copy), "page");
  EXPECT_TRUE(SameFile(copy, copy));
  EXPECT_FALSE(SameFile(copy, path));
  DeleteFile(copy);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_THROW(DeleteFile(copy), Failure);
  EXPECT_THROW(CopyForReading(copy, path), Failure);
}

TEST(WindowsFiles, TextFilesEndWithCrLf) {
  TempDir dir;
  WriteTextFile("line 1\r\nline 2", NativePath(dir, "job.bat"));
  EXPECT_EQ(ReadAll(NativePath(dir, "job.bat")), "line 1\r\nline 2\r\n");
}

// A registry key of the test's own, removed afterwards.
class RegistryStore : public ::testing::Test {
 protected:
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, win::Wide(subkey_).c_str()); }
  QString ReadValue(const QString& subkey, const QString& name) {
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, win::Wide(subkey).c_str(),
                                    win::Wide(name).c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
    return status == ERROR_SUCCESS ? win::FromWide(buffer) : QStringLiteral("<missing>");
  }
  QString subkey_ =
      "Software\\Pelloran Tests\\" + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(RegistryStore, TheUsersStoreIsTheRegistryKeyOfSuchPrograms) {
  SettingsLocation where = UserSettingsLocation(kSettingsApp);
  EXPECT_EQ(where.path, "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillmere");
  EXPECT_EQ(where.format, QSettings::NativeFormat);
}

TEST_F(RegistryStore, ValuesAreStringsUnderTheSectionsKey) {
  QtSettingsStore store("HKEY_CURRENT_USER\\" + subkey_, QSettings::NativeFormat);
  EXPECT_EQ(store.GetSetting(kSettingsApp, kSettingsSection, "Text1", "default"), "default");
  store.SaveSetting(kSettingsApp, kSettingsSection, "Text1", "C:\\");
  store.SaveSetting(kSettingsApp, kSettingsSection, "ShowAgain", "1");
  store.SaveSetting(kSettingsApp, kSettingsSection, "Extension", "");
  EXPECT_EQ(ReadValue(subkey_ + "\\Pelloran", "Text1"), "C:\\");
  EXPECT_EQ(ReadValue(subkey_ + "\\Pelloran", "ShowAgain"), "1");
  EXPECT_EQ(ReadValue(subkey_ + "\\Pelloran", "Extension"), "");
  // An empty value is a value: the default applies only to a missing one.
  EXPECT_EQ(store.GetSetting(kSettingsApp, kSettingsSection, "Extension", "tif"), "");
  EXPECT_EQ(QtSettingsStore("HKEY_CURRENT_USER\\" + subkey_, QSettings::NativeFormat)
                .GetSetting(kSettingsApp, kSettingsSection, "Text1", ""),
            "C:\\");
}

// Batch files started through the shell's "open", hidden, run by the command
// interpreter in the given working folder, as the tool batches are.
class ShellBatch : public ::testing::Test {
 protected:
  void WriteBatch(const QString& line1) {
    WriteTextFile(line1 + "\r\nDEL \"" + NativePath(dir, "marker.tmp") + "\"",
                  NativePath(dir, "job.bat"));
    WriteTextFile("Pelloran", NativePath(dir, "marker.tmp"));
  }
  TempDir dir;
  DesktopShell service;
  CountingPump pump;
};

TEST_F(ShellBatch, RunsLineByLineInTheWorkingFolderAndDeletesTheMarker) {
  WriteBatch("echo made> \"made here.txt\"");
  ShellStarter shell(service, pump);
  shell.OpenAndWait(NativePath(dir, "job.bat"), kShowHidden, NativePath(dir));
  EXPECT_FALSE(shell.lastFailure().has_value());
  EXPECT_TRUE(shell.lastProgramEnded());
  EXPECT_EQ(ReadAll(NativePath(dir, "made here.txt")), "made\r\n");
  EXPECT_FALSE(FileExists(NativePath(dir, "marker.tmp")));
}

TEST_F(ShellBatch, TheWaitEndsWithTheProgramAndReturnsItsExitCode) {
  // The second line runs only after the first has ended: a program that takes a while
  // (ping waits between its echoes) comes before the deletion of the marker file.
  WriteTextFile(
      "ping -n 2 127.0.0.1 > NUL\r\nDEL \"" + NativePath(dir, "marker.tmp") + "\"\r\nexit 7",
      NativePath(dir, "job.bat"));
  WriteTextFile("Pelloran", NativePath(dir, "marker.tmp"));
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(NativePath(dir, "job.bat"), kShowHidden, NativePath(dir)), 7);
  EXPECT_TRUE(shell.lastProgramEnded());
  EXPECT_FALSE(FileExists(NativePath(dir, "marker.tmp")));
  EXPECT_GE(pump.processed, 1);
}

TEST_F(ShellBatch, AFailingToolStillLetsTheMarkerGo) {
  WriteBatch("\"" + NativePath(dir, "no-such-tool.exe") + "\" \"x\"");
  ShellStarter shell(service, pump);
  shell.OpenAndWait(NativePath(dir, "job.bat"), kShowHidden, NativePath(dir));
  EXPECT_FALSE(shell.lastFailure().has_value());
  EXPECT_FALSE(FileExists(NativePath(dir, "marker.tmp")));
}

TEST_F(ShellBatch, AMissingFileIsALaunchFailure) {
  ShellStarter shell(service, pump);
  EXPECT_EQ(shell.OpenAndWait(NativePath(dir, "missing.bat"), kShowHidden, NativePath(dir)), -1);
  ASSERT_TRUE(shell.lastFailure().has_value());
  EXPECT_EQ(shell.lastFailure()->number, 53);
  EXPECT_EQ(shell.lastFailure()->description, "File not found");
}

TEST(BatchCommandLine, TheBatchIsNamedFromTheWorkingFolder) {
  EXPECT_EQ(BatchCommandName("C:\\T\\50% %PATH%\\run\\nconvert.bat", "C:\\T\\50% %PATH%\\run"),
            ".\\nconvert.bat");
  EXPECT_EQ(BatchCommandName("C:\\T\\a&b\\run\\tiffsplit.bat", "C:\\T\\a&b\\run\\vexamoor_lane2"),
            "..\\tiffsplit.bat");
  // Letter case and a trailing separator do not make another folder.
  EXPECT_EQ(BatchCommandName("C:\\t\\Run\\job.bat", "c:\\T\\RUN\\"), ".\\job.bat");
  EXPECT_EQ(BatchCommandName("C:\\T\\run\\sub\\job.bat", "C:\\T\\run"), ".\\sub\\job.bat");
  // Another drive: the whole path, when cmd reads it as a name.
  EXPECT_EQ(BatchCommandName("D:\\x ^ & y\\job.bat", "C:\\T"), "D:\\x ^ & y\\job.bat");
  EXPECT_EQ(BatchCommandName("D:\\50% off\\job.bat", "C:\\T"), "");
  EXPECT_EQ(BatchCommandName("C:\\T\\%PATH%\\job.bat", "C:\\T"), "");
}

// What a folder name, an environment variable of the same name and the command
// interpreter's registry settings could make cmd run besides the batch itself. (Wine's
// cmd reads neither DelayedExpansion nor AutoRun from the registry: under Wine only the
// "%NAME%" folder tells a start through the shell from ours; on Windows all of them do.)
class HostileBatchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetEnvironmentVariableW(L"PELLORAN_TEST_NAME", L"elsewhere");
    ::SetEnvironmentVariableW(L"PELLORAN_TEST_X", L"elsewhere");
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kProcessorKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    // Delayed expansion turned on for every cmd, and a command to run before every one.
    DWORD on = 1;
    ::RegSetValueExW(key_, L"DelayedExpansion", 0, REG_DWORD, reinterpret_cast<BYTE*>(&on),
                     sizeof on);
    std::wstring autorun =
        L"echo ran>> \"" + win::Wide(NativePath(outside, "autorun ran.txt")) + L"\"";
    ::RegSetValueExW(key_, L"AutoRun", 0, REG_SZ, reinterpret_cast<const BYTE*>(autorun.c_str()),
                     static_cast<DWORD>((autorun.size() + 1) * sizeof(wchar_t)));
  }
  void TearDown() override {
    ::RegDeleteValueW(key_, L"DelayedExpansion");
    ::RegDeleteValueW(key_, L"AutoRun");
    ::RegCloseKey(key_);
    ::SetEnvironmentVariableW(L"PELLORAN_TEST_NAME", nullptr);
    ::SetEnvironmentVariableW(L"PELLORAN_TEST_X", nullptr);
  }
  static constexpr const wchar_t* kProcessorKey = L"Software\\Microsoft\\Command Processor";
  HKEY key_ = nullptr;
  TempDir dir, outside;
  DesktopShell service;
  CountingPump pump;
};

TEST_F(HostileBatchFolder, NothingInThePathOrTheRegistryChangesWhatRuns) {
  for (const QString& name :
       {QStringLiteral("%PELLORAN_TEST_NAME%"), QStringLiteral("!PELLORAN_TEST_X! 50% off %PATH%"),
        QStringLiteral("a ^ b & mkdir owned & (x) ^")}) {
    SCOPED_TRACE(name.toStdString());
    const QString folder = NativePath(dir, name);
    ASSERT_TRUE(::CreateDirectoryW(win::Wide(folder).c_str(), nullptr));
    const QString marker = folder + "\\marker.tmp";
    // The batch as the run writes one: its percent signs doubled.
    WriteBatchFile("echo made> \"" + folder + "\\made here.txt\"\r\nDEL \"" + marker + "\"",
                   folder + "\\job.bat");
    WriteTextFile("Pelloran", marker);
    ShellStarter shell(service, pump);
    shell.OpenAndWait(folder + "\\job.bat", kShowHidden, folder);
    EXPECT_FALSE(shell.lastFailure().has_value());
    EXPECT_TRUE(shell.lastProgramEnded());
    EXPECT_EQ(ReadAll(folder + "\\made here.txt"), "made\r\n");
    EXPECT_FALSE(FileExists(marker));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"job.bat", "made here.txt"}));
  }
  EXPECT_TRUE(outside.entries().isEmpty()) << outside.entries().join(", ").toStdString();
  EXPECT_EQ(dir.entries().size(), 3) << dir.entries().join(", ").toStdString();
}

}  // namespace
}  // namespace pelloran
