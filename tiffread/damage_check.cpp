#include "tiffread/damage_check.h"

#include <utility>

namespace pelloran::tiffread {
namespace {

class RecoveredErrorCheck : public PageReader {
 public:
  RecoveredErrorCheck(std::unique_ptr<PageReader> reader, const TiffMessages& messages)
      : reader_(std::move(reader)), messages_(messages), errors_(messages.errors) {
    info_ = reader_->Info();
    bufferBytes_ = reader_->BufferBytes();
  }

  const uint8_t* NextRow() override {
    const uint8_t* row = reader_->NextRow();
    ThrowOnNewError();
    return row;
  }

  // The reader's own skip, which starts at the strip or tile holding the first row wanted
  // instead of decoding every row before it.
  void SkipRows(uint32_t rows) override {
    reader_->SkipRows(rows);
    ThrowOnNewError();
  }

 private:
  void ThrowOnNewError() {
    if (messages_.errors != errors_) {
      errors_ = messages_.errors;
      throw ConvertError(messages_.latest);
    }
  }

  std::unique_ptr<PageReader> reader_;
  const TiffMessages& messages_;
  uint64_t errors_;
};

}  // namespace

std::unique_ptr<PageReader> CheckRecoveredErrors(std::unique_ptr<PageReader> reader,
                                                 const TiffMessages& messages) {
  return std::make_unique<RecoveredErrorCheck>(std::move(reader), messages);
}

}  // namespace pelloran::tiffread
