// Colour through a page's own ICC profile (Little CMS): CMYK inks to sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelloran::tiffread {

// The colour space signature of an ICC profile ("CMYK", "RGB ", "GRAY", "Lab "…); empty
// when the bytes are too short to be a profile.
std::string IccColourSpace(const std::vector<uint8_t>& icc);

// A CMYK input profile and its transform to sRGB. The JPEG is written in sRGB and carries
// no profile, so a colour-managed viewer and a plain one show the same colours.
class CmykToSrgb {
 public:
  // Null when the profile cannot be used (not CMYK, damaged, or no colour management in
  // this build): the page then takes the plain formula (CmykToRgb).
  static std::shared_ptr<const CmykToSrgb> FromProfile(const std::vector<uint8_t>& icc);

  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;

  // `count` pixels of four 8-bit inks (0 no ink) to RGB triples. Safe to call from one
  // thread at a time per object.
  void Convert(const uint8_t* cmyk, uint8_t* rgb, uint32_t count) const;

 private:
  CmykToSrgb() = default;
  void* context_ = nullptr;
  void* transform_ = nullptr;
};

}  // namespace pelloran::tiffread
