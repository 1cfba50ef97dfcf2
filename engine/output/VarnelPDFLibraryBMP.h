// The BMP writer of rendered pages: a 24-bit, bottom-up, uncompressed BMP made from a 24-bit
// bitmap or from the 32-bit drawing surface a page is rendered into, streamed a row at a time
// so that no second copy of the page is made.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane {

// Receives the file's bytes in order; false stops the writing.
using TPDFByteSink = std::function<bool(std::string_view bytes)>;

// Both pixels-per-metre fields of a BMP header for a resolution in dots per inch.
std::int32_t BMPPixelsPerMetre(double resolution);

// The size in bytes of the BMP WriteBMP24 makes of bitmap.
std::uint64_t BMPFileSize(const TPDFBitmap& bitmap);

// Writes bitmap (24 bits, or 32 bits whose fourth byte is ignored) as a 24-bit BMP whose
// resolution fields hold BMPPixelsPerMetre(resolution). False when the bitmap has another
// depth or the sink refused bytes (what was written stays written).
bool WriteBMP24(const TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink);

// The same for a 32-bit page buffer that is reused for the next page: each row is made white
// (every byte 0xFF, as Fill(0xFFFFFF) leaves it) right after it is packed, while it is still in
// the processor's cache, so that the next page needs no separate fill. Other depths: false,
// nothing written. After a refused write the rows are partly white.
bool WriteBMP24ThenWhiten(TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink);

} // namespace corvane
