// Shared by the fax and JBIG2 tests: pdfimages as the oracle of a corpus image.
#pragma once

#include "filters/VarnelPDFLibraryCCITT.h"

#include "FilterTestSupport.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace corvane::testing {

struct TPBM {
    int Width = 0, Height = 0;
    std::string Bits; // rows of ceil(width / 8) bytes, 1 = black
};

inline TPBM ReadPBM(const std::string& bytes) {
    TPBM p;
    std::size_t pos = 0;
    auto token = [&]() {
        while (pos < bytes.size() && (std::isspace(std::uint8_t(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(std::uint8_t(bytes[pos]))) t += bytes[pos++];
        return t;
    };
    if (token() != "P4") return p;
    p.Width = std::atoi(token().c_str());
    p.Height = std::atoi(token().c_str());
    p.Bits = bytes.substr(pos + 1);
    return p;
}

// Image number `index` of page `page` (counted as pdfimages -list does) as pdfimages writes it.
inline TPBM PdfimagesImage(const std::string& path, int page, int index) {
    const std::string pg = std::to_string(page);
    const std::string dir = "/tmp/corvane-bilevel-" + std::to_string(getpid());
    RunCommand("rm -rf " + dir + " && mkdir -p " + dir + " && pdfimages -f " + pg + " -l " + pg + " '" + path +
               "' " + dir + "/i 2>/dev/null");
    char name[32];
    std::snprintf(name, sizeof name, "/i-%03d.pbm", index);
    TPBM pbm = ReadPBM(ReadFileBytes(dir + name));
    RunCommand("rm -rf " + dir);
    return pbm;
}

// Pixels that differ between our filter output and a PBM. pdfimages writes the samples of a
// gray image inverted (as 1 = black), those of stencils, soft masks and DeviceN as they are.
inline std::size_t DifferentPixels(const TPDFBilevelImage& img, const TPBM& pbm, bool inverted) {
    const std::uint8_t flip = inverted ? 0xFF : 0;
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < img.Height; ++y)
        for (std::size_t i = 0; i < img.RowBytes; ++i) {
            auto diff = std::uint8_t(img.Bits[y * img.RowBytes + i] ^ flip ^ std::uint8_t(pbm.Bits[y * img.RowBytes + i]));
            if (i + 1 == img.RowBytes && img.Width % 8) diff &= std::uint8_t(0xFF << (8 - img.Width % 8));
            wrong += std::size_t(__builtin_popcount(diff));
        }
    return wrong;
}

} // namespace corvane::testing
