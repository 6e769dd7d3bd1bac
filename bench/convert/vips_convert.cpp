// bench_convert_vips OUTDIR FILE...
// The one-process libvips peer of the conversion benchmark: every page of every file to
// OUTDIR/<base>_<n>.jpg (pages numbered from 1), quality 90, libvips' own defaults for the
// rest (its thread pool, its chroma choice: no subsampling at quality 90). Each page is
// loaded with sequential access, so libvips streams it through its pipeline.
#include <vips/vips.h>

#include <cstdio>
#include <cstring>

namespace {

int convert_file(const char* out_dir, const char* path) {
  VipsImage* head = vips_image_new_from_file(path, nullptr);
  if (!head) return -1;
  int pages = vips_image_get_n_pages(head);
  g_object_unref(head);

  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = strrchr(name, '.');
  int base_len = dot ? static_cast<int>(dot - name) : static_cast<int>(strlen(name));

  for (int page = 0; page < pages; ++page) {
    VipsImage* image =
        vips_image_new_from_file(path, "page", page, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!image) return -1;
    char out[4096];
    snprintf(out, sizeof out, "%s/%.*s_%d.jpg", out_dir, base_len, name, page + 1);
    int failed = vips_jpegsave(image, out, "Q", 90, nullptr);
    g_object_unref(image);
    if (failed) return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_convert_vips OUTDIR FILE...\n");
    return 2;
  }
  if (VIPS_INIT(argv[0])) vips_error_exit(nullptr);
  for (int i = 2; i < argc; ++i) {
    if (convert_file(argv[1], argv[i])) {
      fprintf(stderr, "bench_convert_vips: %s: %s", argv[i], vips_error_buffer());
      return 1;
    }
  }
  vips_shutdown();
  return 0;
}
