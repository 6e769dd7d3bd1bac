/*
 * Wraps a page reader so that errors libtiff recovers from turn into exceptions at the row where
 * they show. The wrapper copies the error and stray-data counts of the shared TiffMessages when it
 * is made. After each row handed out or skipped, it compares them with the live counts. A rise in
 * the stray-data count within the first strip's rows becomes UntrustedPage, and any other new
 * error becomes ConvertError.
 */
#include "tiffread/damage_check.h"

#include <utility>

namespace pelloran::tiffread {
namespace {

class RecoveredErrorCheck : public PageReader {
 public:
  RecoveredErrorCheck(std::unique_ptr<PageReader> reader, const TiffMessages& messages,
                      uint32_t firstStripRows)
      : reader_(std::move(reader)),
        messages_(messages),
        errors_(messages.errors),
        strayData_(messages.strayData),
        firstStripRows_(firstStripRows) {
    info_ = reader_->Info();
    bufferBytes_ = reader_->BufferBytes();
  }

  const uint8_t* NextRow() override {
    const uint8_t* row = reader_->NextRow();
    ++rows_;
    // Checked after the row is decoded, since the errors are reported during that decode.
    ThrowOnNewError();
    return row;
  }

  // The reader's own skip, which starts at the strip or tile holding the first row wanted
  // instead of decoding every row before it.
  void SkipRows(uint32_t rows) override {
    reader_->SkipRows(rows);
    rows_ += rows;
    ThrowOnNewError();
  }

 private:
  void ThrowOnNewError() {
    if (messages_.errors != errors_) {
      // Updated before throwing, so a caller that catches and reads on is not stopped again by the
      // same error.
      errors_ = messages_.errors;
      // With firstStripRows 16, stray data seen at row 16 raises UntrustedPage, and at row 17 it
      // raises ConvertError.
      if (messages_.strayData != strayData_ && rows_ <= firstStripRows_) {
        throw UntrustedPage("the first strip does not decode with the page's tables (" +
                            messages_.latest + ")");
      }
      throw ConvertError(messages_.latest);
    }
  }

  std::unique_ptr<PageReader> reader_;
  // A reference: `messages` must outlive the wrapper.
  const TiffMessages& messages_;
  uint64_t errors_;
  uint64_t strayData_;
  uint32_t firstStripRows_;
  uint64_t rows_ = 0;  // handed out or skipped
};

}  // namespace

std::unique_ptr<PageReader> CheckRecoveredErrors(std::unique_ptr<PageReader> reader,
                                                 const TiffMessages& messages,
                                                 uint32_t firstStripRows) {
  return std::make_unique<RecoveredErrorCheck>(std::move(reader), messages, firstStripRows);
}

}  // namespace pelloran::tiffread
