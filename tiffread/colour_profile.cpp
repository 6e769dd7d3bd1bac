/*
 * Turns CMYK pixels into sRGB through the page's own ICC profile using Little CMS, or, in builds
 * without it, reports every profile as unusable. FromProfile checks the profile header, opens the
 * profile and a built-in sRGB profile in a private lcms2 context, and builds one 8-bit transform.
 * The object owns that context and transform, and Convert only runs the transform.
 */
#include "tiffread/colour_profile.h"

#if PELLORAN_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace pelloran::tiffread {

std::string IccColourSpace(const std::vector<uint8_t>& icc) {
  if (icc.size() < 128) return {};
  // An ICC header is 128 bytes, and its colour space signature is the four bytes at offset 16.
  return std::string(reinterpret_cast<const char*>(icc.data() + 16), 4);
}

#if PELLORAN_HAVE_LCMS2

namespace {

// lcms2's complaints about a damaged profile are not ours to print: the page then goes
// without it.
void QuietLog(cmsContext, cmsUInt32Number, const char*) {}

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(static_cast<cmsHPROFILE>(p));
  }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

}  // namespace

std::shared_ptr<const CmykToSrgb> CmykToSrgb::FromProfile(const std::vector<uint8_t>& icc) {
  if (IccColourSpace(icc) != "CMYK") return nullptr;
  // Made before the context so that, from the assignment below on, every early return frees the
  // context through the destructor.
  std::shared_ptr<CmykToSrgb> result(new CmykToSrgb());
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) return nullptr;
  result->context_ = context;  // freed with the result from here on
  cmsSetLogErrorHandlerTHR(context, QuietLog);
  ProfilePtr input(
      cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  ProfilePtr srgb(cmsCreate_sRGBProfileTHR(context));
  // The header said CMYK, but lcms2's own reading of the profile must agree as well.
  if (!input || !srgb || cmsGetColorSpace(input.get()) != cmsSigCmykData) return nullptr;
  // The intent the profile asks for, when it has tables for it; perceptual otherwise.
  cmsUInt32Number intent = cmsGetHeaderRenderingIntent(input.get());
  // Intents above absolute colorimetric are not one of the four standard ones. A header asking for
  // relative colorimetric with no table for it also falls back to perceptual.
  if (intent > INTENT_ABSOLUTE_COLORIMETRIC ||
      !cmsIsIntentSupported(input.get(), intent, LCMS_USED_AS_INPUT)) {
    intent = INTENT_PERCEPTUAL;
  }
  result->transform_ =
      cmsCreateTransformTHR(context, input.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, intent, 0);
  if (!result->transform_) return nullptr;
  return result;
}

CmykToSrgb::~CmykToSrgb() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void CmykToSrgb::Convert(const uint8_t* cmyk, uint8_t* rgb, uint32_t count) const {
  // `cmyk` must hold 4 × count bytes and `rgb` 3 × count bytes.
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, count);
}

#else

std::shared_ptr<const CmykToSrgb> CmykToSrgb::FromProfile(const std::vector<uint8_t>&) {
  return nullptr;
}

CmykToSrgb::~CmykToSrgb() = default;

void CmykToSrgb::Convert(const uint8_t*, uint8_t*, uint32_t) const {}

#endif

}  // namespace pelloran::tiffread
