// The sampled coverage rasterizer: each point of overlapping polygons counts once, against
// a reference that intersects every sample row with every (convex) polygon on its own and
// joins the intervals; clipping; bands of a tall outline; the crossing bound.
#include "platform/VarnelPDFLibraryCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace corvane;

namespace {

struct TPoint {
    double X, Y;
};
using TPolygon = std::vector<TPoint>;

// Vertices on sample row middles, so that which rows an edge reaches is plain.
double Row(int pixel, int sample) {
    return pixel + (sample + 0.5) / TPDFSampledCoverage::SubRows;
}

struct TImage {
    int W, H;
    std::vector<int> Pixels; // -1 where nothing was handed over
    TImage(int w, int h) : W(w), H(h), Pixels(static_cast<std::size_t>(w) * h, -1) {}
    int& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * W + x]; }
    int Value(int x, int y) { return std::max(At(x, y), 0); }
};

void Collect(void* user, int y, int from, int to, const std::uint8_t* coverage) {
    auto& image = *static_cast<TImage*>(user);
    for (int x = from; x < to; ++x) {
        ASSERT_TRUE(x >= 0 && x < image.W && y >= 0 && y < image.H) << x << "," << y;
        ASSERT_EQ(image.At(x, y), -1) << "pixel handed over twice";
        image.At(x, y) = coverage[x - from];
    }
}

TImage Draw(const std::vector<TPolygon>& polygons, int w, int h, int x0 = 0, int y0 = 0) {
    TPDFSampledCoverage c;
    for (const TPolygon& p : polygons) {
        c.MoveTo(p[0].X, p[0].Y);
        for (std::size_t i = 1; i < p.size(); ++i) c.LineTo(p[i].X, p[i].Y);
        c.Close();
    }
    TImage image(w, h);
    EXPECT_TRUE(c.Render(x0, y0, w, h, 1 << 22, Collect, &image));
    return image;
}

// Each sample row cut with each polygon on its own, the intervals joined.
TImage Reference(const std::vector<TPolygon>& polygons, int w, int h) {
    const int rows = TPDFSampledCoverage::SubRows;
    std::vector<double> length(static_cast<std::size_t>(w) * h, 0);
    for (int s = 0; s < h * rows; ++s) {
        const double y = (s + 0.5) / rows;
        std::vector<std::pair<double, double>> spans;
        for (const TPolygon& p : polygons) {
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (std::size_t i = 0; i < p.size(); ++i) {
                const TPoint a = p[i], b = p[(i + 1) % p.size()];
                if (std::min(a.Y, b.Y) > y || std::max(a.Y, b.Y) <= y || a.Y == b.Y) continue;
                const double x = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            if (lo < hi) spans.push_back({std::max(lo, 0.0), std::min(hi, double(w))});
        }
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> joined;
        for (const auto& sp : spans) {
            if (!joined.empty() && sp.first <= joined.back().second)
                joined.back().second = std::max(joined.back().second, sp.second);
            else
                joined.push_back(sp);
        }
        for (const auto& [a, b] : joined)
            for (int x = static_cast<int>(std::floor(a)); x < b && x < w; ++x)
                length[static_cast<std::size_t>(s / rows) * w + x] += std::min(b, x + 1.0) - std::max(a, double(x));
    }
    TImage image(w, h);
    for (std::size_t i = 0; i < length.size(); ++i)
        image.Pixels[i] = static_cast<int>(std::lround(length[i] / rows * 255));
    return image;
}

// All turned the same way (clockwise on the screen).
TPolygon Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

TEST(SampledCoverage, OverlapsCountOnce) {
    const double a = Row(1, 3), b = Row(4, 11), c = Row(2, 7), d = Row(6, 1), e = Row(3, 0);
    const TPolygon triangle{{1.3, a}, {7.8, c}, {2.1, d}};
    const TPolygon thin{{0.4, c}, {8.7, e}, {8.9, Row(3, 4)}, {0.6, Row(2, 11)}}; // 0.27 pixel thick
    const std::vector<std::vector<TPolygon>> cases = {
        {triangle},
        {triangle, triangle},                                 // the same twice
        {Box(1.25, a, 6.6, b), Box(2.1, c, 5.3, e)},           // one inside the other
        {triangle, Box(3.3, a, 8.4, b)},                       // partly overlapping
        {thin, triangle, Box(0.1, e, 0.9, d)},                 // a thin piece across both
        {{{2.5, a}, {3.5, a}, {3.5, d}, {2.5, d}}, {{1.2, c}, {8.1, c}, {8.1, e}, {1.2, e}}}, // a cross
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        TImage ours = Draw(cases[k], 10, 8), ref = Reference(cases[k], 10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_NEAR(ours.Value(x, y), ref.At(x, y), 1) << "case " << k << " at " << x << "," << y;
    }
}

TEST(SampledCoverage, ClipKeepsTheInsideAsItWas) {
    const std::vector<TPolygon> shape = {{{-5.2, Row(-3, 2)}, {9.7, Row(1, 4)}, {3.3, Row(12, 9)}}};
    TImage whole = Draw(shape, 10, 10);
    TPDFSampledCoverage c;
    c.MoveTo(-5.2, Row(-3, 2));
    c.LineTo(9.7, Row(1, 4));
    c.LineTo(3.3, Row(12, 9));
    TImage clipped(10, 10);
    ASSERT_TRUE(c.Render(2, 3, 7, 8, 1 << 20, Collect, &clipped));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            if (x >= 2 && x < 7 && y >= 3 && y < 8)
                EXPECT_EQ(clipped.Value(x, y), whole.Value(x, y)) << x << "," << y;
            else
                EXPECT_EQ(clipped.At(x, y), -1) << x << "," << y;
        }
}

TEST(SampledCoverage, TallOutlinesOfManyEdgesGoInBands) {
    // 200 bars a quarter pixel wide, each twice (so the union matters), 300 pixels tall:
    // far more crossings than one band takes.
    std::vector<TPolygon> bars;
    for (int i = 0; i < 200; ++i)
        for (int twice = 0; twice < 2; ++twice) bars.push_back(Box(i + 0.25, 0, i + 0.5, 300));
    TImage image = Draw(bars, 200, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(image.At(x, y), 64) << x << "," << y;
}

TEST(SampledCoverage, TooManyCrossingsHandsOverNothing) {
    TPDFSampledCoverage c;
    c.MoveTo(0, 0);
    c.LineTo(1, 100);
    c.LineTo(0, 100);
    TImage image(2, 100);
    EXPECT_FALSE(c.Render(0, 0, 2, 100, 100, Collect, &image)); // 2 x 1500 crossings
    for (int v : image.Pixels) EXPECT_EQ(v, -1);
    EXPECT_TRUE(c.Render(0, 0, 2, 100, 3000, Collect, &image));
}
