// TIFF output of rendered pages through libtiff: one 24-bit RGB page, LZW-compressed,
// with its resolution in dots per inch.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <string>

namespace corvane {

// Appends a TIFF file of bitmap (converted to 24-bit RGB) to out. Resolution <= 0 writes
// no resolution tags. False (out unchanged) with a message when libtiff fails.
bool WriteTIFFPage(const TPDFBitmap& bitmap, double resolution, std::string& out,
                   std::string* error = nullptr);

} // namespace corvane
