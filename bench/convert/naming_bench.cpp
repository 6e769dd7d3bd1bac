// How long the whole list's plan takes to name an archive's list, and how much memory it
// keeps: a million entries by default, a tenth of them sharing one base name (scan.tif in
// folders of their own), the rest names of their own. The sources need not exist (a file
// that is not there is named by its path, as one that is by its identity; the identity
// costs one stat() more a source).
//   bench_list_naming [ENTRIES] [SHARING]
#include "convert/list_plan.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long ResidentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long entries = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long sharing = argc > 2 ? std::atol(argv[2]) : entries / 10;
  const long before = ResidentKiB();
  QElapsedTimer timer;
  timer.start();
  pelloran::ListPlan plan(QStringLiteral("/jpeg"), QString());
  QString last;
  for (long i = 0; i < entries; ++i) {
    const QString source =
        i % (entries / std::max(sharing, 1L)) == 0 &&
                i / (entries / std::max(sharing, 1L)) < sharing
            ? QStringLiteral("/nonexistent-archive/box%1/scan.tif").arg(i)
            : QStringLiteral("/nonexistent-archive/box%1/page%2.tif").arg(i / 1000).arg(i);
    last = plan.Add(source);
  }
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  std::printf("%ld entries, %ld sharing one base name: named in %.2f s, %.0f ns a source\n",
              entries, sharing, seconds, seconds * 1e9 / static_cast<double>(entries));
  std::printf("resident memory: %ld KiB more (%.0f bytes a source); last name %s\n",
              ResidentKiB() - before,
              static_cast<double>(ResidentKiB() - before) * 1024.0 / static_cast<double>(entries),
              qPrintable(last));
  return 0;
}
