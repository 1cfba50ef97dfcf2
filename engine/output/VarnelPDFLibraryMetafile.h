// Windows metafile writers: the stand-in for the platform's metafile object. Each file
// holds one picture: a 24-bit bitmap stretched over the metafile's area, so a WMF or
// EMF page carries the same pixels as the BMP output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

struct TMetafilePicture {
    const std::uint8_t* Pixels = nullptr; // B, G, R (and an unused byte) rows, top row first
    int Width = 0;                        // pixels of the bitmap
    int Height = 0;
    std::size_t Stride = 0;               // bytes per row
    int FrameWidth = 0;                   // metafile size in pixels (the bitmap is stretched over it)
    int FrameHeight = 0;
    double Resolution = 96;               // dots per inch of the frame
    int BytesPerPixel = 3;                // 3, or 4 for a 32-bit drawing surface
};

// A Windows metafile with a placeable header; empty when the picture cannot be stored
// (sizes beyond 16-bit coordinates or no pixels).
std::string WriteWindowsMetafile(const TMetafilePicture& picture);
// An enhanced metafile; empty when the picture cannot be stored.
std::string WriteEnhancedMetafile(const TMetafilePicture& picture);

} // namespace corvane
