// Raw image buffers (packed samples of any supported depth) and the Stucki ditherer
// that turns a 24-bit bitmap into black and white.
//
// Contract:
// - TVPLImage owns its samples: rows of Stride bytes, top row first, samples packed most
//   significant bit first, components interleaved, 16-bit samples big-endian. Width,
//   Height and Components are positive and BitsPerComponent is 1, 2, 4, 8 or 16, or the
//   image has no data (Size() == 0) and every operation leaves it so.
// - Sizes are bounded by PDFLimits() (pixels per side, pixels per image, and the decoded
//   stream cap for the bytes): Create throws EPDFLimitExceeded beyond them.
// - Operations that cannot apply (wrong depth, mismatched mask) leave the image unchanged.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TVPLImage {
public:
    TVPLImage() = default;
    TVPLImage(std::int32_t width, std::int32_t bitsPerComponent, std::int32_t components,
              std::int32_t height) {
        Create(width, bitsPerComponent, components, height);
    }

    // A zero-filled image; an unsupported depth or a non-positive size gives no data.
    void Create(std::int32_t width, std::int32_t bitsPerComponent, std::int32_t components,
                std::int32_t height);

    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Components = 0;
    std::int32_t BitsPerComponent = 0;
    std::size_t Stride = 0;
    // Optional palette: entries of PaletteEntryBytes bytes each (3: R, G, B; 4: stencil
    // entries B, G, R, A as the decoder sets them).
    std::string Palette;
    int PaletteEntryBytes = 3;

    std::size_t Size() const { return Data.size(); }
    bool Empty() const { return Data.empty(); }
    // Copies min(Size(), bytes.size()) bytes from the start.
    void LoadData(std::string_view bytes);
    std::uint8_t* Row(std::int32_t y);
    const std::uint8_t* Row(std::int32_t y) const;
    std::vector<std::int32_t> ReadRow(std::int32_t y) const;
    void WriteRow(std::int32_t y, const std::vector<std::int32_t>& samples);
    const std::vector<std::uint8_t>& Bytes() const { return Data; }
    std::vector<std::uint8_t>& Bytes() { return Data; }

    // To another supported depth. With scale, s -> round(s * (2^new - 1) / (2^old - 1));
    // without, samples are clamped to 2^new - 1 (palette indexes).
    void ConvertBits(std::int32_t newBits, bool scale);
    // 1 bit: every byte complemented; otherwise s -> (2^bits - 1) - s.
    void Invert();
    // A 1-component image becomes 8-bit RGB through palette (R, G, B triples); an index
    // beyond the palette gives black. A palette whose length is not a multiple of 3 is ignored.
    void ApplyPalette(std::string_view rgbTriples);
    // Appends mask's samples as one more component when the mask has the same size and
    // depth and one component.
    void AddAlpha(const TVPLImage& mask);
    // Nearest neighbour: (x, y) takes (x * Width / newWidth, y * Height / newHeight).
    void Resample(std::int32_t newWidth, std::int32_t newHeight);

private:
    std::uint32_t Sample(const std::uint8_t* row, std::size_t index) const;
    void SetSample(std::uint8_t* row, std::size_t index, std::uint32_t value);
    std::vector<std::uint8_t> Data;
};

// Error diffusion with the Stucki weights (divisor 42) and a serpentine scan.
class TStuckiDitherer {
public:
    // target becomes a 1-bit bitmap of source's size (palette entry 0 black, 1 white);
    // source must be 24 or 32 bits per pixel, else target is left empty.
    void Dither(const TPDFBitmap& source, TPDFBitmap& target);

    // The monochrome lookup: 1 (white) when 77 R + 150 G + 29 B > 0x7F00, else 0.
    static int LookupIndex(int r, int g, int b) { return 77 * r + 150 * g + 29 * b > 0x7F00 ? 1 : 0; }

private:
    static constexpr int Spare = 8; // accumulator cells beyond each end of a row
    static constexpr int Divisor = 42;
};

} // namespace corvane
