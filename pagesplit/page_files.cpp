// The page files' code that is the same on every system; the system's own parts are in
// pagesplit/posix/ and pagesplit/win/.
#include "pagesplit/page_files.h"

#include <utility>

namespace pelloran::pagesplit {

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
  // Never in place of an existing entry: a page file is always a new file.
  if (created_ && file_.Commit(false)) return true;
  error_ = "cannot write " + path_ + ": " + SystemErrorText(file_.error());
  return false;
}

}  // namespace pelloran::pagesplit
