// Raster canvas throughput against the same drawing done directly in Cairo: a page of
// 10 000 small paths filled and stroked, and a page of glyph-like outlines replayed
// from recorded shapes. The difference is the cost of our layer.
#include "canvas/VarnelPDFLibraryGenericCanvas.h"
#include "canvas/VarnelPDFLibraryPicasso.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>
#include <vector>

using namespace corvane;

namespace {

constexpr int PageW = 1700, PageH = 2200; // letter at 200 dpi
// Both the small-path and the glyph benchmarks draw this many items per iteration, and
// SetItemsProcessed reports that count for each run.
constexpr int PathCount = 10000;

// A small closed path: a quadrilateral with one curved side, 4 to 20 pixels across.
struct TSmallPath {
    // Five x, y points: the start, the end of the straight side, then the two control points and
    // the end of the cubic curve, which ClosePath joins back to the start.
    double P[10];
};

// Built once on first use from a fixed seed, so every benchmark and both backends draw identical
// paths. For x = 100, y = 200, s = 10 the points are (100, 200), (110, 201), (112, 210), (105,
// 213) and (98, 206). Paths near the right or bottom edge may run past the page.
const std::vector<TSmallPath>& SmallPaths() {
    static const std::vector<TSmallPath> paths = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> px(0, PageW), py(0, PageH), size(4, 20);
        std::vector<TSmallPath> v(PathCount);
        for (auto& p : v) {
            const double x = px(rng), y = py(rng), s = size(rng);
            p = {{x, y, x + s, y + s * 0.1, x + s * 1.2, y + s, x + s * 0.5, y + s * 1.3, x - s * 0.2,
                  y + s * 0.6}};
        }
        return v;
    }();
    return paths;
}

// An outline like an "O" plus a bar, in a 1000-unit em, y up.
const TPDFGenericShape& GlyphShape() {
    // Three closed contours. The outer ring runs clockwise (bottom, left, top, right) and the
    // inner one counter-clockwise, so under either fill rule the inner one cuts a hole. The bar's
    // right side is a quadratic curve, which the Cairo replay has to convert to a cubic.
    static const TPDFGenericShape shape = [] {
        TPDFGenericShape s;
        s.AddMoveTo(250, 0);
        s.AddCurveTo(100, 0, 40, 150, 40, 350);
        s.AddCurveTo(40, 550, 100, 700, 250, 700);
        s.AddCurveTo(400, 700, 460, 550, 460, 350);
        s.AddCurveTo(460, 150, 400, 0, 250, 0);
        s.AddClosePath();
        s.AddMoveTo(250, 80);
        s.AddCurveTo(340, 80, 370, 200, 370, 350);
        s.AddCurveTo(370, 500, 340, 620, 250, 620);
        s.AddCurveTo(160, 620, 130, 500, 130, 350);
        s.AddCurveTo(130, 200, 160, 80, 250, 80);
        s.AddClosePath();
        s.AddMoveTo(480, 0);
        s.AddLineTo(560, 0);
        s.AddQuadCurveTo(580, 350, 560, 700);
        s.AddLineTo(480, 700);
        s.AddClosePath();
        return s;
    }();
    return shape;
}

// 10 000 glyph positions: 10-point text at 200 dpi in lines.
std::vector<TPDFMatrix> GlyphPlaces() {
    std::vector<TPDFMatrix> v;
    const double em = 10 * 200.0 / 72 / 1000; // pixels per glyph unit
    for (int i = 0; i < PathCount; ++i) {
        const int line = i / 110, col = i % 110;
        // The negative D flips the y-up glyph onto the y-down page, so each glyph rises about 19
        // px (700 units × 0.0278) above its baseline at F.
        v.push_back({em, 0, 0, -em, 40 + col * 15.0, 60 + line * 21.0});
    }
    return v;
}

struct TCairoPage {
    // Surface is declared before Cr, so member initialisation creates the surface before the
    // context that draws on it, and the destructor releases them in the reverse order.
    cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, PageW, PageH);
    cairo_t* Cr = cairo_create(Surface);
    TCairoPage() {
        cairo_set_source_rgb(Cr, 1, 1, 1);
        cairo_paint(Cr);
        // Sets the curve flattening tolerance, in device pixels, for every path drawn on this
        // page.
        cairo_set_tolerance(Cr, 0.1);
    }
    ~TCairoPage() {
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    }
};

void SmallPathsOurs(benchmark::State& state, bool stroke) {
    TPDFBitmap page(PageW, PageH);
    page.Fill(0xFFFFFF);
    TPDFPicasso canvas;
    // The bitmap is read into the canvas once, before timing. Drawings pile up across iterations
    // because the page is never cleared, and the Cairo side behaves the same way.
    canvas.AttachGdiPlus(page, TGDIPlusSettings());
    canvas.SetPenWidth(1.5);
    const auto& paths = SmallPaths();
    for (auto _ : state) {
        int i = 0;
        for (const auto& p : paths) {
            // Colours come from multiplying the path index by fixed constants and keeping 24 bits,
            // the same sequence SmallPathsCairo uses: for i = 1 the fill is 0x3779B1 and the
            // stroke 0x009E37.
            canvas.SetFillColor(i * 2654435761u & 0xFFFFFF);
            canvas.SetStrokeColor(i++ * 40503u & 0xFFFFFF);
            canvas.NewPath();
            canvas.MoveTo(p.P[0], p.P[1]);
            canvas.LineTo(p.P[2], p.P[3]);
            canvas.CurveTo(p.P[4], p.P[5], p.P[6], p.P[7], p.P[8], p.P[9]);
            canvas.ClosePath();
            if (stroke)
                canvas.StrokePath();
            else
                canvas.FillPath();
        }
    }
    state.SetItemsProcessed(state.iterations() * PathCount);
}

void SmallPathsCairo(benchmark::State& state, bool stroke) {
    TCairoPage page;
    cairo_t* cr = page.Cr;
    cairo_set_line_width(cr, 1.5);
    const auto& paths = SmallPaths();
    for (auto _ : state) {
        unsigned i = 0;
        for (const auto& p : paths) {
            // Cairo holds a single source colour, so only the colour of the operation actually
            // performed is set, whereas the canvas sets both.
            const std::uint32_t fill = i * 2654435761u & 0xFFFFFF, line = i++ * 40503u & 0xFFFFFF;
            const std::uint32_t rgb = stroke ? line : fill;
            // The low byte is read as red, so 0x3779B1 becomes red 0xB1, green 0x79 and blue 0x37.
            cairo_set_source_rgba(cr, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb >> 16) / 255.0,
                                  1);
            cairo_new_path(cr);
            cairo_move_to(cr, p.P[0], p.P[1]);
            cairo_line_to(cr, p.P[2], p.P[3]);
            cairo_curve_to(cr, p.P[4], p.P[5], p.P[6], p.P[7], p.P[8], p.P[9]);
            cairo_close_path(cr);
            if (stroke)
                cairo_stroke(cr);
            else
                cairo_fill(cr);
        }
    }
    state.SetItemsProcessed(state.iterations() * PathCount);
}

void BM_FillSmallPaths_Canvas(benchmark::State& s) {
    SmallPathsOurs(s, false);
}
void BM_FillSmallPaths_Cairo(benchmark::State& s) {
    SmallPathsCairo(s, false);
}
void BM_StrokeSmallPaths_Canvas(benchmark::State& s) {
    SmallPathsOurs(s, true);
}
void BM_StrokeSmallPaths_Cairo(benchmark::State& s) {
    SmallPathsCairo(s, true);
}

void BM_Glyphs_Canvas(benchmark::State& state) {
    TPDFBitmap page(PageW, PageH);
    page.Fill(0xFFFFFF);
    TPDFPicasso canvas;
    canvas.AttachGdiPlus(page, TGDIPlusSettings());
    const auto places = GlyphPlaces();
    const TPDFGenericShape& glyph = GlyphShape();
    for (auto _ : state) {
        // one path per glyph run of 10, as text showing appends outlines then fills
        for (std::size_t i = 0; i < places.size(); i += 10) {
            canvas.NewPath();
            // places holds 10 000 entries, a multiple of 10, so k stays in range for every run.
            for (std::size_t k = i; k < i + 10; ++k) DrawShape(canvas, glyph, places[k]);
            canvas.FillPath();
        }
    }
    state.SetItemsProcessed(state.iterations() * PathCount);
}

void BM_Glyphs_Cairo(benchmark::State& state) {
    TCairoPage page;
    cairo_t* cr = page.Cr;
    cairo_set_source_rgb(cr, 0, 0, 0);
    const auto places = GlyphPlaces();
    const TPDFGenericShape& glyph = GlyphShape();
    for (auto _ : state) {
        for (std::size_t i = 0; i < places.size(); i += 10) {
            cairo_new_path(cr);
            for (std::size_t k = i; k < i + 10; ++k) {
                const TPDFMatrix& m = places[k];
                double cx = 0, cy = 0;
                // Applies the glyph matrix by hand, because the shape is replayed point by point
                // rather than under a Cairo transform. cx and cy track the transformed current
                // point, which the quadratic conversion needs.
                auto at = [&m](double x, double y, double& ox, double& oy) {
                    ox = m.A * x + m.C * y + m.E;
                    oy = m.B * x + m.D * y + m.F;
                };
                for (const ShapeCommand& c : glyph.Items()) {
                    double x1, y1, x2, y2, x3, y3;
                    switch (c.Kind) {
                    case ShapeCommand::Move:
                        at(c.V[0], c.V[1], cx, cy);
                        cairo_move_to(cr, cx, cy);
                        break;
                    case ShapeCommand::Line:
                        at(c.V[0], c.V[1], cx, cy);
                        cairo_line_to(cr, cx, cy);
                        break;
                    case ShapeCommand::Curve:
                        at(c.V[0], c.V[1], x1, y1);
                        at(c.V[2], c.V[3], x2, y2);
                        at(c.V[4], c.V[5], x3, y3);
                        cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
                        cx = x3;
                        cy = y3;
                        break;
                    case ShapeCommand::QuadCurve:
                        at(c.V[0], c.V[1], x1, y1);
                        at(c.V[2], c.V[3], x3, y3);
                        // Raises the quadratic to a cubic by placing each control point two thirds
                        // of the way from an end point toward the quadratic control point. For the
                        // bar's side in glyph units, from (560, 0) via (580, 350) to (560, 700),
                        // both control points get x = 573.33.
                        cairo_curve_to(cr, cx + 2.0 / 3 * (x1 - cx), cy + 2.0 / 3 * (y1 - cy),
                                       x1 + (x3 - x1) / 3, y1 + (y3 - y1) / 3, x3, y3);
                        cx = x3;
                        cy = y3;
                        break;
                    case ShapeCommand::Close:
                        cairo_close_path(cr);
                        break;
                    }
                }
            }
            // One fill per run of ten glyphs, as on the canvas side.
            cairo_fill(cr);
        }
    }
    state.SetItemsProcessed(state.iterations() * PathCount);
}

// Writing the drawn page back into the 24-bit bitmap (once per render).
void BM_FlushPage(benchmark::State& state) {
    TPDFBitmap page(PageW, PageH);
    page.Fill(0xFFFFFF);
    TPDFPicasso canvas;
    canvas.AttachGdiPlus(page, TGDIPlusSettings());
    // Nothing is drawn, so each iteration times a flush of an unchanged full page.
    for (auto _ : state) canvas.Flush();
}

// Attaching: reading the bitmap into the drawing surface.
void BM_AttachPage(benchmark::State& state) {
    TPDFBitmap page(PageW, PageH);
    page.Fill(0xFFFFFF);
    for (auto _ : state) {
        // The canvas is created and attached inside the loop, so its construction and destruction
        // are timed along with the attach.
        TPDFPicasso canvas;
        canvas.AttachGdiPlus(page, TGDIPlusSettings());
        benchmark::DoNotOptimize(canvas.BackEnd);
    }
}

} // namespace

BENCHMARK(BM_FillSmallPaths_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSmallPaths_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeSmallPaths_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeSmallPaths_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glyphs_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachPage)->Unit(benchmark::kMillisecond);
