// A minimal single-strip bilevel TIFF writer: wraps still-compressed CCITT (or LZW) image data
// from a PDF into a TIFF file in memory, so that a TIFF reader can decode it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class TPDFTIFFMaker {
public:
    struct TTIFFEntry {
        std::uint16_t Tag = 0;
        std::uint16_t FieldType = 0; // 3 SHORT, 4 LONG, 5 RATIONAL
        std::uint32_t Count = 1;
        std::uint32_t Value = 0;     // the value, or the offset of a RATIONAL
    };

    std::string ImageData;            // the compressed strip
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    // 1: CCITT T.6; 3: LZW; 4: CCITT T.4 one-dimensional; 5: CCITT T.4 two-dimensional.
    int Compression = 1;
    bool Photometric = false;         // true: black is zero; false: white is zero
    std::uint32_t HorizontalResolution = 96;
    std::uint32_t VerticalResolution = 96;
    bool FillBits = false;            // T.4 end-of-line codes padded to end on byte boundaries

    // The whole file: a 128-byte header area, the strip at 128, then the directory.
    std::string Write();

    const std::vector<TTIFFEntry>& Entries() const { return FEntries; }

private:
    std::vector<TTIFFEntry> FEntries;
};

} // namespace corvane
