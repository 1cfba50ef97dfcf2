/*
 * Writes page bitmaps as PNG files and reads PNG data back into RGB samples. TPNGWriter keeps the
 * bitmap with an optional mask, a transparent colour and a deflated ICC profile. Write builds rows
 * with no filtering, deflates them and wraps them in IHDR, PLTE, pHYs, tRNS, iCCP, IDAT and IEND
 * chunks. TPNGReader first scans the chunks itself for header fields, palette, transparency,
 * resolution and profile. It then has libpng decode the pixels from the same bytes, with libpng
 * errors returning through setjmp.
 */
#include "output/VarnelPDFLibraryPNG.h"

#include "filters/VarnelPDFLibraryFlate.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace corvane {

namespace {

constexpr unsigned char Signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Longest data a PNG chunk may hold.
constexpr std::size_t MaxChunkData = 0x7FFFFFFF;

void PutBE32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

std::uint32_t GetBE32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Types shorter than four characters are padded with spaces. The CRC covers the type followed by
// the data: the type's CRC is passed into the call on the data.
void PutChunk(std::string& out, const char* type, std::string_view data) {
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    char name[4] = {' ', ' ', ' ', ' '};
    std::memcpy(name, type, std::min<std::size_t>(4, std::strlen(type)));
    out.append(name, 4);
    out.append(data);
    const std::uint32_t crc = Crc32(data, Crc32(std::string_view(name, 4)));
    PutBE32(out, static_cast<std::uint32_t>(crc));
}

// zlib stream of data at level; false on any zlib failure.
bool Compress(std::string_view data, int level, std::string& out) {
    out = DeflateBytes(data, level);
    return !out.empty();
}

// A two-colour 1-bit bitmap is written as a palette image straight from its own bits.
bool IsStencil(const TPDFBitmap& b) {
    return b.BitsPerPixel() == 1 && b.Palette.size() == 2;
}

// Other depths are converted pixel by pixel, keeping the resolution fields.
TPDFBitmap To24Bits(const TPDFBitmap& b) {
    if (b.BitsPerPixel() == 24) return b;
    TPDFBitmap out(b.Width(), b.Height(), 24);
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x) out.SetPixelRGB(x, y, b.PixelRGB(x, y));
    out.XPelsPerMeter = b.XPelsPerMeter;
    out.YPelsPerMeter = b.YPelsPerMeter;
    return out;
}

} // namespace

// A stencil or a 32-bit bitmap is kept as given; any other depth is copied to 24 bits.
TPNGWriter::TPNGWriter(const TPDFBitmap& bitmap) {
    Stencil = IsStencil(bitmap);
    // Rendered pages arrive as 24 or 32 bits: both are read in place.
    Source = Stencil || bitmap.BitsPerPixel() == 32 ? bitmap : To24Bits(bitmap);
}

// Rounds down, then adds one: 96 dpi gives 960000 / 254 = 3779, plus one is 3780, which the reader
// turns back into 96. A non-positive dpi counts as 96.
std::uint32_t TPNGWriter::PixelsPerMetre(int dpi) {
    if (dpi <= 0) dpi = 96;
    return static_cast<std::uint32_t>(dpi) * 10000u / 254u + 1u;
}

void TPNGWriter::SetTransparentColor(std::uint32_t rgb) {
    HasTransparent = true;
    Transparent = rgb;
}

// The mask may differ in size from the page, and Write scales it to the page. invert turns 0 into
// 255 and the reverse. An empty mask leaves any earlier mask in place.
void TPNGWriter::SetMask(const TPDFBitmap& mask, bool invert) {
    if (mask.Empty()) return;
    MaskWidth = mask.Width();
    MaskHeight = mask.Height();
    Mask.assign(static_cast<std::size_t>(MaskWidth) * static_cast<std::size_t>(MaskHeight), 0);
    for (std::int32_t y = 0; y < MaskHeight; ++y)
        for (std::int32_t x = 0; x < MaskWidth; ++x) {
            // The first byte of a B,G,R pixel is blue.
            std::uint8_t v = static_cast<std::uint8_t>((mask.PixelRGB(x, y) >> 16) & 0xFF);
            Mask[static_cast<std::size_t>(y) * MaskWidth + x] =
                invert ? static_cast<std::uint8_t>(255 - v) : v;
        }
    HasMask = true;
}

// A profile that fails to compress leaves any earlier one in place.
void TPNGWriter::SetICCProfile(std::string_view profile) {
    std::string packed;
    if (Compress(profile, -1, packed)) CompressedProfile = std::move(packed);
}

bool TPNGWriter::Write(std::string& out, std::string* error) const {
    const std::int32_t w = Source.Width();
    const std::int32_t h = Source.Height();
    if (w <= 0 || h <= 0) {
        if (error) *error = "PNG: the image is empty";
        return false;
    }
    // A mask turns a 24- or 32-bit page into RGBA; without a mask, a stencil stays a 1-bit palette
    // image.
    const bool stencil = Stencil && !HasMask;
    const bool alpha = HasMask && !Stencil;
    const std::size_t bytesPerPixel = alpha ? 4 : 3;
    // Width 10 gives 2 bytes per row for a stencil, 30 for RGB and 40 for RGBA; each row also gets
    // one filter byte.
    const std::size_t rowBytes =
        stencil ? (static_cast<std::size_t>(w) + 7) / 8 : static_cast<std::size_t>(w) * bytesPerPixel;

    std::string raw;
    raw.resize((rowBytes + 1) * static_cast<std::size_t>(h));
    char* dst = raw.data();
    for (std::int32_t y = 0; y < h; ++y) {
        *dst++ = 0; // filter type None
        const std::uint8_t* row = Source.ScanLine(y);
        if (stencil) {
            std::memcpy(dst, row, rowBytes);
            dst += rowBytes;
            continue;
        }
        std::size_t my = 0;
        if (alpha) {
            // Picks the nearest mask row, mapping first row to first and last to last. With 1000
            // page rows and a 500-row mask, row 999 reads mask row 999 * 499 / 999 = 499.
            if (h > 1) my = static_cast<std::size_t>(y) * (MaskHeight - 1) / (h - 1);
        }
        // 3 bytes per pixel for 24 bits and 4 for 32 bits, whose fourth byte is not read.
        const std::size_t step = static_cast<std::size_t>(Source.BitsPerPixel() / 8);
        for (std::int32_t x = 0; x < w; ++x) {
            // Bitmap pixels are B, G, R, while PNG stores R, G, B.
            const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
            *dst++ = static_cast<char>(p[2]);
            *dst++ = static_cast<char>(p[1]);
            *dst++ = static_cast<char>(p[0]);
            if (alpha) {
                std::size_t mx = w > 1 ? static_cast<std::size_t>(x) * (MaskWidth - 1) / (w - 1) : 0;
                *dst++ = static_cast<char>(Mask[my * MaskWidth + mx]);
            }
        }
    }
    std::string packed;
    if (!Compress(raw, Level, packed) || packed.empty()) {
        if (error) *error = "PNG: compression of the image data failed";
        return false;
    }
    // The unpacked rows are freed before the file is built, so both are not held in memory at
    // once.
    raw.clear();
    raw.shrink_to_fit();

    std::string file(reinterpret_cast<const char*>(Signature), 8);
    std::string ihdr;
    PutBE32(ihdr, static_cast<std::uint32_t>(w));
    PutBE32(ihdr, static_cast<std::uint32_t>(h));
    // A stencil gets bit depth 1 with colour type 3 (palette). Other pages get 8 bits with type 6
    // (RGBA) or 2 (RGB). Compression, filter and interlace are all 0.
    ihdr.push_back(stencil ? 1 : 8);
    ihdr.push_back(stencil ? 3 : (alpha ? 6 : 2));
    ihdr.append(3, '\0');
    PutChunk(file, "IHDR", ihdr);
    if (stencil) {
        std::string plte;
        // Palette entries hold red in the low byte.
        for (std::uint32_t c : Source.Palette) {
            plte.push_back(static_cast<char>(c & 0xFF));
            plte.push_back(static_cast<char>((c >> 8) & 0xFF));
            plte.push_back(static_cast<char>((c >> 16) & 0xFF));
        }
        PutChunk(file, "PLTE", plte);
    }
    std::string phys;
    std::uint32_t ppm = PixelsPerMetre(Resolution);
    PutBE32(phys, ppm);
    PutBE32(phys, ppm);
    // Unit 1 means both values are pixels per metre.
    phys.push_back(1);
    PutChunk(file, "pHYs", phys);
    if (HasTransparent) {
        std::string trns;
        if (stencil) {
            // Palette form: one alpha byte per entry, the matching entry transparent.
            for (std::uint32_t c : Source.Palette)
                trns.push_back(static_cast<char>((c & 0xFFFFFF) == (Transparent & 0xFFFFFF) ? 0 : 255));
        } else {
            // Three 16-bit samples, red taken from the low byte of Transparent, each with a zero
            // high byte.
            for (int shift : {0, 8, 16}) {
                trns.push_back(0);
                trns.push_back(static_cast<char>((Transparent >> shift) & 0xFF));
            }
        }
        PutChunk(file, "tRNS", trns);
    }
    if (!CompressedProfile.empty()) {
        // A fixed profile name, its terminator and compression method 0 precede the deflated
        // profile.
        std::string iccp = "NPLProfile";
        iccp.push_back('\0');
        iccp.push_back('\0');
        iccp += CompressedProfile;
        PutChunk(file, "iCCP", iccp);
    }
    // Data longer than one chunk may hold is split across several IDAT chunks, which PNG readers
    // join.
    for (std::size_t at = 0; at < packed.size(); at += MaxChunkData)
        PutChunk(file, "IDAT", std::string_view(packed).substr(at, MaxChunkData));
    PutChunk(file, "IEND", {});
    // The file is appended only on success, so a failed Write leaves out unchanged.
    out += file;
    return true;
}

// ---------------------------------------------------------------- reader

bool TPNGReader::ReadFromStream(std::string_view data) {
    *this = TPNGReader();
    // The reset clears everything from an earlier read; transparency starts as 256 zeros.
    Transparency.assign(256, '\0');
    if (data.size() < 8 || std::memcmp(data.data(), Signature, 8) != 0) return false;
    std::size_t pos = 8;
    bool first = true;
    // Runs while a chunk's length and type still fit. The first chunk must be IHDR, and the scan
    // ends at IEND or at a chunk whose data runs past the end. Recorded positions are offsets of a
    // chunk's length field.
    while (pos + 8 <= data.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
        std::uint32_t length = GetBE32(p);
        std::string_view type(data.data() + pos + 4, 4);
        std::size_t start = pos + 8;
        if (first && type != "IHDR") break;
        first = false;
        if (type == "IEND") break;
        // Compares against the bytes left, so start plus length cannot overflow.
        if (length > data.size() - start) break; // truncated chunk
        std::string_view body = data.substr(start, length);
        const auto* b = reinterpret_cast<const unsigned char*>(body.data());
        if (type == "IHDR" && length >= 13) {
            Width = GetBE32(b);
            Height = GetBE32(b + 4);
            BitDepth = b[8];
            ColorType = b[9];
            Compression = b[10];
            Filter = b[11];
            Interlace = b[12];
        } else if (type == "PLTE") {
            Palette.assign(body);
            PaletteEntries = static_cast<int>(length / 3);
            PalettePosition = pos;
        } else if (type == "tRNS") {
            Transparency.assign(body);
            // Padded so that any palette index can be looked up in it.
            if (Transparency.size() < 256) Transparency.resize(256, '\0');
            TransparencyPosition = pos;
        } else if (type == "IDAT") {
            // All IDAT bodies are joined, and the position of the first one is kept.
            if (ImageData.empty()) ImageDataPosition = pos;
            ImageData.append(body);
        } else if (type == "pHYs" && length >= 9) {
            std::uint32_t x = GetBE32(b), y = GetBE32(b + 4);
            // A zero value falls back to 96 dpi. With the metre unit, 3780 gives 3780 * 254 /
            // 10000 = 96. With no unit the values are only an aspect ratio: x is taken as 96 and y
            // is scaled, so 1 by 2 gives 192.
            if (x == 0 || y == 0) {
                XDpi = YDpi = 96;
            } else if (b[8] == 1) {
                XDpi = static_cast<int>(std::uint64_t(x) * 254 / 10000);
                YDpi = static_cast<int>(std::uint64_t(y) * 254 / 10000);
            } else {
                YDpi = static_cast<int>(std::uint64_t(y) * 96 / x);
                XDpi = 96;
            }
        } else if (type == "iCCP") {
            // After the name's terminator, the compression byte must be 0; the profile is kept
            // still compressed.
            std::size_t zero = body.find('\0');
            if (zero != std::string_view::npos && zero + 1 < body.size() && body[zero + 1] == 0)
                ICCProfile.assign(body.substr(zero + 2));
        }
        pos = start + length + 4; // CRC read past, not checked
    }
    // Decode gets the whole file, not ImageData, because libpng parses it again from the start.
    if (Width == 0 || Height == 0 || Compression != 0 || Filter != 0 || ImageData.empty()) return false;
    return Decode(data);
}

namespace {

struct MemoryInput {
    std::string_view Data;
    std::size_t Pos = 0;
};

// A read past the end raises a libpng error, which ThrowingError turns into a jump back into
// Decode.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (length > in->Data.size() - in->Pos) png_error(png, "truncated");
    std::memcpy(out, in->Data.data() + in->Pos, length);
    in->Pos += length;
}

// Warnings are discarded.
void QuietWarning(png_structp, png_const_charp) {}

// Returns to the setjmp in Decode with a non-zero value; no exception is thrown.
void ThrowingError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

} // namespace

bool TPNGReader::Decode(std::string_view data) {
    const auto& limits = PDFLimits();
    // Sizes from the scanned header are checked against the limits before libpng is set up;
    // png_set_user_limits repeats the per-side check inside libpng.
    if (Width > static_cast<std::uint32_t>(limits.MaxPixelsPerSide) ||
        Height > static_cast<std::uint32_t>(limits.MaxPixelsPerSide) ||
        std::uint64_t(Width) * Height > limits.MaxPixels)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowingError, QuietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryInput input{data, 0};
    // Everything that must be cleaned up after a longjmp lives outside the protected part.
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &input, ReadFromMemory);
        // CRC errors are ignored and the data is used as it stands.
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_user_limits(png, static_cast<png_uint_32>(limits.MaxPixelsPerSide),
                            static_cast<png_uint_32>(limits.MaxPixelsPerSide));
        png_read_info(png, info);
        // These transforms bring every colour type to 8-bit RGBA. Palette and low-bit grey are
        // expanded, tRNS becomes alpha, and 16-bit samples are cut to 8. Grey is copied to three
        // channels, an opaque alpha byte is added where none exists, and interlaced images are
        // de-interlaced.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_uint_32 w = png_get_image_width(png, info);
        png_uint_32 h = png_get_image_height(png, info);
        std::size_t rowBytes = png_get_rowbytes(png, info);
        // Any other row size means the transforms did not give four bytes per pixel, and the image
        // is rejected.
        if (rowBytes == std::size_t(w) * 4) {
            pixels.resize(rowBytes * h);
            rows.resize(h);
            for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + rowBytes * y;
            png_read_image(png, rows.data());
            Width = w;
            Height = h;
            ok = true;
        }
    }
    // Computed before the structs are destroyed. Alpha counts as present when the colour type has
    // an alpha channel (4 or 6) or a tRNS chunk exists.
    const bool sourceAlpha = (ColorType & 4) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return false;
    std::size_t count = std::size_t(Width) * Height;
    RGB.resize(count * 3);
    HasAlpha = sourceAlpha;
    if (HasAlpha) Alpha.resize(count);
    // Splits RGBA into packed RGB and, only for sources with alpha, a separate alpha plane.
    for (std::size_t i = 0; i < count; ++i) {
        RGB[3 * i] = pixels[4 * i];
        RGB[3 * i + 1] = pixels[4 * i + 1];
        RGB[3 * i + 2] = pixels[4 * i + 2];
        if (HasAlpha) Alpha[i] = pixels[4 * i + 3];
    }
    return true;
}

// Swaps the samples back to B, G, R rows; only the horizontal resolution is passed on.
bool TPNGReader::MakeBitmap(TPDFBitmap& out) const {
    if (RGB.empty() || Width == 0 || Height == 0) return false;
    TPDFBitmap b(static_cast<std::int32_t>(Width), static_cast<std::int32_t>(Height), 24);
    for (std::uint32_t y = 0; y < Height; ++y) {
        std::uint8_t* row = b.ScanLine(static_cast<std::int32_t>(y));
        const std::uint8_t* src = RGB.data() + std::size_t(y) * Width * 3;
        for (std::uint32_t x = 0; x < Width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    b.SetResolution(XDpi);
    out = std::move(b);
    return true;
}

} // namespace corvane
