#pragma once

// The converter's few file-system needs, kept apart so that each platform supplies its own
// (page2jpeg/posix/, page2jpeg/win/): a scratch file for pages too large for memory, and the output
// written under a temporary name and renamed only when complete.

#include <tiffio.h>

#include "common/durable_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pelloran::page2jpeg {

// The characters that end a folder name in a path: "/" on POSIX systems, "\\" and "/"
// on Windows.
extern const char* const kPathSeparators;

// Opens the input by its path (UTF-8 on Windows, so that every name can be opened) for
// reading, as a stream or as a TIFF file. Only a regular file is opened: a folder, a pipe,
// a device or a socket is refused before it could block, and so is a name that cannot be
// opened; null then, with `refusal` saying why in a few words. A TIFF file libtiff cannot
// read also gives null, with `refusal` left as it was (libtiff's messages went to `options`).
std::FILE* OpenInput(const std::string& path, std::string& refusal);
TIFF* OpenTiffFile(const std::string& path, const char* mode, TIFFOpenOptions* options,
                   std::string& refusal);

// A scratch file in a folder that is gone from the folder as soon as it exists, so it can
// never be left behind; its space is freed when it closes. Raises ConvertError when it
// cannot be made.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& folder);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Write or read exactly len bytes at offset; false on failure.
  bool WriteAt(const uint8_t* data, size_t len, uint64_t offset);
  bool ReadAt(uint8_t* data, size_t len, uint64_t offset) const;

 private:
  int fd_ = -1;
};

// Zeroed memory taken from the system for one large buffer, its pages given only as they are
// first touched. On Linux a buffer of 8 MiB or more asks for huge pages: a first touch then
// costs one fault for 2 MiB instead of one for 4 KiB. Throws std::bad_alloc.
class LargeBuffer {
 public:
  explicit LargeBuffer(size_t bytes);
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The output stream's buffer.
inline constexpr size_t kOutputBuffer = size_t{64} << 10;

// The output while it is written: a hidden temporary file beside it, with the ordinary
// permissions of a new file. Unless committed, the temporary file is removed again.
class PendingOutput {
 public:
  // Raises ConvertError when no file can be made in the folder.
  PendingOutput(const std::string& folder, const std::string& outputName);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  std::FILE* Stream() { return file_; }
  // Flushes and closes the stream; false when not everything reached the disk.
  bool Close() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    return flushed && closed == 0;
  }
  // Puts the finished file, flushed to the disk, under the folder and name it was made
  // for (replacing an older one). False on failure.
  bool Commit();

 private:
  // Gives the open stream its large buffer.
  void GiveBuffer();
  // Leaves the system's error number for LastSystemError (errno, or GetLastError()).
  static void SetSystemError(int error);

  durable::DurableFile file_replace_;
  std::unique_ptr<char[]> buffer_;  // the stream's, so it outlives the stream
  std::FILE* file_ = nullptr;
};

// The text of the last system error, for messages.
std::string LastSystemError();

}  // namespace pelloran::page2jpeg
