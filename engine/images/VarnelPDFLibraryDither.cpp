/*
 * Implements TVPLImage, a raster whose samples are packed in one owned byte vector, and the Stucki
 * black-and-white ditherer. Create checks and sizes the buffer, and every other operation reaches
 * samples through Row, Sample and SetSample, which know the bit packing. ConvertBits,
 * ApplyPalette, AddAlpha and Resample build a second image with the constructor and move it over
 * this one. If that constructor throws, the original is left as it was. Dither keeps three rows of
 * accumulated error per colour channel and scans the rows alternately left to right and right to
 * left.
 */
#include "images/VarnelPDFLibraryDither.h"

#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// These are the depths Create accepts. Any other depth leaves the image empty, and ConvertBits
// ignores it as a target.
bool SupportedDepth(std::int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// The largest value a sample of this depth holds: 1 for 1 bit, 15 for 4 bits, 255 for 8 bits and
// 65535 for 16 bits.
std::uint32_t MaxSample(std::int32_t bits) {
    return bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
}

} // namespace

// Every field is reset before validation, so a non-positive size or an unsupported depth returns
// an empty image rather than keeping the old one. Sizes past the limits throw instead.
void TVPLImage::Create(std::int32_t width, std::int32_t bitsPerComponent, std::int32_t components,
                       std::int32_t height) {
    Data.clear();
    Palette.clear();
    Width = Height = Components = BitsPerComponent = 0;
    Stride = 0;
    if (width <= 0 || height <= 0 || components <= 0 || !SupportedDepth(bitsPerComponent)) return;
    const TPDFLimits& lim = PDFLimits();
    // Colour spaces give at most 32 components; anything else is not an image.
    if (width > lim.MaxPixelsPerSide || height > lim.MaxPixelsPerSide || components > 32 ||
        std::uint64_t(width) * std::uint64_t(height) > lim.MaxPixels)
        throw EPDFLimitExceeded("Image of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels exceeds the image size bound");
    // Rows are padded to whole bytes. For example, width 10 with 3 components at 1 bit gives 30
    // bits, so the stride is 4 bytes. The products are taken in 64 bits so the limit test cannot
    // be fooled by overflow.
    const std::uint64_t rowBits =
        std::uint64_t(width) * std::uint64_t(components) * std::uint64_t(bitsPerComponent);
    const std::uint64_t stride = (rowBits + 7) / 8;
    const std::uint64_t bytes = stride * std::uint64_t(height);
    if (bytes > lim.MaxDecodedStreamBytes)
        throw EPDFLimitExceeded("Image of " + std::to_string(bytes) +
                                " bytes exceeds the decoded size bound");
    Width = width;
    Height = height;
    Components = components;
    BitsPerComponent = bitsPerComponent;
    Stride = static_cast<std::size_t>(stride);
    Data.assign(static_cast<std::size_t>(bytes), 0);
}

// Only the shorter of the two lengths is copied. Bytes past the input keep their current value,
// which is zero right after Create.
void TVPLImage::LoadData(std::string_view bytes) {
    std::memcpy(Data.data(), bytes.data(), std::min(Data.size(), bytes.size()));
}

// Returns null for an empty image or a row outside 0..Height-1. ReadRow and WriteRow turn that
// null into an empty result or a no-op.
std::uint8_t* TVPLImage::Row(std::int32_t y) {
    if (Data.empty() || y < 0 || y >= Height) return nullptr;
    return Data.data() + std::size_t(y) * Stride;
}

const std::uint8_t* TVPLImage::Row(std::int32_t y) const {
    if (Data.empty() || y < 0 || y >= Height) return nullptr;
    return Data.data() + std::size_t(y) * Stride;
}

// Samples below 8 bits are packed most significant bit first. For example, at 2 bits, index 5
// starts at bit 10: that is byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
std::uint32_t TVPLImage::Sample(const std::uint8_t* row, std::size_t index) const {
    switch (BitsPerComponent) {
    case 8:
        return row[index];
    case 16:
        return (std::uint32_t(row[2 * index]) << 8) | row[2 * index + 1];
    default: {
        const std::size_t bit = index * std::size_t(BitsPerComponent);
        const int shift = 8 - BitsPerComponent - int(bit % 8);
        return (row[bit / 8] >> shift) & MaxSample(BitsPerComponent);
    }
    }
}

// The mask clears only this sample's bit field before the new value is ORed in, so neighbouring
// samples in the same byte are untouched.
void TVPLImage::SetSample(std::uint8_t* row, std::size_t index, std::uint32_t value) {
    switch (BitsPerComponent) {
    case 8:
        row[index] = static_cast<std::uint8_t>(value);
        return;
    case 16:
        row[2 * index] = static_cast<std::uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<std::uint8_t>(value);
        return;
    default: {
        const std::size_t bit = index * std::size_t(BitsPerComponent);
        const int shift = 8 - BitsPerComponent - int(bit % 8);
        const std::uint32_t mask = MaxSample(BitsPerComponent) << shift;
        row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
    }
    }
}

std::vector<std::int32_t> TVPLImage::ReadRow(std::int32_t y) const {
    std::vector<std::int32_t> out;
    const std::uint8_t* row = Row(y);
    if (!row) return out;
    const std::size_t n = std::size_t(Width) * std::size_t(Components);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int32_t>(Sample(row, i));
    return out;
}

void TVPLImage::WriteRow(std::int32_t y, const std::vector<std::int32_t>& samples) {
    std::uint8_t* row = Row(y);
    if (!row) return;
    // Writes as many samples as both the vector and the row hold. Each value is clamped to the
    // depth's range, so at 4 bits -3 is written as 0 and 20 as 15.
    const std::size_t n = std::min(samples.size(), std::size_t(Width) * std::size_t(Components));
    const std::uint32_t top = MaxSample(BitsPerComponent);
    for (std::size_t i = 0; i < n; ++i)
        SetSample(row, i, static_cast<std::uint32_t>(std::clamp<std::int64_t>(samples[i], 0, top)));
}

// Builds a lookup table with one entry per source value and maps every sample through it. With
// scale, the rounded ratio sends 4-bit 7 to (7*255*2 + 15) / 30 = 119 at 8 bits. Palette and entry
// size carry over unchanged.
void TVPLImage::ConvertBits(std::int32_t newBits, bool scale) {
    if (Data.empty() || !SupportedDepth(newBits) || newBits == BitsPerComponent) return;
    TVPLImage out(Width, newBits, Components, Height);
    out.Palette = Palette;
    out.PaletteEntryBytes = PaletteEntryBytes;
    const std::uint32_t oldMax = MaxSample(BitsPerComponent);
    const std::uint32_t newMax = MaxSample(newBits);
    // One table per source value: at most 65536 entries.
    std::vector<std::uint32_t> map(std::size_t(oldMax) + 1);
    for (std::uint32_t s = 0; s <= oldMax; ++s)
        map[s] = scale ? static_cast<std::uint32_t>((std::uint64_t(s) * newMax * 2 + oldMax) /
                                                    (2 * std::uint64_t(oldMax)))
                       : std::min(s, newMax);
    const std::size_t n = std::size_t(Width) * std::size_t(Components);
    for (std::int32_t y = 0; y < Height; ++y) {
        const std::uint8_t* src = Row(y);
        std::uint8_t* dst = out.Row(y);
        // At 8 bits each sample is a whole byte, so it is stored directly instead of through
        // SetSample.
        if (newBits == 8)
            for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(map[Sample(src, i)]);
        else
            for (std::size_t i = 0; i < n; ++i) out.SetSample(dst, i, map[Sample(src, i)]);
    }
    *this = std::move(out);
}

// Complementing each byte of a 16-bit sample gives 65535 - s, so both depths need nothing more
// than a byte-wise complement.
void TVPLImage::Invert() {
    if (Data.empty()) return;
    if (BitsPerComponent <= 8) {
        // Complementing whole bytes inverts every packed sample; the pad bits of a row change
        // too, which nothing reads.
        for (auto& b : Data) b = static_cast<std::uint8_t>(~b);
        return;
    }
    for (auto& b : Data) b = static_cast<std::uint8_t>(~b); // 16-bit: 65535 - s byte by byte
}

// The new image is zero-filled, so an index at or past the palette's entry count stays black. At
// 16 bits the whole sample is the index.
void TVPLImage::ApplyPalette(std::string_view rgbTriples) {
    if (Data.empty() || Components != 1 || rgbTriples.size() % 3 != 0) return;
    const std::size_t entries = rgbTriples.size() / 3;
    TVPLImage out(Width, 8, 3, Height);
    for (std::int32_t y = 0; y < Height; ++y) {
        const std::uint8_t* src = Row(y);
        std::uint8_t* dst = out.Row(y);
        for (std::int32_t x = 0; x < Width; ++x) {
            const std::size_t i = Sample(src, std::size_t(x));
            if (i < entries) std::memcpy(dst + 3 * std::size_t(x), rgbTriples.data() + 3 * i, 3);
        }
    }
    *this = std::move(out);
}

// Needs at least 8 bits per component so that samples are whole bytes and can be copied pixel by
// pixel, interleaving each pixel's components with the mask's one sample.
void TVPLImage::AddAlpha(const TVPLImage& mask) {
    if (Data.empty() || mask.Data.empty() || mask.Width != Width || mask.Height != Height ||
        mask.BitsPerComponent != BitsPerComponent || mask.Components != 1 || BitsPerComponent < 8)
        return;
    TVPLImage out(Width, BitsPerComponent, Components + 1, Height);
    const std::size_t bytes = std::size_t(BitsPerComponent / 8);
    const std::size_t pixelIn = bytes * std::size_t(Components);
    for (std::int32_t y = 0; y < Height; ++y) {
        const std::uint8_t* src = Row(y);
        const std::uint8_t* m = mask.Row(y);
        std::uint8_t* dst = out.Row(y);
        for (std::int32_t x = 0; x < Width; ++x) {
            std::memcpy(dst, src, pixelIn);
            std::memcpy(dst + pixelIn, m, bytes);
            dst += pixelIn + bytes;
            src += pixelIn;
            m += bytes;
        }
    }
    *this = std::move(out);
}

// Column sources are computed once. For example, shrinking width 4 to 10 columns... rather,
// stretching width 4 to 10 maps column 7 to 7 * 4 / 10 = 2; rows are mapped the same way as they
// are produced.
void TVPLImage::Resample(std::int32_t newWidth, std::int32_t newHeight) {
    if (Data.empty() || newWidth <= 0 || newHeight <= 0) return;
    if (newWidth == Width && newHeight == Height) return;
    TVPLImage out(Width > 0 ? newWidth : 0, BitsPerComponent, Components, newHeight);
    out.Palette = Palette;
    out.PaletteEntryBytes = PaletteEntryBytes;
    std::vector<std::size_t> column(static_cast<std::size_t>(newWidth));
    for (std::int32_t x = 0; x < newWidth; ++x)
        column[std::size_t(x)] = static_cast<std::size_t>(std::int64_t(x) * Width / newWidth);
    const std::size_t comps = std::size_t(Components);
    for (std::int32_t y = 0; y < newHeight; ++y) {
        const std::uint8_t* src = Row(static_cast<std::int32_t>(std::int64_t(y) * Height / newHeight));
        std::uint8_t* dst = out.Row(y);
        for (std::int32_t x = 0; x < newWidth; ++x)
            for (std::size_t c = 0; c < comps; ++c)
                out.SetSample(dst, std::size_t(x) * comps + c,
                              Sample(src, column[std::size_t(x)] * comps + c));
    }
    *this = std::move(out);
}

// Each output pixel is the thresholded colour plus the rounded share of error already pushed onto
// it. The error of that choice is spread with weights 8 and 4 ahead on this row, and with 2 4 8 4
// 2 and 1 2 4 2 1 on the next two rows; these weights sum to 42.
void TStuckiDitherer::Dither(const TPDFBitmap& source, TPDFBitmap& target) {
    const int bpp = source.BitsPerPixel();
    if (source.Empty() || (bpp != 24 && bpp != 32)) {
        target.SetSize(0, 0, 1);
        return;
    }
    const std::int32_t w = source.Width();
    const std::int32_t h = source.Height();
    target.SetSize(w, h, 1);
    // Spare cells on both sides let the offsets of up to two cells from the first or last pixel
    // land in the buffer without any bounds tests.
    const std::size_t cells = std::size_t(w) + 2 * Spare;
    // Three rows (this one and the next two) of accumulated error per channel.
    std::vector<int> err[3][3];
    for (auto& row : err)
        for (auto& channel : row) channel.assign(cells, 0);
    // 24-bit pixels are 3 bytes and 32-bit pixels are 4. Only the first three bytes of each are
    // read.
    const std::size_t step = std::size_t(bpp / 8);
    int dir = 1;
    auto share = [](std::vector<int>& row, std::int64_t cell, int amount) {
        row[std::size_t(cell)] += amount;
    };
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = source.ScanLine(y);
        std::uint8_t* dst = target.ScanLine(y);
        std::memset(dst, 0, target.RowBytes());
        for (std::int32_t i = 0; i < w; ++i) {
            // The direction flips on every row (serpentine), and the error offsets follow dir, so
            // the error always goes to pixels not yet visited on this row.
            const std::int32_t x = dir > 0 ? i : w - 1 - i;
            const std::int64_t cell = std::int64_t(x) + Spare;
            int value[3];
            for (int c = 0; c < 3; ++c) {
                // Rounding example: an accumulated 85 adds (85 + 21) / 42 = 2, and -85 adds -2, so
                // negative error is not biased toward zero.
                const int acc = err[0][c][std::size_t(cell)];
                // Rounded division by 42, symmetric for negative sums.
                const int add = acc >= 0 ? (acc + Divisor / 2) / Divisor : -((-acc + Divisor / 2) / Divisor);
                // Source pixels are stored as B, G, R, so index 2 - c gives red for c = 0 and blue
                // for c = 2, matching LookupIndex's argument order.
                value[c] = std::clamp(int(src[std::size_t(x) * step + std::size_t(2 - c)]) + add, 0, 255);
            }
            const int index = LookupIndex(value[0], value[1], value[2]);
            const int chosen = index ? 255 : 0;
            // Index 1 (white) sets the pixel's bit, most significant bit first. The row was zeroed
            // just before, so black needs no write.
            if (index) dst[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            for (int c = 0; c < 3; ++c) {
                const int e = value[c] - chosen;
                if (e == 0) continue;
                share(err[0][c], cell + dir, 8 * e);
                share(err[0][c], cell + 2 * dir, 4 * e);
                static constexpr int next[5] = {2, 4, 8, 4, 2};
                static constexpr int after[5] = {1, 2, 4, 2, 1};
                for (int k = -2; k <= 2; ++k) {
                    share(err[1][c], cell + k * dir, next[k + 2] * e);
                    share(err[2][c], cell + k * dir, after[k + 2] * e);
                }
            }
        }
        // Rotates the three error rows. The next row becomes current, the row after it becomes
        // next, and the finished row is zeroed and reused as the farthest row.
        for (int c = 0; c < 3; ++c) {
            std::swap(err[0][c], err[1][c]);
            std::swap(err[1][c], err[2][c]);
            std::fill(err[2][c].begin(), err[2][c].end(), 0);
        }
        dir = -dir;
    }
}

} // namespace corvane
