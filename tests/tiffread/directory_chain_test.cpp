#include "tiffread/directory_chain.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tiffread/directory_open.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::tiffread {
namespace {

class Bytes : public ByteSource {
 public:
  explicit Bytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    ++reads;
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    std::memcpy(data, bytes_.data() + offset, len);
    return true;
  }
  mutable uint64_t reads = 0;

 private:
  std::vector<unsigned char> bytes_;
};

// A file of directories laid out by hand: each directory has `entries` entries (of a
// tag libtiff ignores when walking) and links to the directory given by `links`
// (an index into the directories, -1 for none, or a raw offset when `raw` is set).
struct Layout {
  bool big = false;       // BigTIFF
  bool motorola = false;  // big-endian
  std::vector<int> entries;
  std::vector<long long> links;  // index of the next directory, -1 none
  std::vector<bool> raw;         // the link is an offset, not an index
};

std::vector<unsigned char> Build(const Layout& layout) {
  std::vector<unsigned char> out;
  auto put = [&](uint64_t v, int bytes, size_t at) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (layout.motorola ? bytes - 1 - i : i);
      out[at + i] = static_cast<unsigned char>(v >> shift);
    }
  };
  const int headerSize = layout.big ? 16 : 8;
  out.resize(headerSize);
  out[0] = out[1] = layout.motorola ? 'M' : 'I';
  put(layout.big ? 43 : 42, 2, 2);
  if (layout.big) {
    put(8, 2, 4);
    put(0, 2, 6);
  }
  const int countBytes = layout.big ? 8 : 2, entryBytes = layout.big ? 20 : 12,
            linkBytes = layout.big ? 8 : 4;
  std::vector<uint64_t> at;
  for (int n : layout.entries) {
    at.push_back(out.size());
    out.resize(out.size() + countBytes + n * entryBytes + linkBytes);
  }
  put(at.empty() ? 0 : at[0], layout.big ? 8 : 4, layout.big ? 8 : 4);
  for (size_t i = 0; i < at.size(); ++i) {
    put(layout.entries[i], countBytes, at[i]);
    for (int e = 0; e < layout.entries[i]; ++e) put(0x9999, 2, at[i] + countBytes + e * entryBytes);
    const long long link = layout.links[i];
    const bool raw = i < layout.raw.size() && layout.raw[i];
    put(raw        ? static_cast<uint64_t>(link)
        : link < 0 ? 0
                   : at[link],
        linkBytes, at[i] + countBytes + layout.entries[i] * entryBytes);
  }
  return out;
}

TEST(DirectoryChain, CountsTheChainInEveryHeaderForm) {
  for (bool big : {false, true}) {
    for (bool motorola : {false, true}) {
      Bytes file(Build({big, motorola, {1, 0, 3}, {1, 2, -1}, {}}));
      DirectoryChain chain(file);
      EXPECT_TRUE(chain.IsTiff());
      EXPECT_EQ(chain.IsBigTiff(), big);
      EXPECT_EQ(chain.IsBigEndian(), motorola);
      EXPECT_EQ(chain.Count(), 3u) << big << motorola;
      EXPECT_EQ(chain.End(), ChainEnd::kLastLink);
      std::vector<uint64_t> positions;
      chain.ForEach([&](uint64_t position, uint64_t) {
        positions.push_back(position);
        return true;
      });
      EXPECT_EQ(positions, (std::vector<uint64_t>{1, 2, 3}));
    }
  }
}

TEST(DirectoryChain, VisitsEachDirectoryOnceInChainOrder) {
  // Directories stored 0, 1, 2 but chained 0 -> 2 -> 1.
  Bytes file(Build({false, false, {1, 2, 3}, {2, -1, 1}, {}}));
  DirectoryChain chain(file);
  std::vector<uint64_t> offsets;
  chain.ForEach([&](uint64_t, uint64_t offset) {
    offsets.push_back(offset);
    return true;
  });
  // Offsets: header 8; directory 0 is 2+12+4 bytes, directory 1 is 2+24+4.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{8, 8 + 18 + 30, 8 + 18}));
}

TEST(DirectoryChain, ALoopEndsTheChainWithEveryDirectoryCountedOnce) {
  struct Case {
    std::vector<long long> links;
    uint64_t pages;
  };
  // Back to itself, back to the first, back into the middle of a longer chain.
  for (const Case& c : {Case{{0}, 1}, Case{{1, 2, 0}, 3}, Case{{1, 2, 3, 4, 5, 2}, 6}}) {
    Bytes file(Build({false, false, std::vector<int>(c.links.size(), 1), c.links, {}}));
    DirectoryChain chain(file);
    EXPECT_EQ(chain.Count(), c.pages);
    EXPECT_EQ(chain.End(), ChainEnd::kLoop);
    std::vector<uint64_t> offsets;
    chain.ForEach([&](uint64_t, uint64_t offset) {
      offsets.push_back(offset);
      return true;
    });
    std::vector<uint64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "no page twice";
  }
}

TEST(DirectoryChain, ABrokenLinkEndsTheChainAfterTheLastWholeDirectory) {
  // The third directory's link points far past the end (a truncated download).
  Layout past{false, false, {1, 1, 1}, {1, 2, 1 << 30}, {false, false, true}};
  Bytes pastEnd(Build(past));
  DirectoryChain chain(pastEnd);
  EXPECT_EQ(chain.Count(), 3u);
  EXPECT_EQ(chain.End(), ChainEnd::kBroken);

  // The file cut inside the second directory: one page, then the break.
  std::vector<unsigned char> bytes = Build({false, false, {1, 4}, {1, -1}, {}});
  bytes.resize(bytes.size() - 10);
  Bytes cut(bytes);
  DirectoryChain cutChain(cut);
  EXPECT_EQ(cutChain.Count(), 1u);
  EXPECT_EQ(cutChain.End(), ChainEnd::kBroken);

  // A first directory past the end: no page at all, and said so.
  Bytes none(Build({false, false, {1}, {-1}, {}}));
  std::vector<unsigned char> header(8);
  none.ReadAt(header.data(), 8, 0);
  header[4] = 0xF0;
  Bytes noPage(header);
  DirectoryChain noChain(noPage);
  EXPECT_TRUE(noChain.IsTiff());
  EXPECT_EQ(noChain.Count(), 0u);
  EXPECT_EQ(noChain.End(), ChainEnd::kBroken);
}

TEST(DirectoryChain, AnythingElseIsNoTiff) {
  for (std::string text : {std::string("II*"), std::string("II+\0\x04\0\0\0", 8),
                           std::string("MM\0\x2b\0\x08\0\x01", 8), std::string("\xFF\xD8\xFF\xE0"),
                           std::string("II\x2A\0", 4)}) {
    Bytes file(std::vector<unsigned char>(text.begin(), text.end()));
    EXPECT_FALSE(DirectoryChain(file).IsTiff() && DirectoryChain(file).Count() > 0) << text;
  }
  Bytes header(Build({false, false, {}, {}, {}}));
  DirectoryChain empty(header);
  EXPECT_TRUE(empty.IsTiff());
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_EQ(empty.End(), ChainEnd::kLastLink);
}

TEST(DirectoryChain, AChainPastTheLimitIsCutThereInBoundedWork) {
  // kMaxDirectories + 5 empty directories, each linking to the next.
  const uint64_t n = kMaxDirectories + 5;
  std::vector<unsigned char> bytes(8 + n * 6);
  std::memcpy(bytes.data(), "II*\0\x08\0\0\0", 8);
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 8 + i * 6;
    const uint32_t next = i + 1 < n ? static_cast<uint32_t>(at + 6) : 0;
    std::memcpy(bytes.data() + at + 2, &next, 4);  // little-endian host
  }
  Bytes file(std::move(bytes));
  DirectoryChain chain(file);
  EXPECT_EQ(chain.Count(), kMaxDirectories);
  EXPECT_EQ(chain.End(), ChainEnd::kTooLong);
  // One read per 64 KiB block, not several per directory.
  EXPECT_LT(file.reads, 1000u);
}

// libtiff opens exactly the directory asked for, whichever of the chain it is.
TEST(DirectoryOpen, OpensTheDirectoryAtItsOffsetAlone) {
  // Three pages of 1 x k pixels, written by libtiff into memory through a file.
  char name[] = "/tmp/tiffread-open-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    TIFF* out = TIFFOpen(name, "w");
    ASSERT_NE(out, nullptr);
    for (uint32_t k = 1; k <= 3; ++k) {
      TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 1u);
      TIFFSetField(out, TIFFTAG_IMAGELENGTH, k);
      TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      unsigned char row = 7;
      for (uint32_t y = 0; y < k; ++y) TIFFWriteScanline(out, &row, y, 0);
      TIFFWriteDirectory(out);
    }
    TIFFClose(out);
  }
  std::vector<unsigned char> bytes;
  {
    FILE* f = std::fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    std::remove(name);
  }
  Bytes file(bytes);
  DirectoryChain chain(file);
  ASSERT_EQ(chain.Count(), 3u);
  chain.ForEach([&](uint64_t position, uint64_t offset) {
    tiffread::TiffMessages messages;
    tiffread::TiffOpenOptions options = tiffread::OpenOptionsFor(messages);
    tiffread::TiffPtr tif(OpenDirectoryAt(file, chain, offset, "pages.tif", options.get()));
    EXPECT_NE(tif, nullptr) << messages.first;
    uint32_t height = 0;
    if (tif) TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(height, position);
    return true;
  });
  // An offset that holds no directory is refused, with libtiff's reason.
  tiffread::TiffMessages messages;
  tiffread::TiffOpenOptions options = tiffread::OpenOptionsFor(messages);
  EXPECT_EQ(OpenDirectoryAt(file, chain, bytes.size() + 100, "pages.tif", options.get()), nullptr);
  EXPECT_FALSE(messages.first.empty());
}

}  // namespace
}  // namespace pelloran::tiffread
