// Peak memory of the program on a 30000 x 30000 fax page: the page is decoded and encoded
// in bands, so the resident set stays far below the 900 MB of the decoded page.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "helpers.h"

namespace pelloran::page2jpeg {

using namespace pelloran::page2jpeg::testing;

namespace {

void ConvertHugePage(uint16_t orientation) {
  TempDir dir;
  const std::string in = dir.file("huge.tif");
  ASSERT_TRUE(WriteHugeFaxPage(in, 30000, orientation));
  const ChildResult r = RunChild({ConverterPath(), "-out", "jpeg", in}, 600);
  ASSERT_FALSE(r.timedOut);
  ASSERT_FALSE(r.signaled) << r.signal;
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::printf("peak resident set, orientation %d: %ld KiB\n", orientation, r.maxRssKiB);
  EXPECT_LT(r.maxRssKiB, 128 * 1024);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"huge.jpg", "huge.tif"}));
}

}  // namespace

TEST(Memory, HugeFaxPageStaysUnder128MiB) {
  ConvertHugePage(ORIENTATION_TOPLEFT);
}

// Turned pages go through the spill file instead of a 900 MB buffer.
TEST(Memory, HugeTurnedFaxPageStaysUnder128MiB) {
  ConvertHugePage(ORIENTATION_RIGHTTOP);
}

}  // namespace pelloran::page2jpeg
