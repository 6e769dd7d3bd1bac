// A private temporary folder for one fuzz input: the input bytes written to a file in it,
// everything in it removed again when the run of that input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace pelloran::fuzz {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "pelloran-fuzz-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;  // mode 0700
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

  // Writes `size` bytes as `name`; false when the file cannot be written whole.
  bool Write(const std::string& name, const uint8_t* data, size_t size) const {
    std::FILE* file = std::fopen(Path(name).c_str(), "wb");
    if (!file) return false;
    const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && whole;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pelloran::fuzz
