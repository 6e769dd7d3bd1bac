// Errors libtiff recovers from while it decodes (a fax line with a bad code word, a strip
// cut short) still spoil the rows: the reader that notices them stops there as if the
// decoding had failed, so the page is known as damaged from that row.
#pragma once

#include <memory>

#include "tiffread/page_reader.h"
#include "tiffread/tiff_messages.h"

namespace pelloran::tiffread {

// Hands out the rows of `reader`, and raises ConvertError with libtiff's message at the first
// row after which `messages` counts an error more than when it was made. It must run on the
// thread that decodes (the one whose libtiff calls report into `messages`).
//
// A JPEG strip decoded from fewer bytes than it holds (TiffMessages::strayData) did not follow
// its data: when that shows within the first `firstStripRows` rows handed out, the page's
// tables do not fit its data, and UntrustedPage is raised (the page fails, not only from
// there on).
std::unique_ptr<PageReader> CheckRecoveredErrors(std::unique_ptr<PageReader> reader,
                                                 const TiffMessages& messages,
                                                 uint32_t firstStripRows = 0);

}  // namespace pelloran::tiffread
