#include "page2jpeg/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiffread/page_reader.h"
#include "tiffread/posix/whole_transfer.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

const char* const kPathSeparators = "/";

std::string LastSystemError() {
  return std::strerror(errno);
}

namespace {

// A descriptor of the input when it is a regular file; -1 and the reason otherwise.
int OpenInputDescriptor(const std::string& path, std::string& refusal) {
  const int fd = durable::OpenRegularForReading(path.c_str());
  if (fd < 0) refusal = durable::ReadingRefusal(errno);
  return fd;
}

}  // namespace

std::FILE* OpenInput(const std::string& path, std::string& refusal) {
  const int fd = OpenInputDescriptor(path, refusal);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    refusal = LastSystemError();
    ::close(fd);
  }
  return f;
}

TIFF* OpenTiffFile(const std::string& path, const char* mode, TIFFOpenOptions* options,
                   std::string& refusal) {
  const int fd = OpenInputDescriptor(path, refusal);
  if (fd < 0) return nullptr;
  TIFF* tif = TIFFFdOpenExt(fd, path.c_str(), mode, options);
  if (!tif) ::close(fd);  // libtiff keeps the descriptor only when it opened the file
  return tif;
}

ScratchFile::ScratchFile(const std::string& folder) {
  std::string name = folder + "/.page2jpeg-spill.XXXXXX";
  fd_ = mkstemp(name.data());
  if (fd_ < 0)
    throw ConvertError("cannot create a spill file in " + folder + ": " + LastSystemError());
  unlink(name.c_str());
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::WriteAt(const uint8_t* data, size_t len, uint64_t offset) {
  return TransferWhole(::pwrite, fd_, data, len, offset);
}

bool ScratchFile::ReadAt(uint8_t* data, size_t len, uint64_t offset) const {
  return TransferWhole(::pread, fd_, data, len, offset);
}

PendingOutput::PendingOutput(const std::string& folder, const std::string& outputName) {
  // A temporary name beside the output, with the ordinary permissions of a new file.
  if (!file_replace_.Open(folder + "/" + outputName, durable::NewFileMode())) {
    errno = file_replace_.error();
    throw ConvertError("cannot create a file in " + folder + ": " + LastSystemError());
  }
  // The stream has a descriptor of its own: closing it leaves the file open for the
  // flush to the disk before the rename.
  const int fd = ::dup(static_cast<int>(file_replace_.Native()));
  file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file_) {
    const std::string why = LastSystemError();
    if (fd >= 0) ::close(fd);
    throw ConvertError("cannot write: " + why);
  }
}

PendingOutput::~PendingOutput() {
  if (file_) std::fclose(file_);
}

bool PendingOutput::Commit() {
  if (file_) return false;
  if (file_replace_.Commit()) return true;
  errno = file_replace_.error();
  return false;
}

}  // namespace pelloran::page2jpeg
