// TIFF output of rendered pages through libtiff: one 24-bit RGB page, LZW-compressed,
// with its resolution in dots per inch.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// Appends a TIFF file of bitmap (converted to 24-bit RGB) to out. Resolution <= 0 writes
// no resolution tags. False (out unchanged) with a message when libtiff fails.
bool WriteTIFFPage(const TPDFBitmap& bitmap, double resolution, std::string& out,
                   std::string* error = nullptr);

// Reads the first image of a bilevel TIFF held in memory (any compression libtiff knows,
// the CCITT ones included). rows gets height rows of ceil(width / 8) bytes, most significant
// bit first, as the file's samples are stored (no photometric conversion). False with a message
// when libtiff cannot read the image or it is not 1 bit per pixel; maxPixels bounds its size.
// The rows read before a damaged one stay in rows and rowsRead counts them.
bool DecodeBilevelTIFF(const std::string& tiff, std::uint64_t maxPixels, std::int32_t& width,
                       std::int32_t& height, std::vector<std::uint8_t>& rows, std::int32_t& rowsRead,
                       std::string* error = nullptr);

} // namespace corvane
