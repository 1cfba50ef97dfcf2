// PNG output of rendered pages and stencil masks, and PNG input.
//
// The writer produces: signature, IHDR, pHYs, [tRNS], [iCCP], IDAT, IEND, with every row
// unfiltered and all rows in one zlib stream (split into IDAT chunks only past 2^31 - 1
// bytes, the chunk length limit). A 1-bit bitmap with a two-entry palette is written as
// colour type 3 at depth 1 (the stencil form); every other bitmap as 8-bit RGB (or RGBA
// with a mask). Write reports a compression failure instead of writing an empty image.
//
// The reader is tolerant: a wrong signature or a truncated chunk stops reading and it
// delivers what it has; nothing is thrown. Decoding (filters, interlace, bit depths,
// palettes) goes through libpng; sizes are bounded by PDFLimits().
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TPNGWriter {
public:
    // A bitmap that is neither 24-bit nor a 1-bit two-entry stencil is converted to 24 bits.
    explicit TPNGWriter(const TPDFBitmap& bitmap);

    // Dots per inch; 0 means 96.
    void SetResolution(int dpi) { Resolution = dpi; }
    // 0x00BBGGRR; written as a tRNS chunk.
    void SetTransparentColor(std::uint32_t rgb);
    // Alpha from the mask's first (blue) byte, inverted when asked; an empty mask changes nothing.
    void SetMask(const TPDFBitmap& mask, bool invert);
    void SetICCProfile(std::string_view profile);
    // zlib level for IDAT (default: zlib's default).
    void SetCompressionLevel(int level) { Level = level; }

    // Appends the file to out. False (out unchanged) when compression fails.
    bool Write(std::string& out, std::string* error = nullptr) const;

    // Pixels per metre written in pHYs for a resolution: dpi x 10000 div 254 + 1.
    static std::uint32_t PixelsPerMetre(int dpi);

private:
    TPDFBitmap Source;
    bool Stencil = false;
    int Resolution = 0;
    bool HasTransparent = false;
    std::uint32_t Transparent = 0;
    bool HasMask = false;
    std::int32_t MaskWidth = 0;
    std::int32_t MaskHeight = 0;
    std::vector<std::uint8_t> Mask;
    std::string CompressedProfile;
    int Level = -1;
};

class TPNGReader {
public:
    // Parses the chunks and decodes the image. False when no image could be decoded
    // (the chunk fields read so far stay available).
    bool ReadFromStream(std::string_view data);
    // The decoded image as a 24-bit bitmap (alpha dropped); false when there is none.
    bool MakeBitmap(TPDFBitmap& out) const;

    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    int Compression = 0;
    int Filter = 0;
    int Interlace = 0;
    std::string Palette;
    int PaletteEntries = 0;
    std::string Transparency; // at least 256 bytes, zero-padded
    std::string ImageData;    // the concatenated IDAT chunks
    int XDpi = 96;
    int YDpi = 96;
    std::string ICCProfile;
    std::vector<std::uint8_t> RGB;   // 8-bit R, G, B per pixel, rows top to bottom
    std::vector<std::uint8_t> Alpha; // one byte per pixel for colour types 4 and 6 (and tRNS)
    bool HasAlpha = false;
    std::size_t PalettePosition = 0;
    std::size_t TransparencyPosition = 0;
    std::size_t ImageDataPosition = 0;

private:
    bool Decode(std::string_view data);
};

} // namespace corvane
