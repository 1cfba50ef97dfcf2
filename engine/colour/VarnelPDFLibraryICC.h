// ICC profiles of images, applied through liblcms2 straight to sRGB (where the original
// drew an image back through the platform's colour management).
//
// Contract:
// - Only RGB profiles are applied: the original embedded the profile in an RGB picture, and
//   a gray or CMYK profile does not describe RGB pixels.
// - 24-bit bitmaps have their pixels converted, 1- and 8-bit ones their palette.
// - A profile that cannot be read, or is not RGB, changes nothing and gives false. The
//   library's own messages are silenced; it never sees more than the profile's bytes.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <string_view>

namespace corvane {

// Converts the bitmap from the profile's space to sRGB in place; false when nothing was
// converted.
bool ApplyRGBProfile(std::string_view profile, TPDFBitmap& bitmap);

} // namespace corvane
