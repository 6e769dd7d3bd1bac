// Split fidelity over the public corpus: page k of a split file reads like directory k of
// the source. Once for the splitter alone (every page file against the converter run on
// the source's directory), once for the whole run (every delivered <base>_k.jpg).
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>

#include "pagesplit/splitter.h"
#include "split_helpers.h"

namespace pelloran::pagesplit {

using namespace pelloran::pagesplit::testing;
using page2jpeg::testing::TempDir;

namespace {

class SplitFidelity : public ::testing::TestWithParam<std::string> {};

TEST_P(SplitFidelity, EveryPageReadsLikeItsDirectory) {
  const std::string name = GetParam();
  if (name.empty() || !HaveCorpus()) GTEST_SKIP() << "corpus folder absent: " << CorpusDir();
  const std::string source = CorpusDir() + "/" + name;
  TempDir dir;
  const Outcome outcome = SplitFile(source, dir.file("quillmere"));
  const int pages = DirectoryCount(source);
  EXPECT_EQ(outcome.pages, static_cast<uint64_t>(pages));
  // 0: every page written; 1: some page not; 2: no page at all could be found.
  EXPECT_EQ(outcome.exitStatus, pages == 0 ? 2 : outcome.written == outcome.pages ? 0 : 1);
  RecordProperty("pages", pages);
  RecordProperty("decoded", static_cast<int>(outcome.decoded));

  for (int k = 1; k <= pages; ++k) {
    const std::string page = dir.file(PageName("quillmere", k));
    const Page fromSource =
        ConvertDirectory(source, static_cast<uint32_t>(k - 1), dir.file("source.jpg"));
    if (!std::filesystem::exists(page)) {
      EXPECT_FALSE(fromSource.converted)
          << "page " << k << " was not split, but the converter reads that directory";
      continue;
    }
    const Page fromPage = ConvertDirectory(page, 0, dir.file("page.jpg"));
    ASSERT_EQ(fromPage.converted, fromSource.converted)
        << "page " << k << ": from the page file: " << fromPage.message
        << "; from the source: " << fromSource.message;
    if (fromPage.converted) {
      EXPECT_EQ(SamePicture(fromPage.jpeg, fromSource.jpeg), "") << "page " << k;
    }
  }
  // Nothing beyond the last page, nothing but pages.
  EXPECT_FALSE(std::filesystem::exists(dir.file(PageName("quillmere", pages + 1))));
  for (const std::string& entry : dir.entries()) {
    EXPECT_TRUE(entry.rfind("quillmere", 0) == 0 || entry == "page.jpg" || entry == "source.jpg")
        << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(corpus, SplitFidelity, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return TestName(p.param);
                         });

// The whole run over every corpus file at once: page k of a source is <base>_k.jpg and
// shows what the converter makes of directory k; a directory the converter cannot convert
// has no <base>_k.jpg (its number stays free), and there is nothing beyond the last page.
TEST(RunFidelity, EveryDeliveredPageIsItsDirectory) {
  if (!HaveCorpus()) GTEST_SKIP() << "corpus folder absent: " << CorpusDir();
  std::vector<std::string> files = CorpusFiles();
  TempDir temp, out, work;
  QStringList args{QString::fromStdString(out.path())};
  for (const std::string& f : files) args << QString::fromStdString(CorpusDir() + "/" + f);
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TEMP", QString::fromStdString(temp.path()));
  driver.setProcessEnvironment(env);
  driver.start(QStringLiteral(DRIVER_PROGRAM), args);
  ASSERT_TRUE(driver.waitForFinished(900000)) << "the run did not end";
  ASSERT_EQ(driver.exitStatus(), QProcess::NormalExit);

  const std::vector<std::string> delivered = out.entries();
  int pagesChecked = 0;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string source = CorpusDir() + "/" + name;
    const std::string base = name.substr(0, name.rfind('.'));
    const int pages = DirectoryCount(source);
    for (int k = 1; k <= pages; ++k) {
      const std::string jpeg = out.file(base + "_" + std::to_string(k) + ".jpg");
      const Page expected =
          ConvertDirectory(source, static_cast<uint32_t>(k - 1), work.file("expected.jpg"));
      if (!expected.converted) {
        EXPECT_FALSE(std::filesystem::exists(jpeg))
            << "page " << k << " cannot be converted, yet " << jpeg << " was delivered";
        continue;
      }
      const std::optional<page2jpeg::testing::DecodedJpeg> got =
          page2jpeg::testing::DecodeJpeg(jpeg);
      ASSERT_TRUE(got) << "page " << k << " not delivered";
      EXPECT_EQ(SamePicture(*got, expected.jpeg), "") << "page " << k;
      ++pagesChecked;
    }
    EXPECT_FALSE(
        std::filesystem::exists(out.file(base + "_" + std::to_string(pages + 1) + ".jpg")));
  }
  RecordProperty("pages_checked", pagesChecked);
}

}  // namespace

}  // namespace pelloran::pagesplit
