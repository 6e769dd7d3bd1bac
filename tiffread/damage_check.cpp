#include "tiffread/damage_check.h"

#include <utility>

namespace pelloran::tiffread {
namespace {

class RecoveredErrorCheck : public PageReader {
 public:
  RecoveredErrorCheck(std::unique_ptr<PageReader> reader, const TiffMessages& messages)
      : reader_(std::move(reader)), messages_(messages), errors_(messages.errors) {
    info_ = reader_->Info();
  }

  const uint8_t* NextRow() override {
    const uint8_t* row = reader_->NextRow();
    if (messages_.errors != errors_) {
      errors_ = messages_.errors;
      throw ConvertError(messages_.latest);
    }
    return row;
  }

 private:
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
