// Drawing-surface pixels packed to three bytes: both routines (the one this processor runs and
// the portable one others run) at widths around their eight- and four-pixel steps, writing
// nothing past the packed pixels.
#include "platform/VarnelPDFLibraryBitmap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

TEST(PixelPacking, EveryPixelKeepsItsThreeBytesAndNothingBeyondIsWritten) {
    using TPack = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
    const TPack routines[] = {PackPixels32To24, PackPixels32To24Portable};
    for (TPack pack : routines) {
        for (std::size_t count : {0, 1, 2, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 1275}) {
            std::vector<std::uint8_t> src(count * 4);
            for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37 + 11);
            std::vector<std::uint8_t> dst(count * 3 + 16, 0xA5);
            pack(src.data(), dst.data(), count);
            for (std::size_t x = 0; x < count; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(src[x * 4 + c], dst[x * 3 + c]) << count << " " << x;
            for (std::size_t i = count * 3; i < dst.size(); ++i) ASSERT_EQ(0xA5, dst[i]) << count;
        }
    }
}
