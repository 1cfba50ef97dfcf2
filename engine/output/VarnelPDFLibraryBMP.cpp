#include "output/VarnelPDFLibraryBMP.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {

namespace {

void PutU16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string& s, std::uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

constexpr std::uint32_t kHeaderBytes = 14 + 40;

} // namespace

std::int32_t BMPPixelsPerMetre(double resolution) {
    return RoundToInt32(resolution * 1000.0 / 25.4);
}

std::uint64_t BMPFileSize(const TPDFBitmap& bitmap) {
    return kHeaderBytes + static_cast<std::uint64_t>(TPDFBitmap::RowBytesFor(bitmap.Width(), 24)) *
                              static_cast<std::uint64_t>(bitmap.Height());
}

namespace {

// whiten: the bitmap itself (32 bits), whose rows become white once packed.
bool WriteRows(const TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink, TPDFBitmap* whiten) {
    const int bits = bitmap.BitsPerPixel();
    if (bits != 24 && bits != 32) return false;
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    const std::size_t stride = TPDFBitmap::RowBytesFor(w, 24);
    const std::uint64_t imageSize = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(h);
    const std::uint32_t ppm = static_cast<std::uint32_t>(BMPPixelsPerMetre(resolution));
    std::string header;
    header.reserve(kHeaderBytes);
    header += "BM";
    PutU32(header,
           static_cast<std::uint32_t>(std::min<std::uint64_t>(kHeaderBytes + imageSize, 0xFFFFFFFFu)));
    PutU32(header, 0);
    PutU32(header, kHeaderBytes);
    PutU32(header, 40);
    PutU32(header, static_cast<std::uint32_t>(w));
    PutU32(header, static_cast<std::uint32_t>(h));
    PutU16(header, 1);
    PutU16(header, 24);
    PutU32(header, 0); // BI_RGB
    PutU32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFu)));
    PutU32(header, ppm);
    PutU32(header, ppm);
    PutU32(header, 0);
    PutU32(header, 0);
    if (!sink(header)) return false;
    // Rows go out bottom row first in batches of about 256 KiB: few large writes, and a batch
    // small enough to stay in the processor's cache between converting and writing it.
    const std::size_t rowsPerBatch =
        std::clamp<std::size_t>((std::size_t(256) << 10) / std::max<std::size_t>(stride, 1), 1,
                                static_cast<std::size_t>(std::max(h, 1)));
    std::vector<std::uint8_t> batch(stride * rowsPerBatch, 0); // the padding stays zero
    std::int32_t y = h - 1;
    while (y >= 0) {
        std::size_t rows = 0;
        for (; rows < rowsPerBatch && y >= 0; ++rows, --y) {
            std::uint8_t* dst = batch.data() + rows * stride;
            // The row packed next is asked for while this one is packed: the page buffer is
            // mostly out of the processor's cache by now, and its own prefetching follows rows
            // read bottom-up poorly (a letter page at 150 dpi: about a fifth of the packing time).
            if (y > 0) {
                const std::uint8_t* next = bitmap.ScanLine(y - 1);
                for (std::size_t at = 0; at < bitmap.RowBytes(); at += 64) __builtin_prefetch(next + at);
            }
            if (bits == 24)
                std::memcpy(dst, bitmap.ScanLine(y), stride);
            else
                PackPixels32To24(bitmap.ScanLine(y), dst, static_cast<std::size_t>(w));
            if (whiten) std::memset(whiten->ScanLine(y), 0xFF, whiten->RowBytes());
        }
        if (!sink({reinterpret_cast<const char*>(batch.data()), rows * stride})) return false;
    }
    return true;
}

} // namespace

bool WriteBMP24(const TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink) {
    return WriteRows(bitmap, resolution, sink, nullptr);
}

bool WriteBMP24ThenWhiten(TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink) {
    if (bitmap.BitsPerPixel() != 32) return false;
    return WriteRows(bitmap, resolution, sink, &bitmap);
}

} // namespace corvane
