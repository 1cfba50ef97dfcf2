/*
 * Builds a little-endian TIFF in memory: 128 zero bytes, the compressed strip from offset 128,
 * RATIONAL values after it, then one directory whose offset goes in the header. Write rebuilds
 * FEntries on each call, in ascending tag order, so Entries shows the last Write.
 */
#include "filters/VarnelPDFLibraryCCITTTIFF.h"

namespace corvane {

namespace {

void Put16(std::string& s, std::size_t at, std::uint32_t v) {
    if (s.size() < at + 2) s.resize(at + 2, '\0');
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// Rounds up to a multiple of 32; for example, 130 becomes 160.
std::uint32_t RoundUp32(std::uint64_t v) {
    return std::uint32_t((v + 31) / 32 * 32);
}

} // namespace

std::string TPDFTIFFMaker::Write() {
    std::string out(128, '\0');
    out += ImageData;
    std::uint32_t offset = RoundUp32(out.size());
    FEntries.clear();
    auto add = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        FEntries.push_back({tag, type, 1, value});
    };
    auto rational = [&](std::uint16_t tag, std::uint32_t value) {
        Put32(out, offset, value);
        Put32(out, offset + 4, 1);
        add(tag, 5, offset);
        offset += 8;
    };
    const bool resolution = HorizontalResolution > 0 && VerticalResolution > 0;
    add(256, 4, Width);
    add(257, 4, Height);
    add(258, 3, 1);
    switch (Compression) {
    // Maps to TIFF compression numbers: 1 (T.6) to 4, 3 (LZW) to 5, 4 and 5 (T.4) to 3. Any other
    // value writes no compression tag.
    case 1: add(259, 3, 4); break;
    case 3: add(259, 3, 5); break;
    case 4:
    case 5: add(259, 3, 3); break;
    default: break;
    }
    add(262, 3, Photometric ? 1 : 0);
    add(266, 3, 1);
    // The strip offset matches where ImageData was appended.
    add(273, 4, 128);
    add(277, 3, 1);
    add(278, 4, Height);
    add(279, 4, std::uint32_t(ImageData.size()));
    if (resolution) {
        rational(282, HorizontalResolution);
        rational(283, VerticalResolution);
    }
    // T4Options adds 4 for fill bits and 1 for two-dimensional coding; FillBits with Compression 5
    // gives 5.
    if (Compression == 4 || Compression == 5) add(292, 4, (FillBits ? 4u : 0u) + (Compression == 5 ? 1u : 0u));
    if (Compression == 1) add(293, 4, 0);
    if (resolution) add(296, 3, 2);

    // Leaves at least 32 bytes past the last value, then rounds up; an offset of 200 gives 256.
    const std::uint32_t directory = RoundUp32(std::uint64_t(offset) + 32);
    out.resize(directory, '\0');
    out[0] = 'I';
    out[1] = 'I';
    Put16(out, 2, 42);
    Put32(out, 4, directory);
    Put16(out, directory, std::uint32_t(FEntries.size()));
    std::size_t at = directory + 2;
    for (const TTIFFEntry& e : FEntries) {
        Put16(out, at, e.Tag);
        Put16(out, at + 2, e.FieldType);
        Put32(out, at + 4, e.Count);
        // SHORT values sit in the first two bytes of the value field (little-endian: the low half).
        Put32(out, at + 8, e.Value);
        at += 12;
    }
    // A zero next-directory offset makes this the only directory.
    Put32(out, at, 0);
    return out;
}

} // namespace corvane
