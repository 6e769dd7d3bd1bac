#include "page2jpeg/tool_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "tiffread/page_reader.h"
#include "tiffread/posix/whole_transfer.h"
#include "tiffread/read_ahead.h"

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

// The input as libtiff reads it through the read-ahead window: a descriptor, closed with it.
class InputSource : public ByteSource {
 public:
  InputSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~InputSource() override { ::close(fd_); }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(void* data, size_t len, uint64_t offset) const override {
    return TransferWhole(::pread, fd_, static_cast<unsigned char*>(data), len, offset);
  }

 private:
  int fd_;
  uint64_t size_;
};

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
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    refusal = LastSystemError();
    ::close(fd);
    return nullptr;
  }
  return OpenWithReadAhead(std::make_unique<InputSource>(fd, static_cast<uint64_t>(st.st_size)),
                           path, mode, options);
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

LargeBuffer::LargeBuffer(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  const bool huge = bytes >= 4 * kHugePage;
  size_ = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
  if (size_ == 0) size_ = 1;
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (huge) madvise(p, size_, MADV_HUGEPAGE);  // only advice: small pages do as well
#endif
  data_ = static_cast<uint8_t*>(p);
}

LargeBuffer::~LargeBuffer() {
  munmap(data_, size_);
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
  GiveBuffer();
}

void PendingOutput::SetSystemError(int error) {
  errno = error;
}

}  // namespace pelloran::page2jpeg
