// Coverage masks composited by the painter's own blending (opaque colour, whole-pixel clip
// boxes) must give exactly the pixels Cairo's mask compositing gives, which the painter uses
// under any other clip: at every mask width, at the page's edges and cut by clip boxes.
#include "platform/VarnelPDFLibraryCairo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr int W = 61, H = 40; // an odd width: rows end off the four-pixel steps

// A disc with a hole, so that coverage runs through zero, partial and full values.
TPDFDevicePath Ring(double cx, double cy, double r) {
    TPDFDevicePath p;
    const double k = 0.5523 * r;
    p.MoveTo(cx + r, cy);
    p.CurveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    p.CurveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    p.CurveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    p.CurveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    p.Close();
    const double h = r / 3;
    p.MoveTo(cx - h, cy - h);
    p.LineTo(cx - h, cy + h);
    p.LineTo(cx + h, cy + h);
    p.LineTo(cx + h, cy - h);
    p.Close();
    return p;
}

TPDFDevicePath Rectangle(double x0, double y0, double x1, double y1) {
    TPDFDevicePath p;
    p.MoveTo(x0, y0);
    p.LineTo(x1, y0);
    p.LineTo(x1, y1);
    p.LineTo(x0, y1);
    p.Close();
    return p;
}

// A background of many colours, with white squares (the usual paper) between them.
void Paint(TPDFBitmap& b) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.SetPixelRGB(x, y,
                          (x / 6 + y / 5) % 2
                              ? 0xFFFFFFu
                              : static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) |
                                    static_cast<std::uint32_t>((x * 5 + y * 91) & 0xFF) << 8 |
                                    static_cast<std::uint32_t>((x * y * 13 + 7) & 0xFF) << 16);
}

struct TPlace {
    int X, Y;
};

} // namespace

TEST(CoverageMasks, DirectCompositingEqualsCairosAtEveryWidthEdgeAndClipCut) {
    struct Case {
        std::string Name;
        std::vector<TPDFDevicePath> Clips; // whole-pixel rectangles, intersected
    };
    TPDFDevicePath twoBoxes = Rectangle(0, 0, 15, 20);
    const TPDFDevicePath second = Rectangle(25, 10, 50, H);
    twoBoxes.Ops.insert(twoBoxes.Ops.end(), second.Ops.begin(), second.Ops.end());
    twoBoxes.Coords.insert(twoBoxes.Coords.end(), second.Coords.begin(), second.Coords.end());
    const std::vector<Case> cases = {
        {"no clip", {}},
        {"cut on both sides", {Rectangle(7, 3, 29, 33)}},
        {"narrow strip", {Rectangle(20, 0, 22, H)}},
        {"two boxes", {twoBoxes}},
        {"strip within two boxes", {twoBoxes, Rectangle(12, 0, 31, H)}},
    };
    // Placements inside, across every edge and on the last pixels of the rows.
    const std::vector<TPlace> places = {{0, 0},      {5, 7},      {-3, 2},     {W - 1, 10}, {W - 2, 10},
                                        {W - 3, 30}, {W - 5, -4}, {17, H - 2}, {30, 20},    {-20, 20}};
    for (const Case& k : cases) {
        for (double radius : {0.4, 1.3, 2.2, 3.6, 5.1, 7.7, 9.5, 12.25}) {
            // One mask at a time and in one batch, within the boxes and, through Cairo, within a
            // triangle around the whole page (the same pixels, but no longer boxes).
            const std::uint32_t rgb = (0x2050E0u * static_cast<std::uint32_t>(radius * 4 + 1)) & 0xFFFFFF;
            TPDFBitmap bitmaps[4] = {{W, H}, {W, H}, {W, H}, {W, H}};
            for (int n = 0; n < 4; ++n) {
                const bool batch = n & 1, viaCairo = n & 2;
                Paint(bitmaps[n]);
                TPDFCairoPainter painter(bitmaps[n]);
                for (const TPDFDevicePath& clip : k.Clips) painter.PushClip(clip, TPDFFillRule::NonZero);
                if (viaCairo) {
                    TPDFDevicePath around;
                    around.MoveTo(-10, -10);
                    around.LineTo(4 * W, -10);
                    around.LineTo(-10, 4 * H);
                    around.Close();
                    painter.PushClip(around, TPDFFillRule::NonZero);
                }
                const TPDFDevicePath ring = Ring(radius + 0.3, radius + 0.55, radius);
                std::unique_ptr<TPDFCoverageMask> mask =
                    painter.MakeCoverageMask(ring, TPDFFillRule::NonZero);
                ASSERT_TRUE(mask);
                ASSERT_GT(mask->Width, 0);
                // A colour on the even places, then black (the usual text colour, which has a way
                // of its own) on the odd ones.
                for (std::size_t parity : {0, 1}) {
                    const std::uint32_t colour = parity ? 0 : rgb;
                    std::vector<TPDFMaskPlacement> placements;
                    for (std::size_t i = parity; i < places.size(); i += 2) {
                        if (batch)
                            placements.push_back({mask.get(), places[i].X, places[i].Y});
                        else
                            painter.FillCoverageMask(*mask, places[i].X, places[i].Y, colour, 1);
                    }
                    if (batch) painter.FillCoverageMasks(placements, colour);
                }
                painter.Flush();
            }
            for (int n : {0, 1, 3})
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        ASSERT_EQ(bitmaps[2].PixelRGB(x, y), bitmaps[n].PixelRGB(x, y))
                            << k.Name << ", radius " << radius << ", way " << n << ", pixel " << x << ","
                            << y;
        }
    }
}
