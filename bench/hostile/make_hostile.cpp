// Writes the hostile files of the benchmark into a folder: make_hostile DIR.
#include <cstdio>
#include <string>

#include "hostile_tiffs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile DIR\n");
    return 2;
  }
  using namespace pelloran::hostile;
  const std::string dir = argv[1];
  struct File {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const File files[] = {
      // 48000 x 2700 noise (130 MB) from 70 KB: every strip the same row.
      {"shared_strips.tif", SharedStrips(48000, 2700, 0)},
      // The same page from strips that overlap all but 16 bytes of a row (113 KB).
      {"overlapping_strips.tif", SharedStrips(48000, 2700, 16)},
      // 1000 pages, one ICC profile of 1 MiB that each of them points at.
      {"shared_tag.tif", SharedTagValue(1000, 1u << 20)},
      // 2 and 8 million empty directories: 12 and 48 MB.
      {"empty_chain_12m.tif", EmptyChain(2000000)},
      {"empty_chain_48m.tif", EmptyChain(8000000)},
      // A 6000 x 8000 page whose file ends after 90 % of its pixels.
      {"cut_short.tif", CutShort(6000, 8000, 64, 90)},
  };
  for (const File& f : files) {
    if (!Save(dir + "/" + f.name, f.bytes)) {
      std::fprintf(stderr, "make_hostile: cannot write %s/%s\n", dir.c_str(), f.name);
      return 1;
    }
  }
  return 0;
}
