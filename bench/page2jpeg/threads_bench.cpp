// page2jpeg_threads [-r REPS] PAGE.tif...
// The converter in this process on each page: one thread, decoding on a second thread
// (bands), and the page cut in two halves, interleaved, REPS times each (default 5). Prints
// per page and mode the minimum and median wall time and process CPU time in milliseconds,
// and the JPEG's size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "page2jpeg/converter.h"

namespace {

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, first = 1;
  if (argc > 2 && std::string(argv[1]) == "-r") {
    reps = std::atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || reps < 1) {
    std::fprintf(stderr, "usage: page2jpeg_threads [-r REPS] PAGE.tif...\n");
    return 2;
  }
  static const char* const kModes[] = {"one", "bands", "halves"};
  constexpr int kModeCount = 3;
  std::printf("%-32s %7s %9s %9s %9s %9s %10s\n", "page", "mode", "wall_min", "wall_med", "cpu_min",
              "cpu_med", "bytes");
  for (int i = first; i < argc; ++i) {
    const std::string in = argv[i];
    const std::string out = in + ".threads-bench.jpg";
    std::vector<double> wall[kModeCount], cpu[kModeCount];
    long bytes[kModeCount] = {};
    for (int r = 0; r < reps; ++r) {
      for (int mode = 0; mode < kModeCount; ++mode) {
        pelloran::page2jpeg::Options options;
        options.threads = mode == 0 ? 1 : mode == 1 ? 2 : 0;
        options.split = mode == 2 ? 2 : 1;
        const double c0 = CpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        const pelloran::page2jpeg::Result result =
            pelloran::page2jpeg::ConvertToJpeg(in, out, options);
        const auto t1 = std::chrono::steady_clock::now();
        cpu[mode].push_back(CpuMs() - c0);
        wall[mode].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (!result.ok) {
          std::fprintf(stderr, "%s: %s\n", in.c_str(), result.message.c_str());
          return 1;
        }
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
          std::fseek(f, 0, SEEK_END);
          bytes[mode] = std::ftell(f);
          std::fclose(f);
        }
      }
    }
    std::remove(out.c_str());
    for (int mode = 0; mode < kModeCount; ++mode) {
      std::printf("%-32s %7s %9.1f %9.1f %9.1f %9.1f %10ld\n", in.substr(in.rfind('/') + 1).c_str(),
                  kModes[mode], *std::min_element(wall[mode].begin(), wall[mode].end()),
                  Median(wall[mode]), *std::min_element(cpu[mode].begin(), cpu[mode].end()),
                  Median(cpu[mode]), bytes[mode]);
    }
  }
  return 0;
}
