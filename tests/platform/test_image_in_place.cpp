// An image drawn from its own pixels (premultiplied where it lies) must look exactly as one
// drawn from a converted copy, whatever mix of clear, opaque and partial alpha its rows hold.

#include "platform/VarnelPDFLibraryCairo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int PageW = 80, PageH = 6;

void Paint(TPDFBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.SetPixelRGB(x, y, static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) |
                                    static_cast<std::uint32_t>((x * 5 + y * 91) & 0xFF) << 8 |
                                    static_cast<std::uint32_t>((x * y * 13 + 7) & 0xFF) << 16);
}

} // namespace

TEST(ImageInPlace, PremultipliedWhereItLiesEqualsTheCopyForEveryAlphaMix) {
    // Alpha runs laid so that groups of four and of sixteen are wholly clear, wholly opaque,
    // clear and opaque mixed, or partial, and rows end off those steps.
    struct Case {
        std::string Name;
        std::vector<int> Run; // alpha of each pixel: -1 random partial, -2 random 0 or 255
    };
    std::vector<Case> cases;
    auto runs = [](std::initializer_list<std::pair<int, int>> parts) {
        std::vector<int> v;
        for (auto [value, count] : parts) v.insert(v.end(), std::size_t(count), value);
        return v;
    };
    cases.push_back({"clear and opaque blocks", runs({{0, 16}, {255, 16}, {0, 4}, {255, 12}, {0, 19}})});
    cases.push_back({"clear and opaque scattered", runs({{-2, 67}})});
    cases.push_back({"partial everywhere", runs({{-1, 53}})});
    cases.push_back({"partial inside opaque", runs({{255, 20}, {-1, 1}, {255, 27}, {0, 15}, {-1, 3}, {255, 5}})});
    cases.push_back({"short rows", runs({{-1, 1}, {0, 2}})});
    std::mt19937 random(19);
    for (const Case& k : cases) {
        const int w = static_cast<int>(k.Run.size()), h = 5;
        TPDFBitmap image(w, h, 32);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* p = image.ScanLine(y);
            for (int x = 0; x < w; ++x, p += 4) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(random());
                const int a = k.Run[std::size_t(x)];
                p[3] = static_cast<std::uint8_t>(a == -1   ? 1 + random() % 254
                                                 : a == -2 ? (random() % 2 ? 255 : 0)
                                                           : a);
            }
        }
        TPDFBitmap copy = image;
        TPDFImageDraw how;
        how.ImageToDevice = {1, 0, 0, 1, 2, 0};
        TPDFBitmap viaCopy(PageW, PageH), inPlace(PageW, PageH);
        Paint(viaCopy);
        Paint(inPlace);
        {
            TPDFCairoPainter painter(viaCopy);
            painter.DrawImage(copy, how);
            painter.Flush();
        }
        {
            TPDFCairoPainter painter(inPlace);
            painter.DrawImageInPlace(image, how);
            painter.Flush();
        }
        for (int y = 0; y < PageH; ++y)
            for (int x = 0; x < PageW; ++x)
                ASSERT_EQ(viaCopy.PixelRGB(x, y), inPlace.PixelRGB(x, y)) << k.Name << ", pixel " << x << "," << y;
    }
}
