/*
 * Holds an uncompressed raster at 1, 8, 24 or 32 bits per pixel, with each row padded to a
 * multiple of 4 bytes. Pixels use the BMP byte layout (blue, green, red, then alpha), so SaveToBMP
 * writes the rows as stored, bottom row first, and LoadFromBMP copies rows straight in. Every size
 * goes through the PDFLimits checks before memory is taken. SetSize gives a zeroed buffer, while
 * Reshape reuses the old capacity. Indexed depths get a gray palette. Packed colour values keep
 * red in the low byte.
 */
#include "platform/VarnelPDFLibraryBitmap.h"

#include "objects/VarnelPDFLibraryBuffer.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "platform/VarnelPDFLibraryPlatform.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// This only makes the shuffle path compilable; PackPixels32To24 still checks the CPU at run time
// before using it.
#define CORVANE_PACK_SSSE3 1
#endif

namespace corvane {

namespace {

bool ValidBits(int bits) {
    return bits == 1 || bits == 8 || bits == 24 || bits == 32;
}

// The product is taken in 64 bits, so width * height cannot overflow before it is compared with
// MaxPixels. Zero sizes pass.
void CheckSize(std::int32_t width, std::int32_t height) {
    const auto& limits = PDFLimits();
    if (width < 0 || height < 0 || width > limits.MaxPixelsPerSide || height > limits.MaxPixelsPerSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits.MaxPixels)
        throw EPDFLimitExceeded("bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is beyond the bounds");
}

// BMP fields are little-endian, so the low byte goes first.
void PutU16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& s, std::uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

std::uint8_t Lo(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb & 0xFF);
}
std::uint8_t Mid(std::uint32_t rgb) {
    return static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
}
std::uint8_t Hi(std::uint32_t rgb) {
    return static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
}
// Example: Rgb(255, 0, 0) gives 0x0000FF, and Hi of a packed value is its blue byte.
std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r | (g << 8) | (b << 16);
}

#ifdef CORVANE_PACK_SSSE3
// Four pixels per byte shuffle; returns how many pixels it did (it leaves the last two to
// five, so that its 16-byte stores stay inside dst).
__attribute__((target("ssse3"))) std::size_t PackShuffled(const std::uint8_t* src, std::uint8_t* dst,
                                                          std::size_t count) {
    // Picks bytes 0 to 2 of each of four pixels into the first 12 output bytes. The -1 entries
    // zero the last four, which the next store overwrites.
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t x = 0;
    // The 16-byte store at 3x must fit in 3 * count bytes, which needs x + 6 <= count. Example:
    // count 10 runs x = 0 and 4 and returns 8, leaving 2 pixels.
    for (; x + 6 <= count; x += 4, src += 16, dst += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
    }
    return x;
}
#endif

} // namespace

void PackPixels32To24Portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
    // Eight pixels as four 64-bit words in, three out (the words' byte order decides the shifts).
    std::size_t x = 0;
    // The shifts assume little-endian words; on other hosts only the byte loop below runs.
    for (; std::endian::native == std::endian::little && x + 8 <= count; x += 8, src += 32, dst += 24) {
        std::uint64_t in[4];
        std::memcpy(in, src, sizeof in);
        std::uint64_t two[4];
        // Each word holds two pixels. Bytes 0 to 2 stay and bytes 4 to 6 move down to 3 to 5,
        // giving six packed bytes in the low 48 bits.
        for (int i = 0; i < 4; ++i) two[i] = (in[i] & 0xFFFFFFu) | ((in[i] >> 8) & 0xFFFFFF000000u);
        // Four 48-bit pieces are joined into three 64-bit words, each piece split where a word
        // ends.
        const std::uint64_t out[3] = {two[0] | (two[1] << 48), (two[1] >> 16) | (two[2] << 32),
                                      (two[2] >> 32) | (two[3] << 16)};
        std::memcpy(dst, out, sizeof out);
    }
    for (; x < count; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void PackPixels32To24(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
    std::size_t done = 0;
#ifdef CORVANE_PACK_SSSE3
    // A static local, so the CPU check runs once.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) done = PackShuffled(src, dst, count);
#endif
    // Finishes whatever the shuffle left; without SSSE3, done is 0 and this loop packs every
    // pixel.
    PackPixels32To24Portable(src + 4 * done, dst + 3 * done, count - done);
}

TPDFBitmap::TPDFBitmap(std::int32_t width, std::int32_t height, int bitsPerPixel) {
    SetSize(width, height, bitsPerPixel);
}

std::size_t TPDFBitmap::RowBytesFor(std::int32_t width, int bitsPerPixel) {
    if (width <= 0) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel);
    // Rounds the bits up to whole 32-bit words. Example: width 3 at 24 bits is 72 bits, which
    // becomes 96 bits, so 12 bytes; width 10 at 1 bit gives 4 bytes.
    return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

void TPDFBitmap::SetSize(std::int32_t width, std::int32_t height, int bitsPerPixel) {
    if (!ValidBits(bitsPerPixel)) throw EPDFError("unsupported bitmap depth " + std::to_string(bitsPerPixel));
    CheckSize(width, height);
    // If either side is 0, both become 0, so an empty bitmap is always 0 x 0.
    if (width == 0 || height == 0) width = height = 0;
    const std::size_t stride = RowBytesFor(width, bitsPerPixel);
    // The buffer is built locally and swapped in at the end, so an allocation failure leaves the
    // fields of this bitmap as they were.
    decltype(Pixels) pixels;
    pixels.reserve(stride * static_cast<std::size_t>(height));
    // Page-sized buffers: a fresh one otherwise takes a page fault per 4 KiB on its first fill
    // (about 2000 for a letter page at 150 dpi).
    AdviseHugePages(pixels.data(), pixels.capacity());
    pixels.resize(stride * static_cast<std::size_t>(height));
    if (!pixels.empty()) std::memset(pixels.data(), 0, pixels.size());
    W = width;
    H = height;
    Bits = bitsPerPixel;
    NoAlpha = false;
    Stride = stride;
    Pixels.swap(pixels);
    Palette.clear();
    // Gray ramp over 2 or 256 entries: at 1 bit it is 0 and 255, and at 8 bits entry i has gray
    // level i. Bits is at least 1 here, so n - 1 is never 0.
    if (Bits <= 8) {
        const std::uint32_t n = 1u << Bits;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t v = i * 255 / (n - 1);
            Palette.push_back(Rgb(v, v, v));
        }
    }
}

void TPDFBitmap::Reshape(std::int32_t width, std::int32_t height, int bitsPerPixel) {
    // An invalid depth goes to SetSize so that it throws the same error.
    if (!ValidBits(bitsPerPixel)) {
        SetSize(width, height, bitsPerPixel);
        return;
    }
    CheckSize(width, height);
    if (width == 0 || height == 0) width = height = 0;
    const std::size_t stride = RowBytesFor(width, bitsPerPixel);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    // If the old capacity is enough, its bytes are kept and not cleared, so callers must fill the
    // bitmap after a reshape.
    if (bytes > Pixels.capacity()) {
        // A new buffer, not a grown one: the old pixels need no copy.
        decltype(Pixels) fresh;
        fresh.reserve(bytes);
        AdviseHugePages(fresh.data(), fresh.capacity());
        Pixels.swap(fresh);
    }
    Pixels.resize(bytes);
    W = width;
    H = height;
    Bits = bitsPerPixel;
    NoAlpha = false;
    Stride = stride;
    Palette.clear();
    if (Bits <= 8) { // the gray palette SetSize gives
        const std::uint32_t n = 1u << Bits;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t v = i * 255 / (n - 1);
            Palette.push_back(Rgb(v, v, v));
        }
    }
}

std::uint8_t* TPDFBitmap::ScanLine(std::int32_t y) {
    if (y < 0 || y >= H) return nullptr;
    return Pixels.data() + static_cast<std::size_t>(y) * Stride;
}

const std::uint8_t* TPDFBitmap::ScanLine(std::int32_t y) const {
    if (y < 0 || y >= H) return nullptr;
    return Pixels.data() + static_cast<std::size_t>(y) * Stride;
}

void TPDFBitmap::Fill(std::uint32_t rgb) {
    if (Empty()) return;
    if (Bits == 8) {
        std::fill(Pixels.begin(), Pixels.end(), Lo(rgb));
        return;
    }
    if (Bits == 1) {
        // At 1 bit, bit 0 of rgb chooses all-ones or all-zero bytes, and the padding bits are set
        // the same way.
        std::fill(Pixels.begin(), Pixels.end(), (rgb & 1) ? 0xFF : 0x00);
        return;
    }
    const int bpp = Bits / 8;
    // The pixel is blue, green, red, then opaque alpha; at 24 bits only the first three bytes are
    // copied.
    std::uint8_t px[4] = {Hi(rgb), Mid(rgb), Lo(rgb), 0xFF};
    std::uint8_t* row0 = ScanLine(0);
    for (std::int32_t x = 0; x < W; ++x) std::memcpy(row0 + static_cast<std::size_t>(x) * bpp, px, bpp);
    // Row 0 is built once and copied whole, padding included, into every other row.
    for (std::int32_t y = 1; y < H; ++y) std::memcpy(ScanLine(y), row0, Stride);
}

std::uint32_t TPDFBitmap::PixelRGB(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* row = ScanLine(y);
    if (!row || x < 0 || x >= W) return 0;
    std::uint32_t index;
    switch (Bits) {
    case 24:
    case 32: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * (Bits / 8);
        return Rgb(p[2], p[1], p[0]);
    }
    case 8:
        index = row[x];
        break;
    default:
        // The most significant bit is the leftmost pixel. Example: x = 9 reads byte 1, shifted
        // right by 6.
        index = (row[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    }
    // An index past the palette reads as 0, which is black.
    return index < Palette.size() ? Palette[index] : 0;
}

std::uint8_t TPDFBitmap::PixelAlpha(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* row = ScanLine(y);
    if (!row || x < 0 || x >= W) return 0;
    // Depths of 24 bits and below, and 32-bit bitmaps marked NoAlpha, read as opaque 255.
    return Bits == 32 && !NoAlpha ? row[static_cast<std::size_t>(x) * 4 + 3] : 255;
}

void TPDFBitmap::SetPixelRGB(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    std::uint8_t* row = ScanLine(y);
    if (!row || x < 0 || x >= W) return;
    switch (Bits) {
    case 24:
    case 32: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * (Bits / 8);
        p[0] = Hi(rgb);
        p[1] = Mid(rgb);
        p[2] = Lo(rgb);
        // Writing a colour at 32 bits also makes that pixel opaque.
        if (Bits == 32) p[3] = 255;
        break;
    }
    case 8:
        row[x] = Lo(rgb);
        break;
    default: {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (rgb & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<std::uint8_t>(~bit);
        break;
    }
    }
}

void TPDFBitmap::SetResolution(double dpi) {
    // Pixels per metre is dpi divided by 0.0254. Example: 150 dpi gives about 5905.5 per metre.
    // Negative results are kept at 0.
    const std::int32_t ppm = RoundToInt32(FiniteOr(dpi, 0) * 10000.0 / 254.0);
    XPelsPerMeter = YPelsPerMeter = std::max<std::int32_t>(ppm, 0);
}

std::string TPDFBitmap::SaveToBMP() const {
    const std::uint32_t paletteCount = Bits <= 8 ? (1u << Bits) : 0;
    // A 14-byte file header plus a 40-byte info header, then 4 bytes per palette entry. Example:
    // at 8 bits the pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t headers = 14 + 40 + paletteCount * 4;
    const std::uint64_t imageSize = static_cast<std::uint64_t>(Stride) * static_cast<std::uint64_t>(H);
    std::string s;
    s.reserve(static_cast<std::size_t>(headers + imageSize));
    s += "BM";
    // A size beyond 32 bits is clamped to the largest field value rather than wrapping.
    PutU32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(headers + imageSize, 0xFFFFFFFFu)));
    PutU32(s, 0);
    PutU32(s, headers);
    PutU32(s, 40);
    PutU32(s, static_cast<std::uint32_t>(W));
    // A positive height marks the rows as stored bottom-up, which is why the loop below starts at
    // the last row.
    PutU32(s, static_cast<std::uint32_t>(H));
    PutU16(s, 1);
    PutU16(s, static_cast<std::uint32_t>(Bits));
    PutU32(s, 0); // BI_RGB
    PutU32(s, static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFu)));
    PutU32(s, static_cast<std::uint32_t>(XPelsPerMeter));
    PutU32(s, static_cast<std::uint32_t>(YPelsPerMeter));
    PutU32(s, paletteCount);
    PutU32(s, 0);
    for (std::uint32_t i = 0; i < paletteCount; ++i) {
        const std::uint32_t c = i < Palette.size() ? Palette[i] : 0;
        // Palette entries are written as blue, green, red, then a zero byte.
        s.push_back(static_cast<char>(Hi(c)));
        s.push_back(static_cast<char>(Mid(c)));
        s.push_back(static_cast<char>(Lo(c)));
        s.push_back(0);
    }
    for (std::int32_t y = H - 1; y >= 0; --y) s.append(reinterpret_cast<const char*>(ScanLine(y)), Stride);
    return s;
}

bool TPDFBitmap::LoadFromBMP(std::string_view bytes, TPDFBitmap& out, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    TNPLByteReader r(bytes);
    if (r.ReadByte() != 'B' || r.ReadByte() != 'M') return fail("not a BMP file");
    // Skips the 4-byte file size and the two reserved 16-bit fields.
    r.Skip(8);
    const std::uint32_t dataOffset = r.ReadU32LE();
    const std::size_t infoStart = r.Position();
    const std::uint32_t infoSize = r.ReadU32LE();
    std::int64_t width, height;
    std::uint32_t bits, compression = 0, colorsUsed = 0;
    std::int32_t xppm = 0, yppm = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    bool core = false;
    // The 12-byte core header has 16-bit dimensions and 3-byte palette entries.
    if (infoSize == 12) {
        core = true;
        width = r.ReadU16LE();
        height = static_cast<std::int16_t>(r.ReadU16LE());
        r.ReadU16LE();
        bits = r.ReadU16LE();
    } else if (infoSize >= 40 && infoSize <= 1024) {
        width = static_cast<std::int32_t>(r.ReadU32LE());
        height = static_cast<std::int32_t>(r.ReadU32LE());
        r.ReadU16LE();
        bits = r.ReadU16LE();
        compression = r.ReadU32LE();
        r.ReadU32LE();
        xppm = static_cast<std::int32_t>(r.ReadU32LE());
        yppm = static_cast<std::int32_t>(r.ReadU32LE());
        colorsUsed = r.ReadU32LE();
        r.ReadU32LE();
        // The reader is at offset 40 of the header here. That is where the masks sit both after a
        // 40-byte header and inside a longer one.
        if (compression == 3) {
            // The masks follow a 40-byte header, or sit inside a longer one.
            for (auto& m : masks) m = r.ReadU32LE();
        }
    } else {
        return fail("unknown BMP header size");
    }
    if (r.Overrun()) return fail("truncated BMP header");
    const bool topDown = height < 0;
    // Height is 64-bit, so negating the smallest 32-bit value cannot overflow.
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return fail("empty BMP");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return fail("unsupported BMP depth");
    if (compression == 3) {
        // Only masks that match the plain blue, green, red, pad layout are accepted, so such rows
        // can be copied as they are.
        if (bits != 32 || masks[0] != 0x00FF0000u || masks[1] != 0x0000FF00u || masks[2] != 0x000000FFu)
            return fail("unsupported BMP bit fields");
    } else if (compression != 0) {
        return fail("compressed BMP");
    }
    const auto& limits = PDFLimits();
    if (width > limits.MaxPixelsPerSide || height > limits.MaxPixelsPerSide ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > limits.MaxPixels)
        return fail("BMP beyond the size bounds");

    // Palette right after the info header.
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const std::uint32_t maxColors = 1u << bits;
        // A colour count of 0, or one above what the depth allows, means the full palette.
        std::uint32_t n = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        // After a 40-byte header with bit fields, the 12 mask bytes come before the palette and
        // are skipped.
        r.Seek(infoStart + infoSize + (compression == 3 && infoSize == 40 ? 12 : 0));
        const std::size_t entry = core ? 3 : 4;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t b = r.ReadByte(), g = r.ReadByte(), red = r.ReadByte();
            if (entry == 4) r.ReadByte();
            palette.push_back(Rgb(red, g, b));
        }
        if (r.Overrun()) return fail("truncated BMP palette");
        // The palette is padded to full size, so every pixel index stays in range.
        palette.resize(maxColors, 0);
    }

    const std::int32_t w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    const std::size_t srcStride = RowBytesFor(w, static_cast<int>(bits));
    // Dividing instead of multiplying avoids overflow. srcStride is above 0 because width is above
    // 0.
    if (dataOffset > bytes.size() || (bytes.size() - dataOffset) / srcStride < static_cast<std::size_t>(h))
        return fail("truncated BMP pixels");

    TPDFBitmap bmp;
    // 4-bit files are widened to one byte per pixel at 8 bits; the 16-entry palette covers every
    // index they can hold.
    const int outBits = bits == 4 ? 8 : static_cast<int>(bits);
    bmp.SetSize(w, h, outBits);
    if (outBits <= 8) bmp.Palette = palette;
    bool anyAlpha = false;
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int32_t y = topDown ? row : h - 1 - row;
        const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + dataOffset +
                          static_cast<std::size_t>(row) * srcStride;
        std::uint8_t* dst = bmp.ScanLine(y);
        if (bits == 4) {
            // The high nibble is the left pixel of each pair.
            for (std::int32_t x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        } else {
            // For the depths copied here the row length equals srcStride, so the padding is copied
            // too.
            std::memcpy(dst, src, bmp.RowBytes());
        }
        if (bits == 32)
            for (std::int32_t x = 0; x < w; ++x) anyAlpha |= dst[static_cast<std::size_t>(x) * 4 + 3] != 0;
    }
    // Many writers leave the fourth byte zero: such a file is opaque, not invisible.
    if (bits == 32 && !anyAlpha)
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) bmp.ScanLine(y)[static_cast<std::size_t>(x) * 4 + 3] = 255;
    // Negative resolutions are stored as 0.
    bmp.XPelsPerMeter = std::max(xppm, 0);
    bmp.YPelsPerMeter = std::max(yppm, 0);
    // out is written only on success; on every failure path it is left as it was.
    out = std::move(bmp);
    return true;
}

} // namespace corvane
