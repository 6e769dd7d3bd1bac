// Naming rule, argument parsing and the program's behaviour on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "helpers.h"
#include "page2jpeg/command_line.h"
#include "page2jpeg/naming.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

// OutputPathFor cuts the file name at its first dot, not its last, so "a.b.tif" gives "a.jpg". A
// name without a dot gets ".jpg" appended. The extension's case plays no part, since everything
// after the dot is dropped.
TEST(Naming, CutsAtTheFirstDot) {
  EXPECT_EQ(OutputPathFor("/tmp/x/quillmereaab.tif"), "/tmp/x/quillmereaab.jpg");
  EXPECT_EQ(OutputPathFor("/tmp/x/a.b.tif"), "/tmp/x/a.jpg");
  EXPECT_EQ(OutputPathFor("/tmp/x/page"), "/tmp/x/page.jpg");
  EXPECT_EQ(OutputPathFor("scan.TIFF"), "scan.jpg");
}

// Only the last path component is searched for the dot. Folder names such as "v1.2" and "dir.d"
// are kept as they are, and spaces in folders or names pass through unchanged.
TEST(Naming, DotsInFoldersDoNotCount) {
  EXPECT_EQ(OutputPathFor("/tmp/v1.2/scan"), "/tmp/v1.2/scan.jpg");
  EXPECT_EQ(OutputPathFor("./dir.d/x.y.z"), "./dir.d/x.jpg");
  EXPECT_EQ(OutputPathFor("/a b/c d.tif"), "/a b/c d.jpg");
}

// A hidden file's leading dot is its first dot, so nothing is left of the stem and the output is
// ".jpg" in the same folder.
TEST(Naming, LeadingDotLeavesAnEmptyStem) {
  EXPECT_EQ(OutputPathFor("/tmp/.hidden.tif"), "/tmp/.jpg");
}

// A bare name yields "." and a file at the root yields "/", so the folder is never an empty
// string.
TEST(Naming, FolderOf) {
  EXPECT_EQ(FolderOf("/tmp/x/a.tif"), "/tmp/x");
  EXPECT_EQ(FolderOf("a.tif"), ".");
  EXPECT_EQ(FolderOf("/a.tif"), "/");
}

// ParseCommandLine takes argc and argv as main receives them and returns the input path exactly as
// given, spaces included.
TEST(CommandLine, AcceptsExactlyOutJpegInput) {
  const char* ok[] = {"page2jpeg", "-out", "jpeg", "/tmp/a b.tif"};
  const auto input = ParseCommandLine(4, ok);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(*input, "/tmp/a b.tif");
}

// Each array differs from the accepted form in one way: missing arguments, another format, swapped
// order, a second path, an empty path, an upper-case option. Every one must give an empty
// optional.
TEST(CommandLine, RejectsEverythingElse) {
  const char* noArgs[] = {"page2jpeg"};
  const char* png[] = {"page2jpeg", "-out", "png", "a.tif"};
  const char* order[] = {"page2jpeg", "jpeg", "-out", "a.tif"};
  const char* extra[] = {"page2jpeg", "-out", "jpeg", "a.tif", "b.tif"};
  const char* empty[] = {"page2jpeg", "-out", "jpeg", ""};
  const char* upper[] = {"page2jpeg", "-OUT", "jpeg", "a.tif"};
  EXPECT_FALSE(ParseCommandLine(1, noArgs));
  EXPECT_FALSE(ParseCommandLine(4, png));
  EXPECT_FALSE(ParseCommandLine(4, order));
  EXPECT_FALSE(ParseCommandLine(5, extra));
  EXPECT_FALSE(ParseCommandLine(4, empty));
  EXPECT_FALSE(ParseCommandLine(4, upper));
}

// The second case names a file that does not exist, yet the exit is still 2 with usage: the
// arguments are judged before the input is looked at. The child must start, end by exit rather
// than by a signal, and print exactly one line.
TEST(Program, BadArgumentsPrintUsageAndExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{ConverterPath()},
        std::vector<std::string>{ConverterPath(), "-out", "png", "/nonexistent.tif"},
        std::vector<std::string>{ConverterPath(), "-out", "jpeg", "a.tif", "b.tif"}}) {
    const ChildResult r = RunChild(args, 20);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("usage:"), std::string::npos);
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1);
  }
}

TEST(Program, GarbageInputFailsWithOneLineAndNoFiles) {
  TempDir dir;
  std::vector<uint8_t> junk(5000);
  // A repeating byte pattern that is not a TIFF; for example i = 1 gives 7919 % 251 = 138.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7919 % 251);
  ASSERT_TRUE(WriteBytes(dir.file("junk.tif"), junk));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("junk.tif")}, 20);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  // No JPEG, no temporary file: only the status that tells the run why.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"junk.status", "junk.tif"}));
  // rfind with position 0 only matches at the start, so this is a prefix test on the status line.
  EXPECT_EQ(ReadText(dir.file("junk.status")).rfind("failed ", 0), 0u);
}

TEST(Program, MissingInputFails) {
  TempDir dir;
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("none.tif")}, 20);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
  // Even for a missing input, a status file named from the input's stem is written beside it, and
  // nothing else appears.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"none.status"});
}

#ifndef _WIN32
// A pipe would keep the converter waiting for a writer, a device would be read without end:
// every input that is not a regular file is refused before it is opened, with its reason on
// stderr and in the status file.
TEST(Program, InputThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  // A named pipe, a folder, a symlink to a character device and a bound Unix socket. The symlink
  // shows that the check looks at what the link points to.
  ASSERT_EQ(mkfifo(dir.file("pipe.tif").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder.tif").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.tif").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket.tif");
  // sun_path must also hold the terminating NUL; the zero-initialised address supplies it, so the
  // path must be strictly shorter than the field.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // A folder has its own reason text, while the pipe, device and socket share one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pipe", "not a regular file"},
      {"zero", "not a regular file"},
      {"socket", "not a regular file"},
      {"folder", "a folder, not a file"}};
  for (const auto& [name, reason] : cases) {
    // Generous: a refusal takes no time, a hang is ended here.
    const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file(name + ".tif")}, 60);
    // A timeout means the converter opened and waited on the input, so the rest of that case is
    // meaningless and the test stops there.
    ASSERT_FALSE(r.timedOut) << name;
    EXPECT_FALSE(r.signaled) << name;
    EXPECT_EQ(r.exitCode, kExitNotConverted) << name;
    // The exact stderr line is the program name, the path as given, "cannot open:" and the reason,
    // ended by one newline.
    EXPECT_EQ(r.stderrText,
              "page2jpeg: " + dir.file(name + ".tif") + ": cannot open: " + reason + "\n");
    EXPECT_EQ(ReadText(dir.file(name + ".status")), "failed cannot open: " + reason + "\n");
  }
  close(sock);
  // Sorted entries: each refused input leaves only its status file, and no JPEG or temporary file.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"folder.status", "folder.tif", "pipe.status", "pipe.tif",
                                      "socket.status", "socket.tif", "zero.status", "zero.tif"}));
}

// The run starts the converter in the page's folder; a name without a folder is a file in
// the working folder, and its JPEG and status go beside it.
TEST(Program, InputNamedWithoutItsFolderIsConvertedInTheWorkingFolder) {
  TempDir dir;
  TiffShape shape;
  shape.width = 20;
  shape.height = 64;
  shape.rowsPerStrip = 8;
  shape.compression = 8;  // Deflate: the spoiled strip does not decode
  // 64 rows of 8 per strip make 8 strips; the last strip holds rows 57 to 64 counted from 1, which
  // is where b's damage must start.
  std::vector<uint8_t> data(20 * 64, 77);
  ASSERT_TRUE(WriteTiff(dir.file("a.tif"), shape, data));
  ASSERT_TRUE(WriteTiff(dir.file("b.tif"), shape, data));
  ASSERT_TRUE(SpoilLastStrip(dir.file("b.tif")));
  auto runIn = [&](const std::string& name) {
    // sh receives the folder, converter and name as $0, $1 and $2, so no quoting of the test's
    // paths is needed. exec makes the shell's exit code the converter's own.
    return RunChild({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" -out jpeg \"$2\"", dir.path(),
                     ConverterPath(), name},
                    60);
  };
  const ChildResult plain = runIn("a.tif");
  EXPECT_EQ(plain.exitCode, kExitConverted) << plain.stderrText;
  const ChildResult damaged = runIn("b.tif");
  EXPECT_EQ(damaged.exitCode, kExitDamaged) << damaged.stderrText;
  EXPECT_EQ(ReadText(dir.file("b.status")).rfind("damaged 57 ", 0), 0u)
      << ReadText(dir.file("b.status"));
  // The clean page a leaves no status file, while the damaged page b leaves both its partial JPEG
  // and its status.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.jpg", "a.tif", "b.jpg", "b.status", "b.tif"}));
  const auto jpeg = DecodeJpeg(dir.file("a.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->height, 64);
}
#endif

// A clean run prints nothing on stderr, leaves no status file, and names the JPEG by the first-dot
// rule.
TEST(Program, ConvertsAndNamesTheOutput) {
  TempDir dir;
  TiffShape shape;
  shape.width = 20;
  shape.height = 10;
  std::vector<uint8_t> data(200, 128);
  ASSERT_TRUE(WriteTiff(dir.file("a.b.tif"), shape, data));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", dir.file("a.b.tif")}, 20);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(r.stderrText.empty());
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.b.tif", "a.jpg"}));
  const auto jpeg = DecodeJpeg(dir.file("a.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 20);
  EXPECT_EQ(jpeg->height, 10);
}

}  // namespace pelloran::page2jpeg
