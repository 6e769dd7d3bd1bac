// What the converter's output file does the same way on every system.
#include "page2jpeg/tool_files.h"

namespace pelloran::page2jpeg {

void PendingOutput::GiveBuffer() {
  // libjpeg hands the stream 4 KiB at a time: a larger buffer makes one write of sixteen.
  // (Given no buffer of its own, the C library would keep its block-sized one.)
  buffer_ = std::make_unique_for_overwrite<char[]>(kOutputBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kOutputBuffer);
}

PendingOutput::~PendingOutput() {
  if (file_) std::fclose(file_);
}

bool PendingOutput::Commit() {
  if (file_) return false;
  if (file_replace_.Commit()) return true;
  SetSystemError(file_replace_.error());
  return false;
}

}  // namespace pelloran::page2jpeg
