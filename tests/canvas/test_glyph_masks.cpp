// Glyph outlines handed to the raster canvas as shapes: drawn from coverage masks when the
// fill is plain, and as outlines otherwise. Either way the page must show what filling the
// outlines path by path shows.
#include "canvas/VarnelPDFLibraryPicasso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

using namespace corvane;

namespace {

constexpr std::uint32_t White = 0xFFFFFF, Red = 0x0000FF, Blue = 0xFF0000;

// A ring ("o"): outer and inner contours wound the same way, so the even-odd rule and the
// non-zero rule differ inside; 1000 units per em, y up, as fonts give them.
TPDFGenericShape Ring() {
    TPDFGenericShape s;
    s.AddMoveTo(100, 0);
    s.AddCurveTo(700, 0, 700, 700, 100, 700);
    s.AddQuadCurveTo(-200, 350, 100, 0);
    s.AddClosePath();
    s.AddMoveTo(200, 150);
    s.AddLineTo(450, 150);
    s.AddLineTo(450, 550);
    s.AddLineTo(200, 550);
    s.AddClosePath();
    return s;
}

TPDFGenericShape Bar(double width) {
    TPDFGenericShape s;
    s.AddMoveTo(0, 0);
    s.AddLineTo(width, 0);
    s.AddLineTo(width, 700);
    s.AddLineTo(0, 700);
    s.AddClosePath();
    return s;
}

// Font size in pixels and the origin: glyph space (y up) to device space (y down).
TPDFMatrix GlyphAt(double size, double x, double y) {
    return {size / 1000, 0, 0, -size / 1000, x, y};
}

struct TPage {
    TPDFBitmap Bitmap;
    TPDFPicasso Canvas;
    explicit TPage(int w = 120, int h = 60) : Bitmap(w, h) {
        Bitmap.Fill(White);
        TGDIPlusSettings s;
        s.SmoothEdges = 1;
        Canvas.AttachGdiPlus(Bitmap, s);
    }
    TPDFBitmap& Done() {
        Canvas.Flush();
        return Bitmap;
    }
};

// The outline appended through the path calls themselves: what the canvas drew before it
// knew shapes.
void AppendAsPath(TPDFPicasso& c, const TPDFGenericShape& s, const TPDFMatrix& m) {
    auto at = [&m](const ShapeCommand& k, int i) { return TransformPoint(m, {k.V[i], k.V[i + 1]}); };
    for (const ShapeCommand& k : s.Items()) {
        if (k.Kind == ShapeCommand::Move) {
            const TPDFPoint p = at(k, 0);
            c.MoveTo(p.X, p.Y);
        } else if (k.Kind == ShapeCommand::Line) {
            const TPDFPoint p = at(k, 0);
            c.LineTo(p.X, p.Y);
        } else if (k.Kind == ShapeCommand::Curve) {
            const TPDFPoint a = at(k, 0), b = at(k, 2), p = at(k, 4);
            c.CurveTo(a.X, a.Y, b.X, b.Y, p.X, p.Y);
        } else if (k.Kind == ShapeCommand::QuadCurve) {
            const TPDFPoint q = at(k, 0), p = at(k, 2);
            c.QuadCurveTo(q.X, q.Y, p.X, p.Y);
        } else if (k.Kind == ShapeCommand::Close) {
            c.ClosePath();
        }
    }
}

struct TDifference {
    int Max = 0;     // largest channel difference
    long Ink = 0;    // summed darkness of a, minus that of b
    long InkA = 0;
};

TDifference Compare(const TPDFBitmap& a, const TPDFBitmap& b) {
    TDifference d;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint32_t p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            for (int s = 0; s < 24; s += 8) {
                const int u = (p >> s) & 0xFF, v = (q >> s) & 0xFF;
                d.Max = std::max(d.Max, std::abs(u - v));
                d.Ink += v - u;
                d.InkA += 255 - u;
            }
        }
    return d;
}

struct TGlyph {
    const TPDFGenericShape* Shape;
    TPDFMatrix M;
};

// One text operator's worth of glyphs, filled once: through shapes and as a plain path.
void Draw(TPDFPicasso& c, const std::vector<TGlyph>& glyphs, bool asShapes) {
    c.NewPath();
    for (const TGlyph& g : glyphs) {
        if (asShapes)
            DrawShape(c, *g.Shape, g.M);
        else
            AppendAsPath(c, *g.Shape, g.M);
    }
    c.FillPath();
}

} // namespace

TEST(GlyphMasks, PlainFillsMatchTheOutlinesWithinAnEighthOfAPixel) {
    const TPDFGenericShape ring = Ring(), bar = Bar(120);
    struct Case {
        const char* Name;
        std::vector<TGlyph> Glyphs;
    };
    std::vector<Case> cases = {
        {"one size at many sub-pixel places (repeats come from the cache)",
         {{&ring, GlyphAt(20, 3, 30)}, {&ring, GlyphAt(20, 17.26, 30.4)}, {&ring, GlyphAt(20, 31.5, 30.74)},
          {&ring, GlyphAt(20, 45.88, 29.9)}, {&ring, GlyphAt(20, 59.26, 30.4)}, {&bar, GlyphAt(20, 80.13, 30)},
          {&bar, GlyphAt(20, 90.13, 30)}, {&ring, GlyphAt(20, 95.99, 44.01)}}},
        {"sizes, slants and turns keep apart",
         {{&ring, GlyphAt(10, 5, 20)}, {&ring, GlyphAt(30, 20, 40)}, {&ring, {0.02, 0, 0.008, -0.02, 60, 30}},
          {&ring, {0, -0.02, -0.02, 0, 90, 40}}, {&bar, {0.02, 0.01, 0.01, -0.02, 100, 50}}}},
        {"glyphs partly off the page", {{&ring, GlyphAt(24, -6.3, 10)}, {&ring, GlyphAt(24, 110.6, 62)}}},
    };
    for (const Case& k : cases) {
        TPage masks, outlines;
        masks.Canvas.SetFillColor(Red);
        outlines.Canvas.SetFillColor(Red);
        Draw(masks.Canvas, k.Glyphs, true);
        Draw(masks.Canvas, k.Glyphs, true); // once more: the same masks drawn again change nothing
        Draw(outlines.Canvas, k.Glyphs, false);
        Draw(outlines.Canvas, k.Glyphs, false);
        const TDifference d = Compare(outlines.Done(), masks.Done());
        // An edge moves at most 1/8 pixel: a pixel changes by about that share of 255, twice
        // where two edges cross it.
        EXPECT_LE(d.Max, 64) << k.Name;
        EXPECT_GT(d.InkA, 0) << k.Name;
        EXPECT_LE(std::labs(d.Ink), d.InkA / 50) << k.Name; // no glyph lost, moved or doubled
    }
}

TEST(GlyphMasks, FillsMasksCannotDrawAreTheOutlinesExactly) {
    const TPDFGenericShape ring = Ring(), wide = Bar(1000);
    struct Case {
        const char* Name;
        std::function<void(TPDFPicasso&)> Set;
        std::vector<TGlyph> Glyphs;
    };
    // Overlapping glyphs: a translucent fill covers their overlap once.
    const std::vector<TGlyph> overlapping = {{&ring, GlyphAt(30, 10, 40)}, {&ring, GlyphAt(30, 18.3, 40)}};
    std::vector<Case> cases = {
        {"translucent", [](TPDFPicasso& c) { c.SetFillAlpha(0.5); }, overlapping},
        {"even-odd", [](TPDFPicasso& c) { c.SetFillRule(2); }, overlapping},
        {"too large for a mask", [](TPDFPicasso&) {}, {{&wide, GlyphAt(300, -20.3, 250)}, {&ring, GlyphAt(30, 10, 40)}}},
    };
    for (const Case& k : cases) {
        TPage masks(120, 300), outlines(120, 300);
        for (TPage* p : {&masks, &outlines}) {
            p->Canvas.SetFillColor(Blue);
            k.Set(p->Canvas);
        }
        Draw(masks.Canvas, k.Glyphs, true);
        Draw(outlines.Canvas, k.Glyphs, false);
        EXPECT_EQ(Compare(outlines.Done(), masks.Done()).Max, 0) << k.Name;
    }
}

TEST(GlyphMasks, MaskedGlyphsStayInsideTheClip) {
    // Whole-pixel boxes are composited directly; other clips go through the painter.
    const TPDFGenericShape bar = Bar(1000), ring = Ring();
    struct Case {
        const char* Name;
        std::vector<TPDFPoint> Clip;
        TPDFPoint Inside, Outside;
    };
    const std::vector<Case> cases = {
        {"whole-pixel rectangle", {{0, 0}, {30, 0}, {30, 60}, {0, 60}}, {20, 30}, {35, 30}},
        {"rectangle off the pixel grid", {{0, 0}, {30.5, 0}, {30.5, 60}, {0, 60}}, {20, 30}, {35, 30}},
        {"triangle", {{0, 0}, {60, 60}, {0, 60}}, {15, 30}, {30, 20}},
    };
    for (const Case& k : cases) {
        TPage masks, outlines;
        for (TPage* p : {&masks, &outlines}) {
            p->Canvas.SetClipPending(1);
            p->Canvas.NewPath();
            p->Canvas.MoveTo(k.Clip[0].X, k.Clip[0].Y);
            for (std::size_t i = 1; i < k.Clip.size(); ++i) p->Canvas.LineTo(k.Clip[i].X, k.Clip[i].Y);
            p->Canvas.ClosePath();
            p->Canvas.EndPathNoPaint();
            p->Canvas.SetFillColor(Red);
        }
        const std::vector<TGlyph> glyphs = {{&bar, GlyphAt(40, 10, 40)}, {&ring, GlyphAt(30, 40.3, 50)}};
        Draw(masks.Canvas, glyphs, true);
        Draw(outlines.Canvas, glyphs, false);
        const TPDFBitmap& b = masks.Done();
        EXPECT_EQ(b.PixelRGB(static_cast<int>(k.Inside.X), static_cast<int>(k.Inside.Y)), Red) << k.Name;
        EXPECT_EQ(b.PixelRGB(static_cast<int>(k.Outside.X), static_cast<int>(k.Outside.Y)), White) << k.Name;
        const TDifference d = Compare(outlines.Done(), b);
        EXPECT_LE(d.Max, 64) << k.Name;
        EXPECT_LE(std::labs(d.Ink), d.InkA / 50) << k.Name;
    }
}

TEST(GlyphMasks, TextClipModesStillClip) {
    // Fill and clip (text rendering mode 4): the glyphs become the clip.
    const TPDFGenericShape bar = Bar(500);
    TPage page;
    page.Canvas.SetFillColor(Red);
    page.Canvas.SetClipPending(1);
    Draw(page.Canvas, {{&bar, GlyphAt(40, 10, 40)}}, true);
    page.Canvas.SetFillColor(Blue);
    page.Canvas.NewPath();
    page.Canvas.MoveTo(0, 0);
    page.Canvas.LineTo(120, 0);
    page.Canvas.LineTo(120, 60);
    page.Canvas.LineTo(0, 60);
    page.Canvas.ClosePath();
    page.Canvas.FillPath();
    const TPDFBitmap& b = page.Done();
    EXPECT_EQ(b.PixelRGB(15, 30), Blue); // inside the glyph
    EXPECT_EQ(b.PixelRGB(50, 30), White);
}

TEST(GlyphMasks, AShapeChangedAtTheSameAddressIsDrawnAsItIsNow) {
    // A font's full shape cache hands out one slot for every further glyph, even within one
    // text operator; a freed shape's address can come back as another's.
    TPDFGenericShape slot = Bar(200);
    TPage page;
    page.Canvas.SetFillColor(Red);
    page.Canvas.NewPath();
    DrawShape(page.Canvas, slot, GlyphAt(20, 10, 30));
    slot = Bar(1000);
    DrawShape(page.Canvas, slot, GlyphAt(20, 40, 30));
    page.Canvas.FillPath();
    slot = Bar(200);
    Draw(page.Canvas, {{&slot, GlyphAt(20, 70, 30)}}, true);
    slot = Bar(1000);
    Draw(page.Canvas, {{&slot, GlyphAt(20, 90, 30)}}, true);
    const TPDFBitmap& b = page.Done();
    EXPECT_EQ(b.PixelRGB(12, 25), Red);
    EXPECT_EQ(b.PixelRGB(16, 25), White); // the narrow bar ends at 14
    EXPECT_EQ(b.PixelRGB(57, 25), Red);   // the wide one at 60
    EXPECT_EQ(b.PixelRGB(76, 25), White);
    EXPECT_EQ(b.PixelRGB(107, 25), Red);
}

TEST(GlyphMasks, GlyphsAndOtherSegmentsInOnePathKeepTheirOrder) {
    // The glyphs' outlines join the path when a segment of another kind follows them.
    const TPDFGenericShape ring = Ring();
    TPage masks, outlines;
    for (TPage* p : {&masks, &outlines}) {
        const bool shapes = p == &masks;
        TPDFPicasso& c = p->Canvas;
        c.SetFillColor(Blue);
        c.NewPath();
        for (double x : {10.3, 30.6}) {
            if (shapes)
                DrawShape(c, ring, GlyphAt(20, x, 30));
            else
                AppendAsPath(c, ring, GlyphAt(20, x, 30));
        }
        c.LineTo(60, 50); // from the current point the glyphs left
        c.LineTo(20, 55);
        c.ClosePath();
        if (shapes)
            DrawShape(c, ring, GlyphAt(20, 70.2, 40));
        else
            AppendAsPath(c, ring, GlyphAt(20, 70.2, 40));
        c.FillPath();
    }
    EXPECT_EQ(Compare(outlines.Done(), masks.Done()).Max, 0);
}

TEST(GlyphMasks, TheNextPagesCanvasTakesTheMasksOnlyWhereItWouldMakeThemAlike) {
    // Pages of one render hand their masks on; a canvas with another pixel grid or no
    // anti-aliasing must not draw from masks made for a different one.
    const TPDFGenericShape ring = Ring(), bar = Bar(300);
    const std::vector<TGlyph> glyphs = {
        {&ring, GlyphAt(20, 10.3, 30)}, {&bar, GlyphAt(20, 40.6, 30.25)}, {&ring, GlyphAt(24, 70.1, 50)}};
    auto settings = [](int smooth, int offset) {
        TGDIPlusSettings s;
        s.SmoothEdges = static_cast<std::uint8_t>(smooth);
        s.PixelOffsetOverride = static_cast<std::uint8_t>(offset);
        return s;
    };
    struct Case {
        const char* Name;
        TGDIPlusSettings Next;
        bool Taken;
    };
    const std::vector<Case> cases = {
        {"same settings", settings(1, 0), true},
        {"pixel centres on whole coordinates", settings(1, 1), false},
        {"no anti-aliasing", settings(0, 0), false},
    };
    for (const Case& k : cases) {
        TPDFBitmap first(120, 60), next(120, 60), alone(120, 60);
        for (TPDFBitmap* b : {&first, &next, &alone}) b->Fill(White);
        TPDFPicasso a, b, c;
        a.AttachGdiPlus(first, settings(1, 0));
        a.SetFillColor(Red);
        Draw(a, glyphs, true);
        auto store = a.GlyphMaskStore();
        ASSERT_TRUE(store) << k.Name;
        b.AttachGdiPlus(next, k.Next);
        b.TakeGlyphMaskStore(store);
        c.AttachGdiPlus(alone, k.Next);
        for (TPDFPicasso* p : {&b, &c}) {
            p->SetFillColor(Red);
            Draw(*p, glyphs, true);
            p->Flush();
        }
        EXPECT_EQ(b.GlyphMaskStore() == store, k.Taken) << k.Name;
        EXPECT_EQ(Compare(alone, next).Max, 0) << k.Name;
    }
}
