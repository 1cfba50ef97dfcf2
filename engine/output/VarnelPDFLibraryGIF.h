// GIF output of rendered pages: an octree quantizer down to 256 colours, then one
// GIF87a image with a 256-entry local colour table, LZW-compressed.
//
// GIF sizes are 16-bit: a page wider or taller than 65535 pixels is refused with a
// message (never written truncated).
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct TOctreeNode {
    bool Leaf = false;
    std::uint32_t PixelCount = 0;
    std::uint64_t RedSum = 0;
    std::uint64_t GreenSum = 0;
    std::uint64_t BlueSum = 0;
    TOctreeNode* NextReducible = nullptr;
    std::array<std::unique_ptr<TOctreeNode>, 8> Children;
    int PaletteIndex = 0;
};

struct TGIFPaletteEntry {
    std::uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
};

// Maps colours to palette indices through a 32768-cell table of 5-bit-per-channel cells,
// filled on demand with the nearest entry.
class TFastColorLookup {
public:
    explicit TFastColorLookup(const std::array<TGIFPaletteEntry, 256>& palette, int count = 256);
    std::uint8_t IndexOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

private:
    std::array<TGIFPaletteEntry, 256> Entries;
    int Count;
    std::vector<std::int16_t> Cells;
};

class TColorQuantizer {
public:
    TColorQuantizer(int maxColors = 256, int colorBits = 8);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // A new 8-bit bitmap of the same size with the palette built from source (24 bits).
    TPDFBitmap Quantize(const TPDFBitmap& source);
    const std::array<TGIFPaletteEntry, 256>& Palette() const { return Entries; }
    int LeafCount() const { return Leaves; }

private:
    void AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void Reduce();
    void BuildPalette(TOctreeNode* node, int& next);

    std::unique_ptr<TOctreeNode> Root;
    int Leaves = 0;
    int MaxColors;
    int ColorBits;
    std::array<TOctreeNode*, 8> Reducible{};
    std::array<TGIFPaletteEntry, 256> Entries{};
};

// LZW compression of 8-bit pixels into GIF data sub-blocks (minimum code size byte first,
// the zero block last).
class TGIFEncoder {
public:
    void Compress(std::string& out, int bitsPerPixel, const std::uint8_t* pixels, std::size_t count);
};

class TPDFGIFWriter {
public:
    // Quantizes the bitmap (any format; converted to 24 bits first).
    void SetBitmap(const TPDFBitmap& bitmap);
    // Appends the file to out; false with a message when the image cannot be a GIF.
    bool Write(std::string& out, std::string* error = nullptr) const;

    const TPDFBitmap& Indexed() const { return Image; }
    const std::array<TGIFPaletteEntry, 256>& Palette() const { return Entries; }

private:
    TPDFBitmap Image;
    std::array<TGIFPaletteEntry, 256> Entries{};
};

} // namespace corvane
