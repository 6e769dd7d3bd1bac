#include "driver/progress_display.h"

#include "driver/command_line.h"
#include "driver/source_recorder.h"
#include "os/native_path.h"

#include <cstdio>

namespace pelloran {
namespace {

// Texts go out in the locale's encoding (UTF-8 on Linux, the ANSI code page on Windows);
// names in them are shown escaped already.
void Print(const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace

void StderrLines::Progress(const QString& line) {
  std::fputs("\r\033[K", stderr);
  Print(line);
  std::fflush(stderr);
  lineOpen_ = true;
}

void StderrLines::EndProgress() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
}

void StderrLines::Line(const QString& line) {
  EndProgress();
  Print(line + u'\n');
  std::fflush(stderr);
}

void ProgressDisplay::ShowPage(int fileIndex, int page, int pages) {
  if (!err_.terminal()) return;
  if (fileIndex != shownFile_) err_.EndProgress();
  shownFile_ = fileIndex;
  err_.Progress(
      ProgressLine(fileIndex, rows_.Count(), os::ShownName(rows_.Item(fileIndex)), page, pages));
}

void ProgressDisplay::SourceStarted(int) {
  recorder_.Started();
}

void ProgressDisplay::SourceFinished(int fileIndex, int pages, const QStringList& delivered) {
  recorder_.Finished(fileIndex, pages, delivered);
}

}  // namespace pelloran
