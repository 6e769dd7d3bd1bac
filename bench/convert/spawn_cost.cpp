// spawn_cost MODE CONVERTER PAGE...
// Measures what starting the converter once per page costs, the way a run starts it, on
// pages that are already split. MODE:
//   batch   /bin/sh -c "'CONVERTER' '-out' 'jpeg' 'PAGE'<LF>rm -f -- 'MARKER'", as the run's
//           two-line batch was started before its own batch runner (sh, converter, rm)
//   direct  the converter itself with the same arguments, then the marker removed by this
//           process once it has ended (one program per page, as the batch runner does)
//   none    no converter at all: only sh and rm ("batch" with "true" as the tool line), to
//           see the share of the shell and rm alone
// The marker is created before every page, as the run does. Each page's JPEG lands beside
// it and is deleted again. Prints the pages, the total and the time per page.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int spawnAndWait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string jpegFor(const std::string& page) {
  size_t slash = page.rfind('/');
  size_t dot = page.find('.', slash == std::string::npos ? 0 : slash + 1);
  return (dot == std::string::npos ? page : page.substr(0, dot)) + ".jpg";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: spawn_cost batch|direct|none CONVERTER PAGE...\n");
    return 2;
  }
  const std::string mode = argv[1], converter = argv[2];
  if (mode != "batch" && mode != "direct" && mode != "none") {
    std::fprintf(stderr, "spawn_cost: unknown mode %s\n", mode.c_str());
    return 2;
  }
  const std::string page0 = argv[3];
  const size_t slash = page0.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : page0.substr(0, slash);
  const std::string marker = folder + "/spawn_cost_marker.tmp";

  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 3; i < argc; ++i) {
    const std::string page = argv[i];
    FILE* m = std::fopen(marker.c_str(), "wb");
    if (m) std::fclose(m);
    if (mode == "direct") {
      if (spawnAndWait({converter, "-out", "jpeg", page}) != 0) ++failures;
      unlink(marker.c_str());
    } else {
      std::string tool = mode == "batch" ? quoted(converter) + " '-out' 'jpeg' " + quoted(page)
                                         : std::string("true");
      std::string script = tool + "\nrm -f -- " + quoted(marker) + "\n";
      if (spawnAndWait({"/bin/sh", "-c", script}) != 0) ++failures;
    }
    if (access(marker.c_str(), F_OK) == 0) ++failures;
    if (mode != "none") unlink(jpegFor(page).c_str());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int pages = argc - 3;
  std::printf("%s: %d pages, %.3f s, %.2f ms per page, %d failures\n", mode.c_str(), pages, seconds,
              seconds * 1000.0 / pages, failures);
  return failures == 0 ? 0 : 1;
}
