#include "support/LimitsGuard.h"
#include "canvas/VarnelPDFLibraryPicasso.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

constexpr std::uint32_t White = 0xFFFFFF, Black = 0, Red = 0x0000FF, Blue = 0xFF0000;

// A white page of w x h pixels with a canvas attached.
struct TPage {
    TPDFBitmap Bitmap;
    TPDFPicasso Canvas;
    explicit TPage(int w = 20, int h = 20, TGDIPlusSettings settings = {}) : Bitmap(w, h) {
        Bitmap.Fill(White);
        Canvas.AttachGdiPlus(Bitmap, settings);
    }
    std::uint32_t At(int x, int y) {
        Canvas.Flush();
        return Bitmap.PixelRGB(x, y);
    }
    void Rect(double x0, double y0, double x1, double y1) {
        Canvas.MoveTo(x0, y0);
        Canvas.LineTo(x1, y0);
        Canvas.LineTo(x1, y1);
        Canvas.LineTo(x0, y1);
        Canvas.ClosePath();
    }
    void FillRect(double x0, double y0, double x1, double y1, std::int32_t rgb) {
        Canvas.SetFillColor(rgb);
        Canvas.NewPath();
        Rect(x0, y0, x1, y1);
        Canvas.FillPath();
    }
};

} // namespace

TEST(Picasso, PixelAlignedFillIsExact) {
    TPage page;
    page.FillRect(2, 3, 7, 9, Red);
    EXPECT_EQ(page.At(2, 3), Red);
    EXPECT_EQ(page.At(6, 8), Red);
    EXPECT_EQ(page.At(7, 8), White);
    EXPECT_EQ(page.At(6, 9), White);
    EXPECT_EQ(page.At(1, 3), White);
}

namespace {

// Two squares wound the same way, the second inside the first.
void NestedSquares(TPage& page) {
    page.Canvas.NewPath();
    page.Rect(2, 2, 18, 18);
    page.Rect(6, 6, 14, 14);
}

void HorizontalLine(TPDFPicasso& c, double x0, double x1, double y) {
    c.NewPath();
    c.MoveTo(x0, y);
    c.LineTo(x1, y);
    c.StrokePath();
}

} // namespace

TEST(Picasso, FillRules) {
    for (std::uint8_t rule : {1, 2}) {
        TPage page;
        page.Canvas.SetFillColor(Red);
        page.Canvas.SetFillRule(rule);
        NestedSquares(page);
        page.Canvas.FillPath();
        EXPECT_EQ(page.At(3, 3), Red) << int(rule);
        EXPECT_EQ(page.At(10, 10), rule == 1 ? Red : White) << int(rule);
        EXPECT_EQ(page.At(19, 19), White) << int(rule);
    }
}

TEST(Picasso, FillAndClipKeepTheirOwnRules) {
    // f with W*: the fill is non-zero, the clip even-odd.
    TPage page;
    page.Canvas.SetFillColor(Red);
    page.Canvas.SetFillRule(1);
    page.Canvas.SetClipPending(2);
    NestedSquares(page);
    page.Canvas.FillPath();
    page.FillRect(0, 0, 20, 20, Blue);
    EXPECT_EQ(page.At(10, 10), Red); // filled by non-zero, outside the even-odd clip
    EXPECT_EQ(page.At(3, 3), Blue);  // the ring is inside the clip
    EXPECT_EQ(page.At(19, 19), White);
}

TEST(Picasso, ClipIntersectsAndRestoresById) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    const int outer = c.SaveClip(); // q
    c.SetClipPending(1);            // W n
    c.NewPath();
    page.Rect(2, 2, 12, 12);
    c.EndPathNoPaint();
    const int first = c.SaveClip(); // q
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(8, 8, 18, 18);
    c.EndPathNoPaint();
    page.FillRect(0, 0, 20, 20, Red); // only 8..12 x 8..12
    EXPECT_EQ(page.At(9, 9), Red);
    EXPECT_EQ(page.At(5, 5), White);
    EXPECT_EQ(page.At(14, 14), White);
    c.RestoreClip(first); // Q: back to 2..12
    page.FillRect(0, 0, 20, 20, Blue);
    EXPECT_EQ(page.At(5, 5), Blue);
    EXPECT_EQ(page.At(14, 14), White);
    c.RestoreClip(outer); // Q: no clip
    page.FillRect(0, 0, 20, 20, Black);
    EXPECT_EQ(page.At(14, 14), Black);
    EXPECT_EQ(page.At(0, 0), Black);
    EXPECT_TRUE(c.BackEndHealthy());
}

TEST(Picasso, RestoresNeedNotNest) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(0, 0, 10, 20); // left half
    c.EndPathNoPaint();
    const int left = c.SaveClip();
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(0, 0, 20, 10); // and top half
    c.EndPathNoPaint();
    const int topLeft = c.SaveClip();
    c.RestoreClip(0);
    page.FillRect(0, 0, 20, 20, Red); // whole page
    c.RestoreClip(topLeft);           // forward again, not to an enclosing state
    page.FillRect(0, 0, 20, 20, Blue);
    c.RestoreClip(left);
    page.FillRect(0, 15, 20, 20, Black);
    EXPECT_EQ(page.At(5, 5), Blue);
    EXPECT_EQ(page.At(15, 5), Red);
    EXPECT_EQ(page.At(5, 12), Red);
    EXPECT_EQ(page.At(5, 17), Black);
    EXPECT_EQ(page.At(15, 17), Red);
    EXPECT_EQ(c.SaveClip(), left); // nothing changed since
}

TEST(Picasso, ClipEdgesAreHard) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(2.3, 2.3, 7.7, 7.7);
    c.EndPathNoPaint();
    page.FillRect(0, 0, 20, 20, Black);
    for (int x = 0; x < 10; ++x) {
        const std::uint32_t v = page.At(x, 5);
        EXPECT_TRUE(v == Black || v == White) << x << " " << std::hex << v;
    }
    // A pixel is inside when its centre is.
    EXPECT_EQ(page.At(1, 5), White);
    EXPECT_EQ(page.At(2, 5), Black);
    EXPECT_EQ(page.At(7, 5), Black);
    EXPECT_EQ(page.At(8, 5), White);
}

TEST(Picasso, AlphaHalfBlendsAs128) {
    TPage page;
    page.Canvas.SetFillAlpha(0.5);
    page.FillRect(0, 0, 10, 10, Red);
    EXPECT_EQ(page.At(5, 5), 0x7F7FFFu); // red 255, green and blue 255 - 128
    page.Canvas.SetStrokeAlpha(0.5);
    page.Canvas.SetStrokeColor(Red);
    page.Canvas.SetPenWidth(2);
    HorizontalLine(page.Canvas, 10, 20, 15);
    EXPECT_EQ(page.At(15, 14), 0x7F7FFFu);
}

TEST(Picasso, DashesWithCaps) {
    struct Case {
        int cap;
        std::uint32_t at6, at7, at8, at9;
    } cases[] = {
        {0, White, White, White, White}, // butt: on 2..6, 10..14
        {2, Black, White, White, Black}, // square: on 1..7, 9..15
    };
    for (const auto& k : cases) {
        TPage page;
        TPDFPicasso& c = page.Canvas;
        c.SetPenWidth(2);
        c.SetPenCap(k.cap);
        c.SetPenDashes({2, 2}, 0); // in pen widths: 4 on, 4 off
        HorizontalLine(c, 2, 18, 10);
        EXPECT_EQ(page.At(3, 9), Black) << k.cap;
        EXPECT_EQ(page.At(11, 10), Black) << k.cap;
        EXPECT_EQ(page.At(6, 9), k.at6) << k.cap;
        EXPECT_EQ(page.At(7, 9), k.at7) << k.cap;
        EXPECT_EQ(page.At(8, 9), k.at8) << k.cap;
        EXPECT_EQ(page.At(9, 9), k.at9) << k.cap;
        EXPECT_EQ(page.At(3, 8), White) << k.cap;
    }
    // Round caps: the cap's rim is anti-aliased grey.
    TPage page;
    page.Canvas.SetPenWidth(2);
    page.Canvas.SetPenCap(1);
    page.Canvas.SetPenDashes({2, 2}, 0);
    HorizontalLine(page.Canvas, 2, 18, 10);
    const std::uint32_t rim = page.At(6, 9);
    EXPECT_NE(rim, Black);
    EXPECT_NE(rim, White);
    EXPECT_EQ(page.At(8, 9), White);
}

TEST(Picasso, ZeroLengthDashesWithRoundCapsAreDots) {
    TPage page;
    page.Canvas.SetPenWidth(4);
    page.Canvas.SetPenCap(1);
    page.Canvas.SetPenDashes({0, 2}, 0); // a dot every 8 pixels
    HorizontalLine(page.Canvas, 2, 18, 10);
    EXPECT_EQ(page.At(2, 10), Black);
    EXPECT_EQ(page.At(10, 10), Black);
    EXPECT_EQ(page.At(6, 10), White);
}

TEST(Picasso, TwoPointPathIsDrawn) {
    TPage page;
    page.Canvas.SetPenWidth(2);
    HorizontalLine(page.Canvas, 2, 18, 10);
    EXPECT_EQ(page.At(2, 9), Black);
    EXPECT_EQ(page.At(17, 10), Black);
    EXPECT_EQ(page.At(1, 9), White);
    EXPECT_EQ(page.At(18, 9), White);
    EXPECT_EQ(page.At(10, 8), White);
    EXPECT_EQ(page.At(10, 11), White);
}

TEST(Picasso, HairlinesAreOnePixelWide) {
    struct Case {
        double width;
        int thin;
        int rows; // black rows centred on row 10
    } cases[] = {{0, 0, 1}, {0.1, 0, 1}, {0.9, 0, 1}, {1, 0, 1}, {0.1, 3, 3}, {1, 3, 3}, {3, 1, 3}};
    for (const auto& k : cases) {
        TGDIPlusSettings s;
        s.ThinLinePixels = k.thin;
        TPage page(20, 20, s);
        page.Canvas.SetPenWidth(k.width);
        HorizontalLine(page.Canvas, 0, 20, 10.5);
        for (int y = 7; y <= 13; ++y) {
            const bool inside = std::abs(y - 10) <= k.rows / 2;
            EXPECT_EQ(page.At(10, y), inside ? Black : White) << k.width << " " << k.thin << " row " << y;
        }
    }
}

TEST(Picasso, StraightRulesLandOnWholePixels) {
    // Lines of less than a pixel between two columns or rows become one dark pixel line
    // (edges rounded to pixel edges, at least one pixel); a slanted line is left alone.
    struct Case {
        double width, x; // a vertical line at x
        int column;      // the one black column
    } cases[] = {{0.57, 7.41, 7}, {0.3, 7.5, 7}, {0.75, 7.999, 8}, {0, 7.9, 7}, {1, 7.2, 7}};
    for (const auto& k : cases) {
        TPage page;
        page.Canvas.SetPenWidth(k.width);
        page.Canvas.NewPath();
        page.Canvas.MoveTo(k.x, 2);
        page.Canvas.LineTo(k.x, 18);
        page.Canvas.StrokePath();
        for (int x = 5; x <= 10; ++x)
            EXPECT_EQ(page.At(x, 10), x == k.column ? Black : White) << k.width << " at " << k.x << ", column " << x;
    }
    // A stroked rectangle of half-pixel coordinates: four crisp sides.
    TPage frame;
    frame.Canvas.SetPenWidth(0.5);
    frame.Canvas.NewPath();
    frame.Rect(3.3, 4.3, 15.3, 12.3);
    frame.Canvas.StrokePath();
    EXPECT_EQ(frame.At(3, 8), Black);
    EXPECT_EQ(frame.At(15, 8), Black);
    EXPECT_EQ(frame.At(9, 4), Black);
    EXPECT_EQ(frame.At(9, 12), Black);
    EXPECT_EQ(frame.At(2, 8), White);
    EXPECT_EQ(frame.At(4, 8), White);
    EXPECT_EQ(frame.At(9, 5), White);
    // Slanted: anti-aliased as before, so some pixel along it is neither black nor white.
    TPage slant;
    slant.Canvas.SetPenWidth(1);
    slant.Canvas.NewPath();
    slant.Canvas.MoveTo(2, 2.3);
    slant.Canvas.LineTo(18, 9.1);
    slant.Canvas.StrokePath();
    bool grey = false;
    for (int y = 0; y < 20; ++y) {
        const std::uint32_t v = slant.At(10, y);
        grey = grey || (v != Black && v != White);
    }
    EXPECT_TRUE(grey);
}

TEST(Picasso, ThinSlantedLinesKeepTheirWeight) {
    // The ink across a slanted line follows its width down to half a pixel; a zero width
    // draws one pixel.
    auto ink = [](double width) {
        TPage page;
        page.Canvas.SetPenWidth(width);
        page.Canvas.NewPath();
        page.Canvas.MoveTo(1, 3.2);
        page.Canvas.LineTo(19, 12.2);
        page.Canvas.StrokePath();
        double sum = 0;
        for (int y = 0; y < 20; ++y) sum += 255 - (page.At(10, y) & 0xFF);
        return sum;
    };
    const double one = ink(1), half = ink(0.5);
    EXPECT_NEAR(half / one, 0.5, 0.1);
    EXPECT_NEAR(ink(0.2) / one, 0.5, 0.1);
    EXPECT_NEAR(ink(2) / one, 2, 0.2);
    EXPECT_NEAR(ink(0) / one, 1, 0.1);
}

TEST(Picasso, ThinRectanglesFillWholePixels) {
    TPage page;
    page.FillRect(2, 7.3, 18, 7.7, Black); // 0.4 pixels tall: one black row
    page.FillRect(4.2, 12.6, 4.5, 18, Red); // 0.3 pixels wide: one red column
    EXPECT_EQ(page.At(10, 7), Black);
    EXPECT_EQ(page.At(10, 6), White);
    EXPECT_EQ(page.At(10, 8), White);
    EXPECT_EQ(page.At(4, 15), Red);
    EXPECT_EQ(page.At(3, 15), White);
    EXPECT_EQ(page.At(5, 15), White);
    // Edges round to the nearest pixel edge.
    page.FillRect(2.4, 14.6, 6.6, 16.4, Blue);
    EXPECT_EQ(page.At(2, 15), Blue);
    EXPECT_EQ(page.At(6, 15), Blue);
    EXPECT_EQ(page.At(7, 15), White);
    EXPECT_EQ(page.At(3, 16), White);
}

TEST(Picasso, RectangleHolesStayHoles) {
    // A frame: the outer square one way round, the inner the other way (non-zero rule).
    TPage page;
    page.Canvas.SetFillColor(Black);
    page.Canvas.NewPath();
    page.Rect(2.2, 2.2, 17.8, 17.8);
    page.Canvas.MoveTo(6.4, 6.4);
    page.Canvas.LineTo(6.4, 13.6);
    page.Canvas.LineTo(13.6, 13.6);
    page.Canvas.LineTo(13.6, 6.4);
    page.Canvas.ClosePath();
    page.Canvas.FillPath();
    EXPECT_EQ(page.At(3, 10), Black);
    EXPECT_EQ(page.At(10, 10), White);
    EXPECT_EQ(page.At(6, 10), White); // the hole's edge rounded to 6
    EXPECT_EQ(page.At(5, 10), Black);
}

TEST(Picasso, RectangularClipKeepsEveryPixelItTouches) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(4.5, 3.5, 12.5, 9.5);
    c.EndPathNoPaint();
    page.FillRect(0, 0, 20, 20, Black);
    EXPECT_EQ(page.At(4, 5), Black);
    EXPECT_EQ(page.At(12, 5), Black);
    EXPECT_EQ(page.At(8, 3), Black);
    EXPECT_EQ(page.At(8, 9), Black);
    EXPECT_EQ(page.At(3, 5), White);
    EXPECT_EQ(page.At(13, 5), White);
    EXPECT_EQ(page.At(8, 2), White);
    EXPECT_EQ(page.At(8, 10), White);
}

TEST(Picasso, FarPathIsFilledButNotUsedAsClip) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    c.SetClipPending(1);
    c.NewPath();
    page.Rect(2, 5, 200000, 10);
    EXPECT_FALSE(c.PathUsableAsClip);
    c.EndPathNoPaint();
    page.FillRect(0, 0, 20, 20, Blue); // not clipped
    EXPECT_EQ(page.At(0, 0), Blue);
    page.FillRect(2, 5, 200000, 10, Red); // still filled where visible
    EXPECT_EQ(page.At(2, 5), Red);
    EXPECT_EQ(page.At(19, 9), Red);
    EXPECT_EQ(page.At(19, 10), Blue);
}

TEST(Picasso, HugeCoordinatesStillDrawWhatIsVisible) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    // A triangle far larger than anything Cairo rasterises, covering the page.
    c.SetFillColor(Red);
    c.NewPath();
    c.MoveTo(-1e9, -1e9);
    c.LineTo(1e9, 10);
    c.LineTo(-1e9, 1e9);
    c.ClosePath();
    c.FillPath();
    EXPECT_EQ(page.At(0, 0), Red);
    EXPECT_EQ(page.At(19, 19), Red);
    // A curve reaching far out and coming back over the page.
    c.SetFillColor(Blue);
    c.NewPath();
    c.MoveTo(0, 0);
    c.CurveTo(4e7, 0, 4e7, 10, 0, 10);
    c.ClosePath();
    c.FillPath();
    EXPECT_EQ(page.At(19, 5), Blue);
    EXPECT_EQ(page.At(5, 15), Red);
    // A long dashed stroke: its phase survives the cut.
    c.SetPenWidth(2);
    c.SetPenDashes({2, 2}, 0);
    HorizontalLine(c, -1e8 + 2, 1e8, 16);
    EXPECT_EQ(page.At(3, 15), Black);
    EXPECT_EQ(page.At(7, 15), Red);
    EXPECT_EQ(page.At(11, 15), Black);
    // and a stroke through it, undashed
    c.SetPenDashes({}, 0);
    HorizontalLine(c, -3e9, 3e9, 19);
    EXPECT_EQ(page.At(10, 18), Black);
    EXPECT_TRUE(c.BackEndHealthy());
}

TEST(Picasso, ClosePathReturnsTheCurrentPointToTheSubpathStart) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    c.NewPath();
    c.MoveTo(2, 2);
    c.LineTo(10, 2);
    c.LineTo(10, 10);
    c.ClosePath();
    EXPECT_EQ(c.CurrentPointX, 2);
    EXPECT_EQ(c.CurrentPointY, 2);
    // A segment after the close starts at (2, 2): this line runs down the left edge.
    c.LineTo(2, 18);
    c.SetPenWidth(2);
    c.StrokePath();
    EXPECT_EQ(page.At(1, 15), Black);
    EXPECT_EQ(page.At(9, 15), White);
}

TEST(Picasso, SmoothEdgesSetting) {
    for (std::uint8_t smooth : {0, 1}) {
        TGDIPlusSettings s;
        s.SmoothEdges = smooth;
        TPage page(20, 20, s);
        // A triangle: rectangles are put on whole pixels.
        page.Canvas.SetFillColor(Black);
        page.Canvas.NewPath();
        page.Canvas.MoveTo(2.5, 2.5);
        page.Canvas.LineTo(17.5, 2.5);
        page.Canvas.LineTo(2.5, 17.5);
        page.Canvas.ClosePath();
        page.Canvas.FillPath();
        const std::uint32_t corner = page.At(2, 2);
        if (smooth) {
            EXPECT_NE(corner, Black);
            EXPECT_NE(corner, White);
        } else {
            EXPECT_TRUE(corner == Black || corner == White) << std::hex << corner;
        }
        EXPECT_EQ(page.At(5, 5), Black);
    }
}

TEST(Picasso, PixelOffsetOverrideShiftsHalfAPixel) {
    TGDIPlusSettings s;
    s.SmoothEdges = 0;
    s.PixelOffsetOverride = 3; // pixel centres on whole coordinates
    TPage page(20, 20, s);
    page.FillRect(1.6, 1.6, 3.6, 3.6, Black); // centres 2 and 3 inside
    EXPECT_EQ(page.At(1, 1), White);
    EXPECT_EQ(page.At(2, 2), Black);
    EXPECT_EQ(page.At(3, 3), Black);
    EXPECT_EQ(page.At(4, 4), White);
}

namespace {

TPDFBitmap Checker2x2() {
    TPDFBitmap b(2, 2);
    b.SetPixelRGB(0, 0, Red);
    b.SetPixelRGB(1, 0, Blue);
    b.SetPixelRGB(0, 1, Black);
    b.SetPixelRGB(1, 1, 0x00FF00);
    return b;
}

} // namespace

TEST(Picasso, ImagesOnThreePoints) {
    const TPDFBitmap img = Checker2x2();
    struct Case {
        const char* name;
        double x0, y0, x1, y1, x2, y2;
        std::uint32_t a, b, c, d; // device pixels (5,5) (7,5) (5,7) (7,7)
    } cases[] = {
        {"upright", 4, 4, 8, 4, 4, 8, Red, Blue, Black, 0x00FF00},
        {"turned a quarter", 8, 4, 8, 8, 4, 4, Black, Red, 0x00FF00, Blue},
        {"mirrored", 8, 4, 4, 4, 8, 8, Blue, Red, 0x00FF00, Black},
    };
    for (const auto& k : cases) {
        TPage page;
        page.Canvas.DrawImagePoints(img, k.x0, k.y0, k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(page.At(4, 4), k.a) << k.name;
        EXPECT_EQ(page.At(7, 5), k.b) << k.name;
        EXPECT_EQ(page.At(5, 7), k.c) << k.name;
        EXPECT_EQ(page.At(7, 7), k.d) << k.name;
        EXPECT_EQ(page.At(3, 4), White) << k.name;
        EXPECT_EQ(page.At(8, 8), White) << k.name;
    }
}

TEST(Picasso, AnImageGivenUpDrawsAsAKeptOne) {
    // Straight alpha: opaque, clear (with a colour that must not show) and partial pixels.
    TPDFBitmap img(3, 2, 32);
    const std::uint8_t pixels[2][12] = {{10, 20, 30, 255, 200, 100, 50, 0, 90, 180, 250, 128},
                                        {0, 0, 0, 255, 255, 255, 255, 1, 40, 80, 120, 254}};
    for (int y = 0; y < 2; ++y) std::memcpy(img.ScanLine(y), pixels[y], 12);
    for (const bool rotated : {false, true}) {
        TPage kept, given;
        kept.FillRect(0, 0, 20, 20, 0x336699);
        given.FillRect(0, 0, 20, 20, 0x336699);
        TPDFBitmap copy = img;
        const double x1 = rotated ? 2 : 14, y1 = rotated ? 14 : 2;
        kept.Canvas.DrawImagePoints(img, 2, 2, x1, y1, rotated ? 12 : 2, rotated ? 2 : 12);
        given.Canvas.DrawImagePointsTaking(copy, 2, 2, x1, y1, rotated ? 12 : 2, rotated ? 2 : 12);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(kept.At(x, y), given.At(x, y)) << x << "," << y;
    }
}

TEST(Picasso, OneBitImagesDrawAsTheirColours) {
    // 1-bit images (black and white, colours 16 bits hold, colours they do not) land on the page
    // as the same image in 24 bits does.
    for (const auto& palette : {std::vector<std::uint32_t>{0x000000, 0xFFFFFF},
                                std::vector<std::uint32_t>{0x848208, 0xFF04F7},
                                std::vector<std::uint32_t>{0x123456, 0xFEDCBA}}) {
        TPDFBitmap bits(19, 7, 1), wide(19, 7, 24);
        bits.Palette = palette;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x) {
                const int v = (x * 3 + y * 5) % 7 < 3;
                bits.ScanLine(y)[x >> 3] |= std::uint8_t(v << (7 - (x & 7)));
                wide.SetPixelRGB(x, y, palette[std::size_t(v)]);
            }
        for (const bool turned : {false, true}) {
            TPage a(40, 40), b(40, 40);
            const double x1 = turned ? 1 : 39, y1 = turned ? 37 : 2, x2 = turned ? 15 : 1, y2 = turned ? 2 : 16;
            a.Canvas.DrawImagePoints(bits, 1, 2, x1, y1, x2, y2);
            b.Canvas.DrawImagePoints(wide, 1, 2, x1, y1, x2, y2);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) ASSERT_EQ(a.At(x, y), b.At(x, y)) << palette[0] << " " << x << "," << y;
        }
    }
}

TEST(Picasso, ImageStreamsAndColourKeys) {
    const TPDFBitmap img = Checker2x2();
    TPage page;
    page.Canvas.DrawImageStream(img.SaveToBMP(), 0, 0, 4, 0, 0, 4);
    EXPECT_EQ(page.At(0, 0), Red);
    EXPECT_EQ(page.At(3, 3), 0x00FF00u);
    // red keyed out
    page.Canvas.DrawImageStreamKeyed(img.SaveToBMP(), 2, 2, 0x0000F0, 0x0000FF, 10, 0, 14, 0, 10, 4);
    EXPECT_EQ(page.At(10, 0), White);
    EXPECT_EQ(page.At(13, 0), Blue);
    // only the source rectangle 0, 0, 1, 2 is drawn, over the whole target
    page.Canvas.DrawImageStreamKeyed(img.SaveToBMP(), 1, 2, 0x010101, 0x010101, 10, 10, 14, 10, 10, 14);
    EXPECT_EQ(page.At(13, 10), Red);
    EXPECT_EQ(page.At(13, 13), Black);
    // bytes nobody can decode are skipped; a decoder can be plugged in
    page.Canvas.DrawImageStream("\xFF\xD8 not really", 0, 10, 4, 10, 0, 14);
    EXPECT_EQ(page.At(1, 11), White);
    page.Canvas.OnDecodeImage = [](std::string_view, TPDFBitmap& out) {
        out.SetSize(1, 1);
        out.Fill(Blue);
        return true;
    };
    page.Canvas.DrawImageStreamRect("\xFF\xD8 jpeg", false, 0, 0, 10, 4, 4);
    EXPECT_EQ(page.At(1, 11), Blue);
}

TEST(Picasso, ImageWithAlphaAndPalette) {
    TPDFBitmap rgba(1, 1, 32);
    rgba.SetPixelRGB(0, 0, Red);
    rgba.ScanLine(0)[3] = 128;
    TPDFBitmap mask(2, 1, 1);
    mask.SetPixelRGB(1, 0, 1); // palette: 0 black, 1 white
    TPage page;
    page.Canvas.DrawBitmapRect(rgba, 0, 0, 4, 4);
    page.Canvas.DrawBitmapRect(mask, 10, 0, 4, 4);
    EXPECT_EQ(page.At(1, 1), 0x7F7FFFu);
    EXPECT_EQ(page.At(10, 1), Black);
    EXPECT_EQ(page.At(13, 1), White);
}

namespace {

struct TTestBrush : TPDFPatternBrush {};

} // namespace

TEST(Picasso, AxialBrushAndFillClipWithPattern) {
    TPage page(20, 4);
    TTestBrush brush;
    brush.BrushKind = TPDFPatternBrush::BrushAxial;
    brush.AxisPoints[0] = 0;
    brush.AxisPoints[2] = 10; // 0..10 in pattern space
    brush.PatternTransform = {2, 0, 0, 1, 0, 0};
    brush.GradientSamples = {{0, 0, 0}, {1, 1, 1}};
    page.Canvas.SetMatrix({1, 0, 0, 1, 0, 0});
    page.Canvas.SetFillPattern(&brush);
    page.Canvas.FillClipWithPattern(); // a gradient 0..20 across the page
    const std::uint32_t left = page.At(1, 1) & 0xFF, mid = page.At(10, 1) & 0xFF,
                        right = page.At(18, 1) & 0xFF;
    EXPECT_LT(left, 20u);
    EXPECT_NEAR(static_cast<int>(mid), 134, 8); // (10.5 / 20) of the way
    EXPECT_GT(right, 230u);
    // three samples: a preset blend, black - white - black
    brush.GradientSamples = {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    page.Canvas.FillClipWithPattern();
    EXPECT_GT(page.At(10, 1) & 0xFF, 240u);
    EXPECT_LT(page.At(19, 1) & 0xFF, 20u);
    // a degenerate axis paints nothing
    page.Canvas.SetFillColor(Red);
    page.FillRect(0, 0, 20, 4, White);
    brush.AxisPoints[2] = 0;
    page.Canvas.SetFillPattern(&brush);
    page.Canvas.FillClipWithPattern();
    EXPECT_EQ(page.At(10, 1), White);
}

TEST(Picasso, TilingBrushRepeatsTheCell) {
    auto cell = std::make_shared<TPDFBitmap>(2, 2);
    cell->Fill(White);
    cell->SetPixelRGB(0, 0, Red);
    TTestBrush brush;
    brush.BrushKind = TPDFPatternBrush::BrushTiling;
    brush.CellImage = cell;
    brush.PatternTransform = {1, 0, 0, 1, 1, 0}; // one pixel to the right
    TGDIPlusSettings s;
    s.SmoothEdges = 0;
    TPage page(8, 8, s);
    page.Canvas.SetFillPattern(&brush);
    page.Canvas.NewPath();
    page.Rect(0, 0, 8, 8);
    page.Canvas.FillPath();
    EXPECT_EQ(page.At(1, 0), Red);
    EXPECT_EQ(page.At(3, 2), Red);
    EXPECT_EQ(page.At(5, 6), Red);
    EXPECT_EQ(page.At(2, 0), White);
    EXPECT_EQ(page.At(1, 1), White);
    // CellScale 2 doubles the cell; AreaHeight flips f
    brush.CellScale = 2;
    page.Canvas.SetAreaHeight(8);
    brush.PatternTransform = {1, 0, 0, 1, 0, 8}; // f: 8 -> 8 - 8 = 0
    page.Canvas.NewPath();
    page.Rect(0, 0, 8, 8);
    page.Canvas.FillPath();
    EXPECT_EQ(page.At(0, 0), Red);
    EXPECT_EQ(page.At(1, 1), Red);
    EXPECT_EQ(page.At(2, 1), White);
    EXPECT_EQ(page.At(5, 5), Red);
}

TEST(Picasso, HostileRequestsNeverStopTheDrawing) {
    struct Case {
        const char* name;
        std::function<void(TPage&)> draw;
    } cases[] = {
        {"all-zero dashes",
         [](TPage& p) {
             p.Canvas.SetPenDashes({0, 0}, 0);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"negative dash",
         [](TPage& p) {
             p.Canvas.SetPenDashes({-1, 2}, 0);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"NaN dash",
         [](TPage& p) {
             p.Canvas.SetPenDashes({NAN, 2}, NAN);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"dash storm",
         [](TPage& p) {
             p.Canvas.SetPenDashes({1e-9f}, 0);
             HorizontalLine(p.Canvas, -30000, 30000, 3);
         }},
        {"NaN width",
         [](TPage& p) {
             p.Canvas.SetPenWidth(NAN);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"huge width",
         [](TPage& p) {
             p.Canvas.SetPenWidth(1e300);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"NaN miter",
         [](TPage& p) {
             p.Canvas.SetPenMiterLimit(NAN);
             HorizontalLine(p.Canvas, 0, 20, 3);
         }},
        {"NaN point",
         [](TPage& p) {
             p.Canvas.NewPath();
             p.Canvas.MoveTo(NAN, 0);
             p.Canvas.LineTo(5, INFINITY);
             p.Canvas.FillPath();
         }},
        {"1e300 path", [](TPage& p) { p.FillRect(-1e300, -1e300, 1e300, 1e300, Blue); }},
        {"empty clip",
         [](TPage& p) {
             p.Canvas.SetClipPending(1);
             p.Canvas.NewPath();
             p.Canvas.EndPathNoPaint();
         }},
        {"singular image", [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), 5, 5, 5, 5, 5, 5); }},
        {"flat image", [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), 0, 0, 10, 10, 20, 20); }},
        {"NaN image", [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), NAN, 0, 1, 0, 0, 1); }},
        {"vast image",
         [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), -1e12, -1e12, 1e12, -1e12, -1e12, 1e12); }},
        {"far image",
         [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), 1e15, 0, 1e15 + 1, 0, 1e15, 1); }},
        {"tiny image",
         [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), 5, 5, 5 + 1e-9, 5, 5, 5 + 1e-9); }},
        {"sliver image", [](TPage& p) { p.Canvas.DrawImagePoints(Checker2x2(), 0, 5, 20, 5, 0, 5 + 1e-7); }},
        {"big image small",
         [](TPage& p) {
             TPDFBitmap big(3000, 2000);
             p.Canvas.DrawImagePoints(big, 0, 0, 1e-3, 0, 0, 1e-3);
         }},
        {"singular texture",
         [](TPage& p) {
             static TTestBrush b;
             b.BrushKind = TPDFPatternBrush::BrushTiling;
             b.CellImage = std::make_shared<TPDFBitmap>(2, 2);
             b.PatternTransform = {0, 0, 0, 0, 0, 0};
             p.Canvas.SetFillPattern(&b);
             p.Canvas.FillClipWithPattern();
         }},
        {"vast texture",
         [](TPage& p) {
             static TTestBrush b;
             b.BrushKind = TPDFPatternBrush::BrushTiling;
             b.CellImage = std::make_shared<TPDFBitmap>(2, 2);
             b.PatternTransform = {1e-12, 0, 0, 1e-12, 0, 0};
             p.Canvas.SetFillPattern(&b);
             p.Canvas.FillClipWithPattern();
         }},
        {"NaN gradient",
         [](TPage& p) {
             static TTestBrush b;
             b.BrushKind = TPDFPatternBrush::BrushAxial;
             b.AxisPoints[2] = 1;
             b.GradientSamples = {{0, 0, 0}, {1, 1, 1}};
             p.Canvas.SetMatrix({NAN, 0, 0, 1, 0, 0});
             p.Canvas.SetFillPattern(&b);
             p.Canvas.FillClipWithPattern();
         }},
        {"vast gradient",
         [](TPage& p) {
             static TTestBrush b;
             b.BrushKind = TPDFPatternBrush::BrushAxial;
             b.AxisPoints[0] = -1e15;
             b.AxisPoints[2] = 1e15;
             b.GradientSamples = {{0, 0, 0}, {1, 1, 1}};
             p.Canvas.SetMatrix({1, 0, 0, 1, 0, 0});
             p.Canvas.SetFillPattern(&b);
             p.Canvas.FillClipWithPattern();
         }},
        {"tiny gradient",
         [](TPage& p) {
             static TTestBrush b;
             b.BrushKind = TPDFPatternBrush::BrushAxial;
             b.AxisPoints[0] = 5;
             b.AxisPoints[2] = 5 + 1e-12;
             b.GradientSamples = {{0, 0, 0}, {1, 1, 1}};
             p.Canvas.SetMatrix({1, 0, 0, 1, 0, 0});
             p.Canvas.SetFillPattern(&b);
             p.Canvas.FillClipWithPattern();
         }},
        {"unknown restore",
         [](TPage& p) {
             p.Canvas.RestoreClip(12345);
             p.Canvas.RestoreClip(-3);
         }},
    };
    for (const auto& k : cases) {
        TPage page;
        k.draw(page);
        EXPECT_TRUE(page.Canvas.BackEndHealthy()) << k.name;
        // the page still draws afterwards
        page.Canvas.SetPenDashes({}, 0);
        page.Canvas.SetPenWidth(1);
        page.Canvas.SetFillPattern(nullptr);
        page.Canvas.RestoreClip(0);
        page.FillRect(15, 15, 20, 20, Red);
        EXPECT_EQ(page.At(17, 17), Red) << k.name;
    }
}

TEST(Picasso, DeepClipNestingStaysQuick) {
    TPage page;
    TPDFPicasso& c = page.Canvas;
    std::vector<int> ids;
    for (int i = 0; i < 3000; ++i) { // deeper than the mirrored levels
        ids.push_back(c.SaveClip());
        c.SetClipPending(1);
        c.NewPath();
        page.Rect(0, 0, 20, 20 - i * 0.005);
        c.EndPathNoPaint();
    }
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) c.RestoreClip(*it);
    page.FillRect(0, 0, 20, 20, Red);
    EXPECT_EQ(page.At(19, 19), Red);
    // and jumping back into a deep state (rows above 5.01)
    c.RestoreClip(ids.back());
    page.FillRect(0, 0, 20, 20, Blue);
    EXPECT_EQ(page.At(5, 4), Blue);
    EXPECT_EQ(page.At(5, 5), Red);
    // then out to a shallower one that is still deeper than the mirrored levels (rows above 10.005)
    c.RestoreClip(ids[2000]);
    page.FillRect(0, 0, 20, 20, Black);
    EXPECT_EQ(page.At(5, 9), Black);
    EXPECT_EQ(page.At(5, 10), Red);
    EXPECT_TRUE(c.BackEndHealthy());
}

TEST(Picasso, WithoutATargetNothingIsDrawnButStateIsKept) {
    TPDFPicasso c;
    EXPECT_EQ(c.BackEnd, 0);
    c.SetFillColor(Red);
    c.NewPath();
    c.MoveTo(1, 1);
    c.LineTo(3, 1);
    c.FillPath();
    EXPECT_EQ(c.SaveClip(), 0);
    EXPECT_EQ(c.FillRGB, static_cast<std::int32_t>(Red));
    c.SetMatrix({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(c.GetMatrix(), (TPDFMatrix{1, 2, 3, 4, 5, 6}));
    TPDFBitmap wrong(4, 4, 32);
    c.AttachGdiPlus(wrong, {});
    EXPECT_EQ(c.BackEnd, 0);
}

TEST(Picasso, PngStreamsDecodeThroughThePlatform) {
    // ImageMagick writes the PNG: the oracle for the bytes we read.
    TPDFBitmap src(2, 1);
    src.SetPixelRGB(0, 0, Red);
    src.SetPixelRGB(1, 0, Blue);
    const std::string dir = ::testing::TempDir();
    const std::string bmp = dir + "corvane_png_in.bmp", png = dir + "corvane_png_out.png";
    {
        std::ofstream f(bmp, std::ios::binary);
        const std::string b = src.SaveToBMP();
        f.write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    if (std::system(("convert '" + bmp + "' 'PNG24:" + png + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick not available";
    std::ifstream f(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    TPage page;
    page.Canvas.DrawImageStream(bytes, 0, 0, 4, 0, 0, 2);
    EXPECT_EQ(page.At(1, 1), Red);
    EXPECT_EQ(page.At(3, 1), Blue);
    // damaged: truncated, and a header claiming a vast image
    std::string vast = bytes;
    vast[16] = '\x7F';
    page.Canvas.DrawImageStream(bytes.substr(0, bytes.size() / 2), 10, 0, 14, 0, 10, 2);
    page.Canvas.DrawImageStream(vast, 10, 0, 14, 0, 10, 2);
    EXPECT_EQ(page.At(11, 1), White);
    EXPECT_TRUE(page.Canvas.BackEndHealthy());
    std::remove(bmp.c_str());
    std::remove(png.c_str());
}

TEST(Picasso, ClipOnEndPathSetting) {
    for (std::uint8_t on : {0, 1}) {
        TGDIPlusSettings s;
        s.ClipOnEndPath = on;
        TPage page(20, 20, s);
        page.Canvas.SetClipPending(1);
        page.Canvas.NewPath();
        page.Rect(0, 0, 10, 10);
        page.Canvas.EndPathNoPaint();
        page.FillRect(0, 0, 20, 20, Red);
        EXPECT_EQ(page.At(15, 15), on ? White : Red) << int(on);
        // a clip made by painting does not depend on the setting
        page.Canvas.RestoreClip(0);
        page.Canvas.SetClipPending(1);
        page.FillRect(0, 0, 5, 5, Blue);
        page.FillRect(0, 0, 20, 20, Black);
        EXPECT_EQ(page.At(15, 15), on ? White : Red) << int(on);
        EXPECT_EQ(page.At(2, 2), Black) << int(on);
    }
}

TEST(Picasso, ImageQualityModes) {
    TPDFBitmap img(2, 1);
    img.SetPixelRGB(0, 0, Black);
    img.SetPixelRGB(1, 0, White);
    for (std::uint8_t smooth : {0, 1}) {
        TGDIPlusSettings s;
        s.SmoothImages = smooth;
        TPage page(20, 4, s);
        page.Canvas.DrawImagePoints(img, 0, 0, 20, 0, 0, 4);
        const std::uint32_t mid = page.At(9, 1) & 0xFF; // just left of the middle
        if (smooth)
            EXPECT_TRUE(mid > 40 && mid < 215) << mid; // sampled between the two pixels
        else
            EXPECT_EQ(mid, 0u); // nearest neighbour
        EXPECT_EQ(page.At(0, 1) & 0xFF, 0u);
        EXPECT_EQ(page.At(19, 1) & 0xFF, 255u);
    }
}

TEST(Picasso, ClipPathsAreBounded) {
    corvane::testing::TLimitsGuard limits;
    PDFLimits().MaxClipPathPoints = 100;
    TPage page;
    auto clip = [&page] {
        page.Canvas.SetClipPending(1);
        page.Canvas.NewPath();
        page.Rect(0, 0, 20, 20);
        page.Canvas.EndPathNoPaint();
    };
    for (int i = 0; i < 20; ++i) clip(); // 20 x 5 points
    EXPECT_THROW(clip(), EPDFLimitExceeded);
}

TEST(Picasso, PlainPaintsDrawnDirectlyMatchCairo) {
    // Opaque fills and thin solid strokes under a clip of whole-pixel boxes are rasterized
    // without Cairo; under a clip that is not boxes Cairo draws them. Both must cover the
    // same pixels, to within anti-aliasing rounding: every join, cap and fill rule.
    auto draw = [](bool boxClip) {
        auto page = std::make_unique<TPage>(64, 64);
        TPDFPicasso& c = page->Canvas;
        c.SetClipPending(1);
        c.NewPath();
        if (boxClip) {
            page->Rect(0, 0, 64, 64);
        } else { // a triangle far around the page: the same visible area, but not boxes
            c.MoveTo(-1000, -1000);
            c.LineTo(3000, -1000);
            c.LineTo(-1000, 3000);
            c.ClosePath();
        }
        c.EndPathNoPaint();
        c.SetFillColor(0x3060C0);
        c.NewPath(); // a star, with the crossing middle that the two rules treat differently
        c.MoveTo(32, 2);
        c.LineTo(50, 58);
        c.LineTo(3, 22);
        c.LineTo(61, 22);
        c.LineTo(14, 58);
        c.ClosePath();
        for (std::uint8_t rule : {1, 2}) {
            c.SetFillRule(rule);
            c.FillPath();
            c.SetFillColor(0x20A040);
            c.NewPath();
            c.MoveTo(5.3, 40.7);
            c.CurveTo(20, 30, 40, 70, 60.2, 45.1);
            c.LineTo(40, 62);
            c.ClosePath();
        }
        struct Pen {
            double width;
            int cap, join;
        } pens[] = {{0.7, 0, 0}, {1.5, 1, 1}, {2.5, 2, 2}, {3.2, 0, 0}, {0.4, 2, 1}};
        double y = 6;
        for (const Pen& pen : pens) {
            c.SetStrokeColor(0x101010);
            c.SetPenWidth(pen.width);
            c.SetPenCap(pen.cap);
            c.SetPenJoin(pen.join);
            c.SetPenMiterLimit(4);
            c.NewPath(); // a zigzag, and a closed quadrilateral
            c.MoveTo(4.2, y);
            c.LineTo(16.6, y + 7.3);
            c.LineTo(24.1, y + 1.2);
            c.LineTo(35.7, y + 4.4);
            c.MoveTo(42.3, y + 0.6);
            c.LineTo(58.8, y + 2.1);
            c.LineTo(56.2, y + 8.9);
            c.LineTo(44.1, y + 7.7);
            c.ClosePath();
            c.StrokePath();
            c.NewPath(); // a turn too sharp for the direct route: Cairo's either way
            c.MoveTo(40, y + 9);
            c.LineTo(62, y + 9.5);
            c.LineTo(45, y + 10.2);
            c.StrokePath();
            y += 11.3;
        }
        c.Flush();
        return page;
    };
    const auto direct = draw(true), cairo = draw(false);
    int worst = 0;
    double inkDirect = 0, inkCairo = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t a = direct->Bitmap.PixelRGB(x, y), b = cairo->Bitmap.PixelRGB(x, y);
            for (int s = 0; s < 24; s += 8) {
                const int ca = static_cast<int>((a >> s) & 0xFF), cb = static_cast<int>((b >> s) & 0xFF);
                worst = std::max(worst, std::abs(ca - cb));
                inkDirect += 255 - ca;
                inkCairo += 255 - cb;
            }
        }
    EXPECT_LE(worst, 72); // exact areas against Cairo's fifteen samples per row
    EXPECT_NEAR(inkDirect / inkCairo, 1.0, 0.01);
}

TEST(Picasso, PlainPaintsKeepToTheClipBoxes) {
    // Two clip boxes (a rectangle with a rectangular hole cut by even-odd): a fill and a
    // stroke across them colour nothing outside.
    TPage page(40, 40);
    TPDFPicasso& c = page.Canvas;
    c.SetClipPending(2);
    c.NewPath();
    page.Rect(5, 5, 35, 35);
    page.Rect(15, 15, 25, 25);
    c.EndPathNoPaint();
    c.SetFillColor(0x0000FF);
    c.NewPath();
    page.Rect(0, 0, 40, 20.5);
    c.FillPath();
    c.SetPenWidth(1);
    c.NewPath();
    c.MoveTo(0, 30);
    c.LineTo(40, 29);
    c.StrokePath();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 35 && y >= 5 && y < 35 && !(x >= 15 && x < 25 && y >= 15 && y < 25);
            if (!inside) { EXPECT_EQ(page.At(x, y), White) << x << ", " << y; }
        }
    EXPECT_EQ(page.At(10, 10), Red);
    EXPECT_EQ(page.At(20, 12), Red);
    EXPECT_EQ(page.At(20, 17), White);
    EXPECT_NE(page.At(30, 29), White);
}

TEST(Picasso, StrokesOfOverlappingPiecesDrawnDirectlyMatchCairo) {
    // Strokes whose pieces overlap (segments shorter than the pen is wide, turns back, dots)
    // are drawn without Cairo under a clip of boxes: each point counts once, so they must
    // match Cairo's own stroker (under a clip that is not boxes) to within its sampling.
    auto draw = [](bool boxClip) {
        auto page = std::make_unique<TPage>(80, 80);
        TPDFPicasso& c = page->Canvas;
        c.SetClipPending(1);
        c.NewPath();
        if (boxClip) {
            page->Rect(0, 0, 80, 80);
        } else {
            c.MoveTo(-1000, -1000);
            c.LineTo(3000, -1000);
            c.LineTo(-1000, 3000);
            c.ClosePath();
        }
        c.EndPathNoPaint();
        struct Pen {
            double width;
            int cap, join;
        } pens[] = {{0.25, 0, 0}, {0.6, 1, 2}, {1.3, 2, 0}, {2.2, 0, 1}, {3.6, 2, 2}};
        double y = 4;
        for (const Pen& pen : pens) {
            c.SetStrokeColor(0x202020);
            c.SetPenWidth(pen.width);
            c.SetPenCap(pen.cap);
            c.SetPenJoin(pen.join);
            c.SetPenMiterLimit(3.3);
            c.NewPath(); // a coastline: steps of a fraction of a pixel that turn sharply
            c.MoveTo(3.1, y + 3);
            double px = 3.1, py = y + 3;
            for (int i = 0; i < 90; ++i) {
                px += 0.13 + 0.31 * ((i * 7) % 5) / 4.0;
                py += ((i * 13) % 7 - 3) * 0.23;
                c.LineTo(px, py);
            }
            c.MoveTo(45.2, y + 1.1); // a turn back, and a closed sliver
            c.LineTo(58.7, y + 3.3);
            c.LineTo(47.9, y + 3.0);
            c.MoveTo(61.3, y + 0.7);
            c.LineTo(76.6, y + 1.9);
            c.LineTo(62.4, y + 2.2);
            c.ClosePath();
            c.MoveTo(70.4, y + 8.2); // a dot (round caps only)
            c.LineTo(70.4, y + 8.2);
            c.StrokePath();
            y += 15.1;
        }
        c.Flush();
        return page;
    };
    const auto direct = draw(true), cairo = draw(false);
    int worst = 0;
    double inkDirect = 0, inkCairo = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t a = direct->Bitmap.PixelRGB(x, y), b = cairo->Bitmap.PixelRGB(x, y);
            for (int s = 0; s < 24; s += 8) {
                const int ca = static_cast<int>((a >> s) & 0xFF), cb = static_cast<int>((b >> s) & 0xFF);
                worst = std::max(worst, std::abs(ca - cb));
                inkDirect += 255 - ca;
                inkCairo += 255 - cb;
            }
        }
    EXPECT_LE(worst, 16);
    EXPECT_NEAR(inkDirect / inkCairo, 1.0, 0.005);
}

TEST(Picasso, LoneRuleMovedOntoThePixelGridGetsNoTail) {
    // A lone line is given a line of no length at its end; moved onto the pixel grid it
    // must stay of no length, or it becomes a short tail across the pen and its join
    // darkens the pixels past the line's end.
    for (int cap : {0, 2}) {
        TPage page(20, 12);
        TPDFPicasso& c = page.Canvas;
        c.SetStrokeColor(0);
        c.SetPenWidth(2);
        c.SetPenCap(cap);
        HorizontalLine(c, 2, 10, 5.3);
        EXPECT_EQ(page.At(9, 4), Black) << cap;
        EXPECT_EQ(page.At(9, 5), Black) << cap;
        const std::uint32_t past = cap == 2 ? Black : White; // a square cap reaches a pixel on
        EXPECT_EQ(page.At(10, 4), past) << cap;
        EXPECT_EQ(page.At(10, 5), past) << cap;
        EXPECT_EQ(page.At(11, 4), White) << cap;
        EXPECT_EQ(page.At(11, 5), White) << cap;
    }
}

TEST(Picasso, StrokesTooLargeForTheDirectRouteStillDraw) {
    // A stroke of more pieces than the direct rasterizer takes is left to Cairo whole.
    TPage page(60, 20);
    TPDFPicasso& c = page.Canvas;
    c.SetStrokeColor(0);
    c.SetPenWidth(0.8);
    c.NewPath();
    c.MoveTo(2, 10);
    for (int i = 1; i <= 30000; ++i) c.LineTo(2 + i * 0.0018, 10 + (i % 2 ? 0.3 : -0.3));
    c.StrokePath();
    for (int x = 3; x < 55; x += 4) EXPECT_LT(page.At(x, 10) & 0xFF, 192u) << x; // ink all along
    EXPECT_EQ(page.At(58, 10), White);
    EXPECT_EQ(page.At(30, 2), White);
}
