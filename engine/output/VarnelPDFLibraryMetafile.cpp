/*
 * Wraps one bitmap as a Windows metafile or an enhanced metafile. The pixels become a bottom-up
 * 24-bit DIB, and a single stretch record draws it over a frame given in pixels at Resolution dots
 * per inch. Both writers emit a header whose size fields are patched once the records are in
 * place. Both return an empty string when Valid fails or the sizes do not fit the format's fields.
 */
#include "output/VarnelPDFLibraryMetafile.h"

#include "platform/VarnelPDFLibraryBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// Both metafile formats store their numbers little-endian, low byte first.
void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutI32(std::string& out, std::int32_t v) { Put32(out, static_cast<std::uint32_t>(v)); }
// Overwrites four bytes already written; the offset must leave room for all four.
void Patch32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Accepts only 3- or 4-byte pixels, rows at least as long as the pixels they hold, a positive
// frame and a positive finite resolution.
bool Valid(const TMetafilePicture& p) {
    return p.Pixels && p.Width > 0 && p.Height > 0 && (p.BytesPerPixel == 3 || p.BytesPerPixel == 4) &&
           p.Stride >= static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.BytesPerPixel) &&
           p.FrameWidth > 0 && p.FrameHeight > 0 && p.Resolution > 0 && std::isfinite(p.Resolution);
}

// 24-bit rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
std::size_t DibStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3); }

// BITMAPINFOHEADER followed by bottom-up rows padded to four bytes.
void PutDib(std::string& out, const TMetafilePicture& p) {
    const std::size_t stride = DibStride(p.Width);
    // Converts dots per inch to pixels per metre: 96 dpi gives lround(3779.5) = 3780.
    const auto ppm = static_cast<std::int32_t>(std::lround(p.Resolution * 1000.0 / 25.4));
    Put32(out, 40);
    PutI32(out, p.Width);
    // A positive height marks the rows as bottom-up.
    PutI32(out, p.Height);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(stride * p.Height));
    PutI32(out, ppm);
    PutI32(out, ppm);
    Put32(out, 0);
    Put32(out, 0);
    // Rows bottom-up; the padding stays zero.
    std::size_t at = out.size();
    out.resize(at + stride * static_cast<std::size_t>(p.Height), '\0');
    // Walks the source from its last row, so the first DIB row is the bottom one; 4-byte pixels go
    // through PackPixels32To24.
    for (int y = p.Height - 1; y >= 0; --y, at += stride) {
        const std::uint8_t* src = p.Pixels + p.Stride * static_cast<std::size_t>(y);
        char* dst = out.data() + at;
        if (p.BytesPerPixel == 3) {
            std::memcpy(dst, src, static_cast<std::size_t>(p.Width) * 3);
            continue;
        }
        PackPixels32To24(src, reinterpret_cast<std::uint8_t*>(dst), static_cast<std::size_t>(p.Width));
    }
}

} // namespace

std::string WriteWindowsMetafile(const TMetafilePicture& p) {
    // Coordinates in this format are 16-bit signed, hence the 32767 limits; the stretch record's
    // size in words must also fit in 32 bits.
    if (!Valid(p) || p.Width > 32767 || p.Height > 32767 || p.FrameWidth > 32767 || p.FrameHeight > 32767) return {};
    const std::size_t dibBytes = 40 + DibStride(p.Width) * p.Height;
    if ((26 + dibBytes) / 2 > 0x7FFFFFFF) return {};
    std::string out;
    out.reserve(22 + 18 + 10 + 10 + 26 + dibBytes + 6);
    // Placeable header: the frame in pixels at Resolution units per inch.
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(p.FrameWidth));
    Put16(out, static_cast<std::uint32_t>(p.FrameHeight));
    // Units per inch are the resolution rounded and clamped to 1..65535; at 96, a 960-pixel frame
    // is 10 inches wide.
    Put16(out, static_cast<std::uint32_t>(std::clamp<long>(std::lround(p.Resolution), 1, 65535)));
    Put32(out, 0);
    std::uint16_t sum = 0;
    // The checksum XORs the ten 16-bit words written so far, which is the whole placeable header
    // before it.
    for (int i = 0; i < 10; ++i)
        sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(out[2 * i]) |
                                          (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    Put16(out, sum);
    // Metafile header; sizes are patched at the end.
    const std::size_t headerAt = out.size();
    Put16(out, 1);      // in memory
    Put16(out, 9);      // header words
    Put16(out, 0x0300); // version
    Put32(out, 0);      // file size in words
    Put16(out, 0);      // objects
    Put32(out, 0);      // largest record in words
    Put16(out, 0);
    // SETWINDOWORG (0, 0) and SETWINDOWEXT (frame).
    Put32(out, 5);
    Put16(out, 0x020B);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 5);
    Put16(out, 0x020C);
    // Parameters go in reverse order, height before width, as in the stretch record below.
    Put16(out, static_cast<std::uint32_t>(p.FrameHeight));
    Put16(out, static_cast<std::uint32_t>(p.FrameWidth));
    // STRETCHDIB of the whole bitmap over the frame.
    const std::uint32_t recordWords = static_cast<std::uint32_t>((28 + dibBytes + 1) / 2);
    Put32(out, recordWords);
    Put16(out, 0x0F43);
    Put32(out, kSrcCopy);
    Put16(out, 0); // DIB_RGB_COLORS
    Put16(out, static_cast<std::uint32_t>(p.Height));
    Put16(out, static_cast<std::uint32_t>(p.Width));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(p.FrameHeight));
    Put16(out, static_cast<std::uint32_t>(p.FrameWidth));
    Put16(out, 0);
    Put16(out, 0);
    PutDib(out, p);
    if (out.size() % 2) out += '\0';
    // EOF record.
    Put32(out, 3);
    Put16(out, 0);
    const std::size_t words = (out.size() - headerAt) / 2;
    // The size sits at offset 6 of the header and the largest record at 12. The largest is the
    // stretch record unless it is smaller than the five-word window records.
    Patch32(out, headerAt + 6, static_cast<std::uint32_t>(words));
    Patch32(out, headerAt + 12, std::max<std::uint32_t>(recordWords, 5));
    return out;
}

std::string WriteEnhancedMetafile(const TMetafilePicture& p) {
    // There is no 32767 limit here: the fields are 32-bit, and only the total size must fit.
    if (!Valid(p)) return {};
    const std::size_t dibBytes = 40 + DibStride(p.Width) * p.Height;
    if (108 + 80 + dibBytes + 20 > 0xFFFFFFFFu) return {};
    // At 96 dpi, mmPerPixel is about 0.2646, so a 960-pixel frame is 254 mm. That is written as
    // 25399 in the inclusive 0.01 mm frame, 254 as millimetres and 254000 as micrometres.
    const double mmPerPixel = 25.4 / p.Resolution;
    std::string out;
    out.reserve(108 + 80 + dibBytes + 20);
    // Header record.
    Put32(out, 1);
    Put32(out, 108);
    PutI32(out, 0); // bounds, inclusive device pixels
    PutI32(out, 0);
    PutI32(out, p.FrameWidth - 1);
    PutI32(out, p.FrameHeight - 1);
    PutI32(out, 0); // frame, in 0.01 mm
    PutI32(out, 0);
    PutI32(out, static_cast<std::int32_t>(std::lround(p.FrameWidth * mmPerPixel * 100)) - 1);
    PutI32(out, static_cast<std::int32_t>(std::lround(p.FrameHeight * mmPerPixel * 100)) - 1);
    Put32(out, 0x464D4520); // " EMF"
    Put32(out, 0x00010000);
    const std::size_t bytesAt = out.size();
    Put32(out, 0); // file size
    // Three records: this header, the stretch and the end of file.
    Put32(out, 3); // records
    Put16(out, 1); // handles (the reserved one)
    Put16(out, 0);
    Put32(out, 0); // description
    Put32(out, 0);
    Put32(out, 0); // palette entries
    // The reference device: the frame itself at Resolution.
    PutI32(out, p.FrameWidth);
    PutI32(out, p.FrameHeight);
    PutI32(out, std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(p.FrameWidth * mmPerPixel))));
    PutI32(out, std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(p.FrameHeight * mmPerPixel))));
    Put32(out, 0); // pixel format
    Put32(out, 0);
    Put32(out, 0); // OpenGL
    PutI32(out, static_cast<std::int32_t>(std::lround(p.FrameWidth * mmPerPixel * 1000)));
    PutI32(out, static_cast<std::int32_t>(std::lround(p.FrameHeight * mmPerPixel * 1000)));
    // STRETCHDIBITS.
    Put32(out, 0x51);
    Put32(out, static_cast<std::uint32_t>(80 + dibBytes));
    PutI32(out, 0);
    PutI32(out, 0);
    PutI32(out, p.FrameWidth - 1);
    PutI32(out, p.FrameHeight - 1);
    PutI32(out, 0); // xDest, yDest
    PutI32(out, 0);
    PutI32(out, 0); // xSrc, ySrc
    PutI32(out, 0);
    PutI32(out, p.Width);
    PutI32(out, p.Height);
    Put32(out, 80); // header offset and size
    Put32(out, 40);
    Put32(out, 120); // bits offset and size
    Put32(out, static_cast<std::uint32_t>(dibBytes - 40));
    Put32(out, 0); // DIB_RGB_COLORS
    Put32(out, kSrcCopy);
    PutI32(out, p.FrameWidth);
    PutI32(out, p.FrameHeight);
    PutDib(out, p);
    // EOF record.
    Put32(out, 14);
    Put32(out, 20);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 20);
    // The total size is patched once every record is written.
    Patch32(out, bytesAt, static_cast<std::uint32_t>(out.size()));
    return out;
}

} // namespace corvane
