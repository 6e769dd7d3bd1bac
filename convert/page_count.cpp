/*
 * Counts a source's pages from the file's structure alone. A file that starts with the JPEG
 * signature is one page. Anything else is read as a TIFF directory chain, through an adapter that
 * reads the open QFile at given offsets.
 */
#include "convert/page_count.h"

#include "os/fs.h"

#include <QFile>

#include <algorithm>
#include <climits>

#include "tiffread/directory_chain.h"
#include "tiffread/jpeg_signature.h"

namespace pelloran {
namespace {

class QFileSource : public tiffread::ByteSource {
 public:
  explicit QFileSource(QFile& file) : file_(file), size_(static_cast<uint64_t>(file.size())) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    // Checked as len > size_ - offset so that offset + len cannot overflow: with size 100, offset
    // 90 and len 20, 20 > 10 refuses the read.
    if (offset > size_ || len > size_ - offset) return false;
    if (!file_.seek(static_cast<qint64>(offset))) return false;
    return file_.read(static_cast<char*>(data), static_cast<qint64>(len)) ==
           static_cast<qint64>(len);
  }

 private:
  QFile& file_;
  uint64_t size_;
};

}  // namespace

SourcePages ReadSourcePages(const QString& path) {
  QFile file;
  if (!OpenFile(file, path, QIODevice::ReadOnly)) return {};
  QFileSource source(file);
  unsigned char head[tiffread::kJpegSignatureSize] = {};
  if (source.ReadAt(head, sizeof head, 0) && tiffread::IsJpegSignature(head, sizeof head))
    return {1, false};
  const tiffread::DirectoryChain chain(source);
  SourcePages pages;
  // Clamped so that a chain count beyond INT_MAX cannot wrap the int.
  pages.count = static_cast<int>(std::min<uint64_t>(chain.Count(), INT_MAX));
  pages.endsEarly = chain.End() == tiffread::ChainEnd::kBroken;
  return pages;
}

}  // namespace pelloran
