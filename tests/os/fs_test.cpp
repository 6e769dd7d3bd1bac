/*
 * Exercises the file-system layer that the program's runs rely on: wildcard matching, sorted
 * 1-based folder listings, existence and attribute checks, and the ways files are written, copied,
 * delivered into output folders and deleted. Each test builds its files in a TempDir, calls the
 * layer, and then looks at the result with Qt and POSIX calls. Writes and deliveries are checked
 * to replace a link or a second name in their way rather than write through it, and to leave no
 * partial file behind when they fail. Two tests fork: one reruns this test program under another
 * umask, and the other interrupts a child in the middle of a delivery.
 */
#include "os/fs.h"
#include "common/durable_file.h"
#include "os/errors.h"
#include "os/run_folder.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelloran {
namespace {

using testing::ReadAll;
using testing::TempDir;

// A FileList is read from index 1 up to UpperBound; index 0 holds no name.
QStringList Names(const FileList& list) {
  QStringList names;
  for (int i = 1; i <= list.UpperBound(); ++i) names << list[i];
  return names;
}

TEST(Wildcards, MatchLikeTheDesktopDoes) {
  // "*.*" also matches a name that has no dot.
  EXPECT_TRUE(WildcardMatch("noextension", "*.*"));
  EXPECT_TRUE(WildcardMatch("a.b.c", "*.*"));
  EXPECT_TRUE(WildcardMatch("QUILLMEREaab.TIF", "quillmere*.tif"));
  // The pattern must match the whole name: ".tiff" has one letter too many, and "x" adds a leading
  // character.
  EXPECT_FALSE(WildcardMatch("quillmereaab.tiff", "quillmere*.tif"));
  EXPECT_FALSE(WildcardMatch("xquillmereaab.tif", "quillmere*.tif"));
  EXPECT_TRUE(WildcardMatch("scan.Tif", "*.tif"));
  EXPECT_FALSE(WildcardMatch("scan.tif.bak", "*.tif"));
  // "?" stands for exactly one character.
  EXPECT_TRUE(WildcardMatch("a1.tif", "a?.tif"));
  EXPECT_FALSE(WildcardMatch("a12.tif", "a?.tif"));
  EXPECT_TRUE(WildcardMatch("a.tif", "*a*.*"));
  // Case is ignored beyond ASCII too, so "Ä" matches "ä".
  EXPECT_TRUE(WildcardMatch("Ärger.TIF", "är*.tif"));
}

TEST(ListFolderFiles, SortedFilesOnlyHiddenIncludedSameWithOrWithoutSeparator) {
  TempDir dir;
  for (const char* name : {"b.tif", "A.tif", "a.tif", "C.TIF", ".hidden.tif", "notes.txt"})
    dir.write(name, "x");
  // A folder whose name matches the pattern must not appear in a file listing.
  dir.mkdir("folder.tif");

  FileList with = ListFolderFiles(dir.path() + "/", "*.tif");
  FileList without = ListFolderFiles(dir.path(), "*.tif");
  // Hidden files are listed. Names sort without regard to case, and on a tie "A.tif" comes before
  // "a.tif".
  QStringList expected{".hidden.tif", "A.tif", "a.tif", "b.tif", "C.TIF"};
  EXPECT_EQ(Names(with), expected);
  EXPECT_EQ(Names(without), expected);
  // The five TIFF names plus notes.txt make six; the folder still stays out.
  EXPECT_EQ(Names(ListFolderFiles(dir.path(), "*.*")).size(), 6);
}

TEST(ListFolderFiles, NothingMatchingGivesUpperBoundZero) {
  TempDir dir;
  dir.write("a.txt", "x");
  FileList none = ListFolderFiles(dir.path(), "*.tif");
  EXPECT_EQ(none.UpperBound(), 0);
  // Index 0 exists and is empty even when nothing matched.
  EXPECT_EQ(none[0], "");
  // A missing folder gives an empty listing rather than a failure.
  EXPECT_EQ(ListFolderFiles(dir.file("missing"), "*.*").UpperBound(), 0);
}

TEST(ListFolderFiles, ManyNamesInPageOrder) {
  TempDir dir;
  // Page names as the splitter writes them; the listing must give page order.
  QStringList written;
  // 2 × 26 × 6 = 312 names, with the third letter stepping through a, f, k, p, u and z.
  for (char a = 'a'; a <= 'b'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; c += 5)
        written << QStringLiteral("quillmere%1%2%3.tif").arg(a).arg(b).arg(c);
  // The files are written in reverse, so creation order cannot produce the expected order.
  for (int i = static_cast<int>(written.size()) - 1; i >= 0; --i) dir.write(written[i], "p");
  FileList listed = ListFolderFiles(dir.path(), "quillmere*.tif");
  ASSERT_EQ(listed.UpperBound(), written.size());
  EXPECT_EQ(Names(listed), written);
}

TEST(ListingOrder, CaseInsensitiveThenBytes) {
  EXPECT_TRUE(ListingLess("a", "B"));
  EXPECT_TRUE(ListingLess("B", "c"));
  // For names equal apart from case, the byte values decide: "A" (65) comes before "a" (97).
  EXPECT_TRUE(ListingLess("A", "a"));
  EXPECT_FALSE(ListingLess("a", "A"));
}

TEST(FileTests, ExistenceTestsDifferForFoldersAndHiddenFiles) {
  TempDir dir;
  dir.write("plain.tif", "x");
  dir.write(".hidden.tif", "x");
  QString folder = dir.mkdir("sub");
  // FileExists accepts folders and hidden files alike.
  EXPECT_TRUE(FileExists(folder));
  EXPECT_TRUE(FileExists(dir.file(".hidden.tif")));
  EXPECT_FALSE(FileExists(dir.file("missing")));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(PlainFileExists(dir.file("plain.tif")));
  // PlainFileExists accepts only a visible regular file.
  EXPECT_FALSE(PlainFileExists(dir.file(".hidden.tif")));
  EXPECT_FALSE(PlainFileExists(folder));
  EXPECT_FALSE(PlainFileExists(dir.file("missing")));

  EXPECT_EQ(GetFileAttributes(folder) & kAttrDirectory, kAttrDirectory);
  // A plain file's attributes are exactly kAttrNormal, with no other bit set.
  EXPECT_EQ(GetFileAttributes(dir.file("plain.tif")), kAttrNormal);
  EXPECT_EQ(GetFileAttributes(dir.file(".hidden.tif")) & kAttrHidden, kAttrHidden);
  // A missing path gives kInvalidAttributes rather than zero.
  EXPECT_EQ(GetFileAttributes(dir.file("missing")), kInvalidAttributes);
}

TEST(FolderEntries, VisibleFilesAndFoldersSorted) {
  TempDir dir;
  dir.write("b.txt", "x");
  dir.write(".secret", "x");
  dir.mkdir("A");
  dir.mkdir(".git");
  // Dot-names are left out, folders and files alike, and the rest are sorted.
  EXPECT_EQ(ListFolderEntries(dir.path()), (QStringList{"A", "b.txt"}));
  EXPECT_EQ(ListPathWithFolders(dir.file("A")), "A");
  // A trailing separator does not change the result.
  EXPECT_EQ(ListPathWithFolders(dir.file("A") + "/"), "A");
  // A hidden or a missing folder gives an empty string.
  EXPECT_EQ(ListPathWithFolders(dir.file(".git")), "");
  EXPECT_EQ(ListPathWithFolders(dir.file("missing")), "");
  EXPECT_FALSE(ListPathWithFolders("/").isEmpty());
}

TEST(FileWrites, BytesReplaceALongerFileExactly) {
  TempDir dir;
  QString path = dir.file("tool.exe");
  WriteBytesToFile(QByteArray(1000, 'a'), path);
  // The shorter write must cut the file down to five bytes, not just overwrite the start of the
  // old thousand.
  WriteBytesToFile("short", path);
  EXPECT_EQ(ReadAll(path), "short");
  // A missing parent folder raises a Failure; the folder is not created.
  EXPECT_THROW(WriteBytesToFile("x", dir.file("missing/tool.exe")), Failure);
}

TEST(FileWrites, TextEndsWithCrLf) {
  TempDir dir;
  QString path = dir.file("marker.tmp");
  WriteTextFile("first", path);
  WriteTextFile("Pelloran", path);
  // Only the last text remains, with CRLF appended.
  EXPECT_EQ(ReadAll(path), "Pelloran\r\n");
  WriteTextFile("Grüße", path);
  // Non-ASCII text is written in the local 8-bit encoding.
  EXPECT_EQ(ReadAll(path), QString("Grüße\r\n").toLocal8Bit());
}

// A batch written over its older self: only the new text, and never through a link or
// into a file that has a second name elsewhere.
TEST(FileWrites, RewrittenTextKeepsNothingOfTheOldAndNoOtherName) {
  TempDir dir;
  const QString batch = dir.file("nconvert.bat");
  RewriteTextFile("a much longer first line than the next", batch);
  RewriteTextFile("short", batch);
  // Nothing of the longer first line survives the rewrite.
  EXPECT_EQ(ReadAll(batch), "short\r\n");
  dir.write("precious", "keep me");
  ASSERT_TRUE(QFile::link(dir.file("precious"), dir.file("linked.bat")));
  // linked.bat is a symbolic link to precious; the rewrite must replace the link, not write into
  // precious.
  RewriteTextFile("batch", dir.file("linked.bat"));
  // AddFileName gives precious a second name, second.bat, and rewriting that name must leave
  // precious alone.
  ASSERT_TRUE(AddFileName(dir.file("precious"), dir.file("second.bat")));
  RewriteTextFile("batch", dir.file("second.bat"));
  EXPECT_EQ(ReadAll(dir.file("precious")), "keep me");
  EXPECT_EQ(ReadAll(dir.file("linked.bat")), "batch\r\n");
  EXPECT_EQ(ReadAll(dir.file("second.bat")), "batch\r\n");
  EXPECT_FALSE(QFileInfo(dir.file("linked.bat")).isSymLink());
  EXPECT_FALSE(AddFileName(dir.file("missing"), dir.file("x"))) << "nothing to name";
  EXPECT_FALSE(AddFileName(dir.mkdir("folder"), dir.file("y"))) << "a folder is no plain file";
  // Neither failing AddFileName call left a name behind.
  EXPECT_FALSE(FileExists(dir.file("x")) || FileExists(dir.file("y")));
}

TEST(FileCopies, ReplaceTheDestinationAndReportMissingSources) {
  TempDir dir;
  // The 3 MiB source is copied over a 5 MiB destination, which must end up exactly 3 MiB long.
  dir.write("from", QByteArray(3 << 20, 'z'));
  dir.write("to", QByteArray(5 << 20, 'y'));
  CopyForReading(dir.file("from"), dir.file("to"));
  EXPECT_EQ(ReadAll(dir.file("to")), QByteArray(3 << 20, 'z'));

  try {
    CopyForReading(dir.file("missing"), dir.file("to"));
    FAIL() << "copying a missing file succeeded";
  } catch (const Failure& f) {
    // A missing source is reported with exactly this description.
    EXPECT_EQ(f.description(), "File not found");
  }
  EXPECT_THROW(CopyForReading(dir.file("from"), dir.file("no/such/folder/x")), Failure);
  // A folder given as the source is refused.
  EXPECT_THROW(CopyForReading(dir.mkdir("sub"), dir.file("x")), Failure);
}

TEST(FileWrites, NeverGoThroughALinkInTheirPlace) {
  TempDir dir;
  dir.write("precious", "keep me");
  dir.write("from", "copied");
  // Each destination starts out as a symbolic link to precious.
  for (const char* name : {"bytes", "text", "copy"})
    ASSERT_TRUE(QFile::link(dir.file("precious"), dir.file(name)));
  WriteBytesToFile("tool", dir.file("bytes"));
  WriteTextFile("batch", dir.file("text"));
  CopyForReading(dir.file("from"), dir.file("copy"));
  EXPECT_EQ(ReadAll(dir.file("precious")), "keep me");
  EXPECT_EQ(ReadAll(dir.file("bytes")), "tool");
  EXPECT_EQ(ReadAll(dir.file("text")), "batch\r\n");
  EXPECT_EQ(ReadAll(dir.file("copy")), "copied");
  for (const char* name : {"bytes", "text", "copy"})
    EXPECT_FALSE(QFileInfo(dir.file(name)).isSymLink()) << name;
  ASSERT_TRUE(QFile::link(dir.file("precious"), dir.file("tool")));
  // MakeExecutable refuses a link, and the next check shows the owner-execute bit was not set on
  // the target through it.
  EXPECT_THROW(MakeExecutable(dir.file("tool")), Failure) << "a link is not made executable";
  EXPECT_FALSE(QFileInfo(dir.file("precious")).permissions() & QFile::ExeOwner);
}

TEST(FileCopies, RefuseWhatIsNoRegularFileWithoutOpeningIt) {
  TempDir dir;
  QString pipe = dir.file("pipe");
  // Makes a named pipe readable and writable by its owner only.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  try {
    CopyForReading(pipe, dir.file("to"));  // opening the pipe would wait for a writer
    FAIL() << "a pipe was copied";
  } catch (const Failure& f) {
    EXPECT_TRUE(f.description().startsWith("Not a regular file")) << f.description();
  }
  // A character device is refused as well, and neither call creates the destination.
  EXPECT_THROW(CopyForReading("/dev/null", dir.file("to")), Failure);
  EXPECT_FALSE(FileExists(dir.file("to")));
}

TEST(FileCopies, ForReadingNameTheOpenedFileItselfAndLeaveItAlone) {
  TempDir dir;
  dir.write("scan.tif", "pages");
  ASSERT_TRUE(QFile::link(dir.file("scan.tif"), dir.file("alias.tif")));
  CopyForReading(dir.file("alias.tif"), dir.file("copy"));
  // Copying through alias.tif yields the file behind the link, not another link.
  EXPECT_FALSE(QFileInfo(dir.file("copy")).isSymLink()) << "the file, not the link to it";
  struct stat source {
  }, copy{};
  ASSERT_EQ(::stat(QFile::encodeName(dir.file("scan.tif")).constData(), &source), 0);
  // lstat is used on the copy so that a link there would not be followed, and the inode numbers
  // are then compared.
  ASSERT_EQ(::lstat(QFile::encodeName(dir.file("copy")).constData(), &copy), 0);
  EXPECT_EQ(copy.st_ino, source.st_ino) << "one file system: a second name, no bytes copied";
  // Removing that second name leaves the source's data intact.
  DeleteFile(dir.file("copy"));
  EXPECT_EQ(ReadAll(dir.file("scan.tif")), "pages");
}

TEST(Deliveries, ReplaceWholeAndLeaveNothingBehindOnFailure) {
  TempDir dir;
  QString out = dir.mkdir("out");
  dir.write("page.jpg", QByteArray(100000, 'j'));
  dir.write("precious", "keep me");
  // The delivery target starts out as a link to precious.
  ASSERT_TRUE(QFile::link(dir.file("precious"), out + "/scan_1.jpg"));
  DeliverFile(dir.file("page.jpg"), out + "/scan_1.jpg");
  EXPECT_EQ(ReadAll(dir.file("precious")), "keep me");
  EXPECT_EQ(ReadAll(out + "/scan_1.jpg"), QByteArray(100000, 'j'));
  EXPECT_FALSE(QFileInfo(out + "/scan_1.jpg").isSymLink());
  EXPECT_EQ(QFileInfo(out + "/scan_1.jpg").permissions() & QFile::ReadOther, QFile::ReadOther)
      << "delivered files are readable as any file the user makes";

  // A folder in the way: reported with the file's name, nothing else left.
  QDir(out).mkdir("scan_2.jpg");
  try {
    DeliverFile(dir.file("page.jpg"), out + "/scan_2.jpg");
    FAIL() << "delivered onto a folder";
  } catch (const Failure& f) {
    EXPECT_TRUE(f.description().endsWith(": " + out + "/scan_2.jpg")) << f.description();
  }
  // Only the first delivery and the folder in the way remain, so no partial file was left behind.
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"scan_1.jpg", "scan_2.jpg"}));
  // A name of 304 characters cannot be created, so the delivery fails.
  EXPECT_THROW(DeliverFile(dir.file("page.jpg"), out + "/" + QString(300, u'x') + ".jpg"), Failure);
  EXPECT_TRUE(FileNameFits("scan_1.jpg"));
  // 256 characters are too many, and an empty name does not fit either.
  EXPECT_FALSE(FileNameFits(QString(256, u'x')));
  EXPECT_FALSE(FileNameFits(""));
}

TEST(Deliveries, MoveWithARenameOrACopyAndAlwaysReplaceLinks) {
  TempDir dir;
  QString out = dir.mkdir("out");
  dir.write("precious", "keep me");
  dir.write("page.jpg", "jpeg bytes");
  // Before the move, the source is readable and writable only by its owner.
  ASSERT_TRUE(QFile::setPermissions(dir.file("page.jpg"), QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(QFile::link(dir.file("precious"), out + "/scan_1.jpg"));
  MoveFileInto(dir.file("page.jpg"), out + "/scan_1.jpg");
  EXPECT_FALSE(FileExists(dir.file("page.jpg")));
  EXPECT_EQ(ReadAll(out + "/scan_1.jpg"), "jpeg bytes");
  EXPECT_EQ(ReadAll(dir.file("precious")), "keep me");
  EXPECT_TRUE(QFileInfo(out + "/scan_1.jpg").permissions() & QFile::ReadOther)
      << "the private file of the run became a file of the user's";
  // /dev/shm is another file system here: the copy takes over.
  if (QFileInfo("/dev/shm").isWritable()) {
    // This move crosses file systems.
    QString away = "/dev/shm/pelloran-move-test.jpg";
    dir.write("page2.jpg", "more bytes");
    MoveFileInto(dir.file("page2.jpg"), away);
    EXPECT_EQ(ReadAll(away), "more bytes");
    EXPECT_FALSE(FileExists(dir.file("page2.jpg")));
    QFile::remove(away);
  }
  dir.write("page3.jpg", "x");
  QDir(out).mkdir("scan_2.jpg");
  // A folder in the way makes the move fail.
  EXPECT_THROW(MoveFileInto(dir.file("page3.jpg"), out + "/scan_2.jpg"), Failure);
  EXPECT_TRUE(FileExists(dir.file("page3.jpg"))) << "what could not be delivered stays";
}

// What is delivered is the file the run made: a link in its place (a tool's output
// swapped for a link to the user's secrets) is neither moved nor read through.
TEST(Deliveries, ALinkInTheRunFolderIsNeitherMovedNorReadThrough) {
  TempDir dir;
  QString out = dir.mkdir("out");
  dir.write("secret", "not for the output folder");
  ASSERT_TRUE(QFile::link(dir.file("secret"), dir.file("page.jpg")));
  // Both the move and the delivery refuse a source that is a symbolic link.
  EXPECT_THROW(MoveFileInto(dir.file("page.jpg"), out + "/scan_1.jpg"), Failure);
  EXPECT_THROW(DeliverFile(dir.file("page.jpg"), out + "/scan_2.jpg"), Failure);
  // The output folder stays empty.
  EXPECT_TRUE(
      QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(ReadAll(dir.file("secret")), "not for the output folder");
}

// Delivered files get the permissions the user's umask gives new files. The umask is
// read once per process: the deliveries run in a fresh process of this program that
// starts with the umask 027 (the test below, which does nothing unless started so).
TEST(Deliveries, FollowTheUsersUmask) {
  TempDir dir;
  QString out = dir.mkdir("out");
  dir.write("copied.jpg", "jpeg");
  dir.write("moved.jpg", "jpeg");
  // The child sets the umask, passes the folder through the environment, and replaces itself with
  // this test program running only the companion test. It reaches _exit(127) only if execl fails.
  pid_t child = ::fork();
  if (child == 0) {
    ::umask(027);
    ::setenv("PELLORAN_UMASK_TEST_DIR", QFile::encodeName(dir.path()).constData(), 1);
    ::execl("/proc/self/exe", "os_tests", "--gtest_filter=Deliveries.WithTheUmaskOfTheProcess",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must exit normally with status 0, which means the companion test passed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const char* name : {"/a_1.jpg", "/a_2.jpg"}) {
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(out + name).constData(), &st), 0) << name;
    // Umask 027 removes group write and all access for others, which leaves 0640 for both the
    // copied and the moved file.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
  }
}

TEST(Deliveries, WithTheUmaskOfTheProcess) {
  QString dir = qEnvironmentVariable("PELLORAN_UMASK_TEST_DIR");
  // When run directly, without the variable, the test does nothing.
  if (dir.isEmpty()) GTEST_SKIP() << "part of Deliveries.FollowTheUsersUmask";
  // One file is delivered by copy and one by move, both under the child's umask.
  DeliverFile(dir + "/copied.jpg", dir + "/out/a_1.jpg");
  MoveFileInto(dir + "/moved.jpg", dir + "/out/a_2.jpg");
}

// Partial files of deliveries: one whose program was killed on this host is removed by
// the next delivery into the folder; one that a running program writes, one of another
// host's (whose lock may not reach here on a shared folder), the user's own files and
// anything that is no regular file of ours stay.
TEST(Deliveries, PartialFilesNoProgramWritesAreRemovedAndNothingElse) {
  TempDir dir;
  QString out = dir.mkdir("out");
  // A partial-file name with a number but no host part.
  dir.write("out/.pelloran-4242-AbCdEf.part", "left by a killed delivery of an earlier version");
  const QString ours = QString::fromStdString(durable::PartialNameStem()) + "QwErTy.part";
  // The stem this program uses starts with ".pelloran-", so ours has the shape that the cleanup
  // looks for.
  ASSERT_TRUE(ours.startsWith(".pelloran-")) << ours.toStdString();
  dir.write("out/" + ours, "left by a killed delivery on this host");
  dir.write("out/.pelloran-node7.example%2Dnet-4242-AbCdEf.part", "another host's");
  const QString stem = QString::fromStdString(durable::PartialNameStem());
  // The host is the text after the 10-character ".pelloran-" prefix, up to the next "-".
  const QString host = stem.mid(10, stem.indexOf(u'-', 10) - 10);
  // A host name one letter shorter than this one, or one letter longer for a one-letter host, so
  // matching on a prefix alone would be wrong.
  const QString akin = ".pelloran-" + (host.size() > 1 ? host.chopped(1) : host + "x") +
                       "-4242-AbCdEf.part";  // a host whose name is almost this one's
  dir.write("out/" + akin, "another host's");
  dir.write("out/.pelloran-notes.txt", "the user's");
  dir.write("out/pelloran-1-x.part", "the user's");
  dir.mkdir("out/.pelloran-1-folder.part");
  dir.write("elsewhere", "keep");
  // A link in the partial-file shape must stay, and so must the file it points at.
  ASSERT_TRUE(QFile::link(dir.file("elsewhere"), out + "/.pelloran-1-link.part"));
  durable::DurableFile writing;  // a delivery going on, in this or another program
  // While it is open, its partial file sits in out under the name that inProgress records.
  ASSERT_TRUE(writing.Open(QFile::encodeName(out + "/scan_1.jpg").toStdString(), 0644));
  QString inProgress = QFileInfo(QString::fromStdString(writing.temporaryPath())).fileName();

  // Two files are removed: the one without a host part and the one with this host's stem.
  EXPECT_EQ(RemoveStalePartialFiles(out), 2);
  QStringList left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  QStringList expected{".pelloran-1-folder.part",
                       ".pelloran-1-link.part",
                       ".pelloran-notes.txt",
                       ".pelloran-node7.example%2Dnet-4242-AbCdEf.part",
                       akin,
                       "pelloran-1-x.part",
                       inProgress};
  left.sort();
  expected.sort();
  // Both sides are sorted, because listing order is not what is being checked.
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadAll(dir.file("elsewhere")), "keep");
  ASSERT_TRUE(writing.Write("jpeg", 4));
  ASSERT_TRUE(writing.Commit());
  EXPECT_EQ(ReadAll(out + "/scan_1.jpg"), "jpeg");
  // The commit moved the partial file to its final name, so the partial file no longer exists.
  EXPECT_FALSE(QFileInfo::exists(out + "/" + inProgress));
}

// A signal in the middle of a delivery removes the partial file with the run folders.
TEST(Deliveries, AnEndingSignalRemovesTheDeliveryInProgress) {
  TempDir dir;
  QString out = dir.mkdir("out");
  int ready[2];
  // The pipe lets the child tell the parent when the partial file exists.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // A test run started in the background inherits SIGINT ignored, and an ignored signal
    // is left ignored: the child takes the default first, as a program at a terminal has.
    ::signal(SIGINT, SIG_DFL);
    // Installs the handler that removes the run folders, together with any delivery in progress,
    // when a signal arrives.
    RemoveRunFoldersOnSignals();
    durable::DurableFile writing;
    if (!writing.Open(QFile::encodeName(out + "/big_1.jpg").toStdString(), 0644) ||
        !writing.Write("half a picture", 14))
      ::_exit(3);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    // Waits for the signal indefinitely.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // Exactly one hidden partial file exists before the signal is sent.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child died of SIGINT itself, so cleaning up did not replace the signal's ending with a
  // normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  // After the signal the output folder is empty.
  EXPECT_TRUE(
      QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Without replace, an existing file of the target's name stays and the commit fails.
TEST(Deliveries, ANewFileNeverTakesAnExistingName) {
  TempDir dir;
  dir.write("page.tif", "earlier");
  // dangling.tif is a link to a file that does not exist.
  ASSERT_TRUE(QFile::link(dir.file("nowhere"), dir.file("dangling.tif")));
  for (const char* name : {"page.tif", "dangling.tif"}) {
    durable::DurableFile file;
    ASSERT_TRUE(file.Open(QFile::encodeName(dir.file(name)).toStdString(), 0644));
    ASSERT_TRUE(file.Write("new", 3));
    // Commit(false) refuses a name already in use, even one held by a dangling link.
    EXPECT_FALSE(file.Commit(false)) << name;
    EXPECT_EQ(file.error(), EEXIST);
  }
  EXPECT_EQ(ReadAll(dir.file("page.tif")), "earlier");
  // The dangling link was not followed to create its target.
  EXPECT_FALSE(QFileInfo::exists(dir.file("nowhere")));
  // No partial file remains from either attempt.
  EXPECT_EQ(dir.entries(), (QStringList{"dangling.tif", "page.tif"}));
}

// The descriptors this process has open, or -1 when the system does not list them.
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", whose names start with a dot; descriptor entries are named by numbers.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  // The open directory stream holds a descriptor of its own, which is not counted.
  return count - 1;  // the listing's own
}

// A run copies and writes thousands of files: every call, whether it works or fails,
// gives back each descriptor it opened.
TEST(FileCopies, EveryCallSucceedingOrFailingClosesWhatItOpened) {
  // The test is skipped where /proc/self/fd cannot be read.
  if (OpenDescriptors() < 0) GTEST_SKIP() << "no /proc/self/fd";
  TempDir dir;
  dir.write("from", QByteArray(70000, 'f'));
  const QString folder = dir.mkdir("folder");
  const QString missing = dir.file("missing");
  const QString noFolder = dir.file("no/such/folder/x");
  // A folder with a file's name is the target on which delivery must fail.
  QDir(dir.path()).mkdir("taken.jpg");  // a folder where a file is to go
  const int before = OpenDescriptors();
  int failures = 0;
  // Runs a call that is expected to fail and counts its Failure; any other exception propagates.
  auto Failing = [&](const std::function<void()>& call) {
    try {
      call();
    } catch (const Failure&) {
      ++failures;
    }
  };
  // Fifty rounds make a leak of even one descriptor per call visible.
  for (int i = 0; i < 50; ++i) {
    CopyForReading(dir.file("from"), dir.file("copy"));
    Failing([&] { CopyForReading(missing, dir.file("copy")); });
    Failing([&] { CopyForReading(dir.file("from"), noFolder); });
    Failing([&] { CopyForReading(folder, dir.file("copy")); });
    DeliverFile(dir.file("from"), dir.file("delivered.jpg"));
    Failing([&] { DeliverFile(missing, dir.file("delivered.jpg")); });
    Failing([&] { DeliverFile(dir.file("from"), noFolder); });
    Failing([&] { DeliverFile(folder, dir.file("delivered.jpg")); });
    Failing([&] { DeliverFile(dir.file("from"), dir.file("taken.jpg")); });
    WriteBytesToFile("tool", dir.file("tool"));
    Failing([&] { WriteBytesToFile("tool", noFolder); });
    Failing([&] { WriteBytesToFile("tool", folder); });
    WriteTextFile("marker", dir.file("marker"));
    Failing([&] { WriteTextFile("marker", noFolder); });
    ASSERT_EQ(CheckFolderForWriting(dir.path()), FolderState::Writable);
  }
  // Ten failing calls per round over 50 rounds gives 500.
  EXPECT_EQ(failures, 50 * 10) << "every failing call above must fail";
  // The descriptor count must be the same as before the rounds.
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadAll(dir.file("delivered.jpg")), QByteArray(70000, 'f'));
}

TEST(Folders, AreTriedOutBeforeTheyAreWrittenInto) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_EQ(CheckFolderForWriting(dir.path()), FolderState::Writable);
  EXPECT_EQ(CheckFolderForWriting(dir.file("missing")), FolderState::Missing);
  EXPECT_EQ(CheckFolderForWriting(""), FolderState::Missing);
  // A regular file gives NotAFolder, which is distinct from Missing.
  EXPECT_EQ(CheckFolderForWriting(dir.file("file")), FolderState::NotAFolder);
  // /proc/self exists as a folder but cannot be written to.
  EXPECT_EQ(CheckFolderForWriting("/proc/self"), FolderState::NotWritable);
  // The trial write leaves no file behind.
  EXPECT_EQ(dir.entries(), QStringList{"file"}) << "the try leaves nothing behind";
}

TEST(FileDeletes, LoudAndQuiet) {
  TempDir dir;
  dir.write("a", "x");
  DeleteFile(dir.file("a"));
  EXPECT_FALSE(FileExists(dir.file("a")));
  // Deleting a file that is already gone fails with a Failure.
  EXPECT_THROW(DeleteFile(dir.file("a")), Failure);
  // The quiet variant ignores the same case.
  EXPECT_NO_THROW(DeleteFileQuietly(dir.file("a")));
}

TEST(FileStamps, TellSameFilesApart) {
  TempDir dir;
  dir.write("a", "x");
  dir.write("b", "x");
  // A "/./" inside the path still names the same file.
  EXPECT_TRUE(SameFile(dir.file("a"), dir.path() + "/./a"));
  // Two files with equal contents are still different files.
  EXPECT_FALSE(SameFile(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(SameFile(dir.file("a"), dir.file("missing")));
  EXPECT_FALSE(StampOf(dir.file("missing")).exists);
}

TEST(Permissions, ToolsBecomeExecutable) {
  TempDir dir;
  dir.write("tool", "#!/bin/sh\n");
  MakeExecutable(dir.file("tool"));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(dir.file("tool")).constData(), &st), 0);
  // The owner-execute bit is set.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

}  // namespace
}  // namespace pelloran
