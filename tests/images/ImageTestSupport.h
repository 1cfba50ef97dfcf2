// Fixture reading and pixel helpers shared by the image tests.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

inline std::string ImageFixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/images/fixtures/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// True when every channel of the pixel is within tolerance of 0x00BBGGRR rgb.
inline bool NearRGB(const TPDFBitmap& b, int x, int y, std::uint32_t rgb, int tolerance = 8) {
    const std::uint32_t p = b.PixelRGB(x, y);
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

} // namespace corvane::testing
