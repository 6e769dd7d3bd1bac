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

TIFF* OpenTiffFile(const std::string& path, const char* mode, TIFFOpenOptions* options) {
  return TIFFOpenExt(path.c_str(), mode, options);
}

std::string LastSystemError() {
  return std::strerror(errno);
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

PendingOutput::PendingOutput(const std::string& folder, const std::string& outputName)
    : target_(folder + "/" + outputName) {
  // A temporary name beside the output, with the ordinary permissions of a new file.
  if (!file_replace_.Open(target_, durable::NewFileMode())) {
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
