#include "output/VarnelPDFLibraryBMP.h"

#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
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

bool WriteBMP24(const TPDFBitmap& bitmap, double resolution, const TPDFByteSink& sink) {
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
    if (bits == 24) {
        for (std::int32_t y = h - 1; y >= 0; --y)
            if (!sink({reinterpret_cast<const char*>(bitmap.ScanLine(y)), stride})) return false;
        return true;
    }
    // 32 bits: rows are converted in batches of about 256 KiB, bottom row first.
    const std::size_t rowsPerBatch =
        std::max<std::size_t>(1, (std::size_t(256) << 10) / std::max<std::size_t>(stride, 1));
    std::vector<char> batch(stride * std::min<std::size_t>(rowsPerBatch, static_cast<std::size_t>(h)), 0);
    std::int32_t y = h - 1;
    while (y >= 0) {
        std::size_t rows = 0;
        for (; rows < rowsPerBatch && y >= 0; ++rows, --y) {
            const std::uint8_t* src = bitmap.ScanLine(y);
            char* dst = batch.data() + rows * stride;
            for (std::int32_t x = 0; x < w; ++x, src += 4, dst += 3) {
                dst[0] = static_cast<char>(src[0]);
                dst[1] = static_cast<char>(src[1]);
                dst[2] = static_cast<char>(src[2]);
            }
        }
        if (!sink({batch.data(), rows * stride})) return false;
    }
    return true;
}

} // namespace corvane
