#include "convert/page_count.h"

#include <QFile>

#include <tiffio.h>

namespace pelloran {
namespace {

// libtiff's complaints about damaged files are not ours to print.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

bool StartsWith(const QByteArray& head, const char* magic, int size) {
  return head.size() >= size && head.left(size) == QByteArray(magic, size);
}

}  // namespace

int CountSourcePages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  QByteArray head = file.read(4);
  file.close();
  if (StartsWith(head, "\xFF\xD8\xFF", 3)) return 1;
  bool tiff = StartsWith(head, "II*\0", 4) || StartsWith(head, "MM\0*", 4) ||
              StartsWith(head, "II+\0", 4) || StartsWith(head, "MM\0+", 4);
  if (!tiff) return 0;

  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
#ifdef _WIN32
  TIFF* tif = TIFFOpenWExt(reinterpret_cast<const wchar_t*>(path.utf16()), "rh", options);
#else
  TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "rh", options);
#endif
  TIFFOpenOptionsFree(options);
  if (!tif) return 0;
  // Follows the chain of directory offsets; libtiff stops at a loop.
  tdir_t count = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
}

}  // namespace pelloran
