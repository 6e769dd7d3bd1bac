// The page files' code that is the same on every system; the system's own parts are in
// pagesplit/posix/ and pagesplit/win/.
#include "pagesplit/page_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace pelloran::pagesplit {

// libtiff's view of a page file: a position and a size, and the bytes written since the last
// write elsewhere, held until they are 256 KiB, until libtiff writes elsewhere or reads, or
// until it closes the file. Writes lent to the source (LendNextWrite) are held the same way
// as one range of the source while each follows the last in the source and in the file, and
// copied as one.
struct NewFile::TiffOutput {
  static constexpr size_t kGather = size_t{256} << 10;

  NewFile* file;
  uint64_t position = 0;
  uint64_t size = 0;
  std::vector<unsigned char> pending;
  uint64_t pendingAt = 0;
  int error = 0;  // the first failed write's
  // The next write lent to the source: its stand-in and length, and where its bytes are.
  const void* lentStandIn = nullptr;
  size_t lentLen = 0;
  const SourceFile* lentSource = nullptr;
  uint64_t lentFrom = 0;
  // The source's bytes held: `runLen` of them from `runFrom`, for the file at `runAt`.
  const SourceFile* runSource = nullptr;
  uint64_t runFrom = 0;
  uint64_t runLen = 0;
  uint64_t runAt = 0;

  bool Flush() {
    if (runLen > 0 && error == 0) error = file->CopyFromSource(*runSource, runFrom, runLen, runAt);
    runLen = 0;
    if (!pending.empty() && error == 0)
      error = file->WriteAt(pending.data(), pending.size(), pendingAt);
    pending.clear();
    return error == 0;
  }

  static TiffOutput& Of(thandle_t handle) { return *static_cast<TiffOutput*>(handle); }

  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size) {
    TiffOutput& out = Of(handle);
    if (size < 0 || out.error != 0) return -1;
    const auto len = static_cast<size_t>(size);
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto standIn = reinterpret_cast<uintptr_t>(out.lentStandIn);
    if (out.lentStandIn != nullptr && at >= standIn && at < standIn + out.lentLen) {
      // Any write of the stand-in other than the one lent would put its bytes in the page.
      if (at != standIn || len != out.lentLen) {
        out.error = EINVAL;
        return -1;
      }
      out.lentStandIn = nullptr;
      const bool follows = out.runLen > 0 && out.runSource == out.lentSource &&
                           out.runFrom + out.runLen == out.lentFrom &&
                           out.runAt + out.runLen == out.position;
      if (!follows) {
        if (!out.Flush()) return -1;
        out.runSource = out.lentSource;
        out.runFrom = out.lentFrom;
        out.runAt = out.position;
      }
      out.runLen += len;
    } else {
      const bool follows = out.runLen == 0 && out.position == out.pendingAt + out.pending.size();
      if ((!follows || out.pending.size() + len > kGather) && !out.Flush()) return -1;
      if (len >= kGather) {
        out.error = out.file->WriteAt(data, len, out.position);
        if (out.error != 0) return -1;
      } else {
        if (out.pending.empty()) out.pendingAt = out.position;
        const auto* bytes = static_cast<const unsigned char*>(data);
        out.pending.insert(out.pending.end(), bytes, bytes + len);
      }
    }
    out.position += len;
    out.size = std::max(out.size, out.position);
    return size;
  }

  static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
    TiffOutput& out = Of(handle);
    if (size < 0 || !out.Flush()) return -1;
    if (out.position >= out.size) return 0;
    const auto len = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(size), out.size - out.position));
    if (out.file->ReadAt(data, len, out.position) != 0) return -1;
    out.position += len;
    return static_cast<tmsize_t>(len);
  }

  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    TiffOutput& out = Of(handle);
    const uint64_t base = whence == SEEK_CUR ? out.position : whence == SEEK_END ? out.size : 0;
    out.position = base + offset;
    return out.position;
  }

  static int Close(thandle_t handle) { return Of(handle).Flush() ? 0 : -1; }
  static toff_t Size(thandle_t handle) { return Of(handle).size; }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  // Pages written for a run are its scratch files: it converts and deletes them, and a
  // crash loses the run with them, so they are not flushed to the disk one by one.
  file_.SetFlush(!durable::WritingScratchFiles());
  if (!file_.Open(path_, durable::NewFileMode())) {
    error_ = "cannot create " + path_ + ": " + SystemErrorText(file_.error());
    return;
  }
  created_ = true;
}

NewFile::~NewFile() = default;  // an unkept page is removed with its temporary file

TIFF* NewFile::OpenTiff(const char* mode, TIFFOpenOptions* options) {
  if (!created_) return nullptr;
  tiff_ = std::make_unique<TiffOutput>();
  tiff_->file = this;
  return TIFFClientOpenExt(path_.c_str(), mode, tiff_.get(), TiffOutput::Read, TiffOutput::Write,
                           TiffOutput::Seek, TiffOutput::Close, TiffOutput::Size, TiffOutput::Map,
                           TiffOutput::Unmap, options);
}

void NewFile::LendNextWrite(const SourceFile& source, uint64_t offset, const void* standIn,
                            size_t len) {
  if (!tiff_) return;
  tiff_->lentStandIn = standIn;
  tiff_->lentLen = len;
  tiff_->lentSource = &source;
  tiff_->lentFrom = offset;
}

int NewFile::CopyFromSource(const SourceFile& source, uint64_t from, size_t len, uint64_t to) {
  bool sourceEnded = false;
  const int copied = CopyBySystem(source, from, len, to, sourceEnded);
  if (sourceEnded) {
    sourceFailure_ = "the file ended before its strips did";
    return copied;
  }
  return copied >= 0 ? copied : CopyThroughBuffer(source, from, len, to);
}

int NewFile::CopyThroughBuffer(const SourceFile& source, uint64_t from, size_t len, uint64_t to) {
  constexpr size_t kPiece = size_t{1} << 20;
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(std::min(len, kPiece));
  for (size_t done = 0; done < len;) {
    const size_t piece = std::min(len - done, kPiece);
    if (!source.ReadAt(buffer.get(), piece, from + done)) {
      sourceFailure_ = LastSystemError();
      return EIO;
    }
    if (const int error = WriteAt(buffer.get(), piece, to + done); error != 0) return error;
    done += piece;
  }
  return 0;
}

bool NewFile::Write(const void* data, size_t len) {
  if (!file_.Write(data, len)) {
    error_ = "cannot write " + path_ + ": " + SystemErrorText(file_.error());
    return false;
  }
  return true;
}

bool NewFile::Close() {
  return created_;  // the bytes reach the disk when the page is kept
}

bool NewFile::Keep() {
  if (tiff_ && !tiff_->Flush()) {
    error_ = "cannot write " + path_ + ": " + SystemErrorText(tiff_->error);
    return false;
  }
  // Never in place of an existing entry: a page file is always a new file.
  if (created_ && file_.Commit(false)) return true;
  error_ = "cannot write " + path_ + ": " + SystemErrorText(file_.error());
  return false;
}

}  // namespace pelloran::pagesplit
