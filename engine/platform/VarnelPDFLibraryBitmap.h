// The platform's device-independent bitmap: what rendered pages, image XObjects and
// pattern cells are drawn into and handed around as.
//
// Pixels are stored top row first; each row is padded to a multiple of 4 bytes.
// Formats: 24 bits (B, G, R: rendered pages), 32 bits (B, G, R, A with straight
// alpha, 255 opaque), 8 and 1 bits with a palette (palette and mask images).
// Colours at this interface are 0x00BBGGRR, as everywhere in the engine.
// Sizes are bounded by PDFLimits() (pixels per side and pixels per bitmap): a larger
// request throws EPDFLimitExceeded and leaves the bitmap as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Leaves elements a vector adds without a value uninitialised: a page buffer is painted right
// after it grows, and zeroing it first would be one more pass over megabytes of memory.
template <class T> struct TPDFUninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = TPDFUninitialisedAllocator<U>;
    };
    TPDFUninitialisedAllocator() = default;
    template <class U> TPDFUninitialisedAllocator(const TPDFUninitialisedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

class TPDFBitmap {
public:
    TPDFBitmap() = default;
    TPDFBitmap(std::int32_t width, std::int32_t height, int bitsPerPixel = 24);

    // New size and format; pixels become 0 (black, or palette entry 0). Width or
    // height 0 gives an empty bitmap. bitsPerPixel: 1, 8, 24 or 32.
    void SetSize(std::int32_t width, std::int32_t height, int bitsPerPixel = 24);

    // New size and format keeping the pixel memory when it is large enough (a page buffer
    // reused for the next page, or an image's rows about to be decoded); the pixels are left
    // as they are: fill before use. Palette bitmaps get the palette SetSize gives.
    void Reshape(std::int32_t width, std::int32_t height, int bitsPerPixel = 24);

    // 32 bits only: the fourth byte of each pixel carries no alpha (a drawing surface whose
    // painter leaves it undefined); such pixels read as opaque. SetSize and Reshape clear it.
    bool AlphaIgnored() const { return NoAlpha; }
    void SetAlphaIgnored(bool on) { NoAlpha = on && Bits == 32; }

    std::int32_t Width() const { return W; }
    std::int32_t Height() const { return H; }
    int BitsPerPixel() const { return Bits; }
    bool Empty() const { return W == 0 || H == 0; }
    // Bytes per row including the padding to 4 bytes.
    std::size_t RowBytes() const { return Stride; }
    static std::size_t RowBytesFor(std::int32_t width, int bitsPerPixel);

    // Row y counted from the top; nullptr when y is outside the bitmap.
    std::uint8_t* ScanLine(std::int32_t y);
    const std::uint8_t* ScanLine(std::int32_t y) const;

    // Palette of 1- and 8-bit bitmaps (0x00BBGGRR); SetSize gives 2 or 256 entries,
    // black to white.
    std::vector<std::uint32_t> Palette;

    // Whole-bitmap fill; for palette bitmaps the palette entry nearest in value is not
    // searched: rgb is taken as the index.
    void Fill(std::uint32_t rgb);
    // 0x00BBGGRR of a pixel (through the palette for 1 and 8 bits); 0 outside.
    std::uint32_t PixelRGB(std::int32_t x, std::int32_t y) const;
    // Alpha 0..255 (255 but for 32-bit bitmaps).
    std::uint8_t PixelAlpha(std::int32_t x, std::int32_t y) const;
    // For 24 and 32 bits (32 bits: alpha 255); palette bitmaps take rgb as the index.
    void SetPixelRGB(std::int32_t x, std::int32_t y, std::uint32_t rgb);

    // Resolution fields of the BMP header.
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
    // Both fields from dots per inch (72 dpi -> 2835).
    void SetResolution(double dpi);

    // A BMP file: file header, 40-byte info header, palette, rows bottom-up.
    std::string SaveToBMP() const;
    // Reads an uncompressed BMP (1, 4, 8, 24, 32 bits; 4 bits become 8; 32 bits with
    // BI_BITFIELDS in the usual masks). Untrusted input: false with a reason on any
    // damage; out is changed only on success. Limits as for SetSize.
    static bool LoadFromBMP(std::string_view bytes, TPDFBitmap& out, std::string* error = nullptr);

private:
    std::int32_t W = 0;
    std::int32_t H = 0;
    int Bits = 24;
    bool NoAlpha = false;
    std::size_t Stride = 0;
    std::vector<std::uint8_t, TPDFUninitialisedAllocator<std::uint8_t>> Pixels;
};

// Copies count pixels of four bytes (B, G, R and one ignored) as three (B, G, R): a row of the
// drawing surface as a 24-bit file stores it. src and dst must not overlap.
void PackPixels32To24(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
// The same without processor-specific instructions: what processors without them run.
void PackPixels32To24Portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

} // namespace corvane
