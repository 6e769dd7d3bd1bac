#include "page2jpeg/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tiffread/page_reader.h"
#include "tiffread/posix/whole_transfer.h"

namespace pelloran::page2jpeg {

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

PendingOutput::PendingOutput(const std::string& folder, const std::string& outputName) {
  tempPath_ = folder + "/." + outputName + ".XXXXXX";
  const int fd = mkstemp(tempPath_.data());
  if (fd < 0) {
    tempPath_.clear();
    throw ConvertError("cannot create a file in " + folder + ": " + LastSystemError());
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);  // mkstemp makes 0600; the JPEG gets ordinary permissions
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const std::string why = LastSystemError();
    ::close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
    throw ConvertError("cannot write: " + why);
  }
}

PendingOutput::~PendingOutput() {
  if (file_) std::fclose(file_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

bool PendingOutput::Commit(const std::string& output) {
  if (file_ || tempPath_.empty()) return false;
  if (std::rename(tempPath_.c_str(), output.c_str()) != 0) return false;
  tempPath_.clear();
  return true;
}

}  // namespace pelloran::page2jpeg
