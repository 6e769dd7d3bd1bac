// How the page splitter names the pages of one file, shared by the splitter and the run.
//
// Page k of a file split with prefix P is P + PageSuffix(k) + ".tif". The first 17,576
// pages get three letters, "aaa" to "zzz"; every further block of 17,576 pages puts one
// more "zzz" in front ("zzzaaa" … "zzzzzz", then "zzzzzzaaa" …). Because "." sorts before
// any letter, the names listed in ascending order are the pages in page order, however
// many there are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

inline constexpr std::uint64_t kPagesPerSuffixBlock = 26 * 26 * 26;

// The suffix of page `position` (1 for the first page). Position 0 has none: "".
inline std::string PageSuffix(std::uint64_t position) {
  if (position == 0) return {};
  std::uint64_t index = position - 1;
  std::uint64_t block = index / kPagesPerSuffixBlock;
  std::uint64_t within = index % kPagesPerSuffixBlock;
  std::string suffix;
  suffix.reserve(3 * (block + 1));
  for (std::uint64_t b = 0; b < block; ++b) suffix += "zzz";
  suffix += static_cast<char>('a' + within / (26 * 26));
  suffix += static_cast<char>('a' + within / 26 % 26);
  suffix += static_cast<char>('a' + within % 26);
  return suffix;
}

// The page position a suffix stands for; nothing when it is no suffix PageSuffix makes.
inline std::optional<std::uint64_t> PagePosition(std::string_view suffix) {
  if (suffix.size() < 3 || suffix.size() % 3 != 0) return std::nullopt;
  std::uint64_t block = suffix.size() / 3 - 1;
  for (std::uint64_t b = 0; b < block; ++b)
    if (suffix.substr(b * 3, 3) != "zzz") return std::nullopt;
  std::string_view last = suffix.substr(block * 3);
  std::uint64_t within = 0;
  for (char c : last) {
    if (c < 'a' || c > 'z') return std::nullopt;
    within = within * 26 + static_cast<std::uint64_t>(c - 'a');
  }
  return block * kPagesPerSuffixBlock + within + 1;
}

}  // namespace pelloran
