#pragma once

// The splitter's file-system needs, kept apart so that each platform supplies its own
// (pagesplit/posix/, pagesplit/win/; what they share in page_files.cpp): the source read by
// position, and page files that are always new files (never an existing file, never
// through a link).

#include <tiffio.h>

#include "common/durable_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tiffread/directory_chain.h"

namespace pelloran::pagesplit {

// The source file, opened once for reading.
class SourceFile : public tiffread::ByteSource {
 public:
  SourceFile() = default;
  ~SourceFile() override;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // False, with `why` saying it in a few words, when it cannot be opened or is no regular
  // file (a folder, a pipe, a device: refused before anything could block).
  bool Open(const std::string& path, std::string& why);
  uint64_t Size() const override { return size_; }
  // Exactly len bytes at offset; false on a short read or an error.
  bool ReadAt(void* data, size_t len, uint64_t offset) const override;

 private:
  friend class NewFile;  // copies from it by the system where it can
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A page file being written: under a temporary name beside it, put in place only when
// kept, and then only as a new file (an existing name, a link included, is a failure and
// stays as it is). Removed again unless kept.
class NewFile {
 public:
  explicit NewFile(std::string path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // False when the file could not be created; error() says why.
  bool Ok() const { return created_; }
  const std::string& Error() const { return error_; }

  // Plain bytes (a JPEG page): write, then close; false on failure.
  bool Write(const void* data, size_t len);
  bool Close();
  // Or a TIFF, written through this file until TIFFClose. libtiff's writes are gathered
  // into large ones: it appends a page's strips one by one, a seek and a write each.
  TIFF* OpenTiff(const char* mode, TIFFOpenOptions* options);
  // libtiff's next write of exactly `len` bytes from `standIn` takes those bytes from
  // `source` at `offset` instead: copied by the system from file to file where it can
  // (Linux), without passing through this process; through a buffer elsewhere. `standIn`
  // is never read; the bytes may be copied later, with the writes that follow them. When
  // the page cannot be written because the source could not be read, SourceFailure() says
  // why.
  void LendNextWrite(const SourceFile& source, uint64_t offset, const void* standIn, size_t len);
  const std::string& SourceFailure() const { return sourceFailure_; }

  // The page is complete: flushed to the disk and put under its name. False (error()
  // says why) when that fails, or when a write of the TIFF failed.
  bool Keep();

 private:
  struct TiffOutput;
  // The file's bytes at a position (the platform's parts): 0, or the system's error number.
  int WriteAt(const void* data, size_t len, uint64_t offset);
  int ReadAt(void* data, size_t len, uint64_t offset);
  // `len` bytes of `source` at `from` to this file at `to`: 0 or an error number.
  int CopyFromSource(const SourceFile& source, uint64_t from, size_t len, uint64_t to);
  // The same by the system (the platform's
  // part): 0, the system's error number, or -1 where the system cannot (the caller then
  // copies through a buffer). A source that ends early sets `sourceEnded`.
  int CopyBySystem(const SourceFile& source, uint64_t from, size_t len, uint64_t to,
                   bool& sourceEnded);
  // The same through a buffer of this process: 0 or an error number; sets sourceFailure_
  // when reading the source fails.
  int CopyThroughBuffer(const SourceFile& source, uint64_t from, size_t len, uint64_t to);

  std::string path_;
  durable::DurableFile file_;
  bool created_ = false;
  std::string error_;
  std::unique_ptr<TiffOutput> tiff_;
  std::string sourceFailure_;
};

// The text of the last system error, for messages.
std::string LastSystemError();
// The text of a system error number (errno, or GetLastError() on Windows).
std::string SystemErrorText(int error);

}  // namespace pelloran::pagesplit
