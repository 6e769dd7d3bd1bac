// The decoded page held whole, for orientations that read its rows bottom to top.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "page2jpeg/tool_files.h"
#include "tiffread/page_reader.h"

namespace pelloran::page2jpeg {
using namespace tiffread;  // the pixels and page readers the converter is made of

// The decoded page, held for orientations that read rows bottom to top (3, 4): in memory
// when it fits the budget, otherwise in an unlinked temporary file beside the output.
class PageStore {
 public:
  PageStore(uint64_t rowBytes, uint32_t rows, uint64_t budget, const std::string& folder)
      : rowBytes_(rowBytes) {
    const uint64_t total = CheckedMul(rowBytes, rows);
    if (total <= budget) {
      memory_.resize(static_cast<size_t>(total));
      return;
    }
    spill_ = std::make_unique<ScratchFile>(folder);
  }
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  void WriteRow(uint32_t y, const uint8_t* src) {
    const uint64_t offset = uint64_t{y} * rowBytes_;
    if (!spill_) {
      std::memcpy(memory_.data() + offset, src, static_cast<size_t>(rowBytes_));
    } else if (!spill_->WriteAt(src, static_cast<size_t>(rowBytes_), offset)) {
      throw ConvertError("cannot write the spill file: " + LastSystemError());
    }
  }

  void Read(uint32_t y, uint64_t start, uint64_t len, uint8_t* dst) const {
    const uint64_t offset = uint64_t{y} * rowBytes_ + start;
    if (!spill_) {
      std::memcpy(dst, memory_.data() + offset, static_cast<size_t>(len));
    } else if (!spill_->ReadAt(dst, static_cast<size_t>(len), offset)) {
      throw ConvertError("cannot read back the spill file");
    }
  }

 private:
  uint64_t rowBytes_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> spill_;
};

}  // namespace pelloran::page2jpeg
