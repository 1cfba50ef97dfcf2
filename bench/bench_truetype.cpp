// TrueType glyph outline extraction: our parser building every glyph of a large installed
// font, the producer replaying cached shapes, and FreeType loading the same glyphs unhinted
// (through the platform's outline face) as the baseline. Reported as glyphs per second.
#include "fonts/VarnelPDFLibraryTrueType.h"
#include "platform/VarnelPDFLibraryFreeType.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace corvane;

namespace {

// A large TrueType font every build machine has (fonts-dejavu-core): about 6000 glyphs.
const std::shared_ptr<const std::string>& LargeFont() {
    static const std::shared_ptr<const std::string> data = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>());
    }();
    return data;
}

class CountingCanvas : public TPDFGenericCanvas {
public:
    std::size_t Points = 0;
    void NewPath() override {}
    void MoveTo(double, double) override { ++Points; }
    void LineTo(double, double) override { ++Points; }
    void CurveTo(double, double, double, double, double, double) override { Points += 3; }
    void QuadCurveTo(double, double, double, double) override { Points += 2; }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

class CountingSink : public TPDFOutlineSink {
public:
    std::size_t Points = 0;
    void MoveTo(double, double) override { ++Points; }
    void LineTo(double, double) override { ++Points; }
    void QuadTo(double, double, double, double) override { Points += 2; }
    void CubicTo(double, double, double, double, double, double) override { Points += 3; }
    void Close() override {}
};

// Every glyph's outline built from the font data (no cache), the cost of a first draw.
void BM_TrueTypeBuildOutlines(benchmark::State& state) {
    TPDFTrueTypeParser parser;
    if (!parser.LoadFromData(LargeFont())) {
        state.SkipWithError("DejaVuSans.ttf is not installed");
        return;
    }
    const int glyphs = parser.GlyphCount();
    std::size_t commands = 0;
    for (auto _ : state)
        for (int g = 0; g < glyphs; ++g) commands += static_cast<std::size_t>(TrueTypeGlyphShape(parser, g).Count());
    benchmark::DoNotOptimize(commands);
    state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(BM_TrueTypeBuildOutlines)->Unit(benchmark::kMillisecond);

// Every glyph drawn by the producer onto a canvas; after the first round, from its cache.
void BM_TrueTypeDrawCached(benchmark::State& state) {
    TPDFTrueTypeRasterizer2 font;
    if (!font.LoadFromData(LargeFont())) {
        state.SkipWithError("DejaVuSans.ttf is not installed");
        return;
    }
    const int glyphs = font.Parser().GlyphCount();
    std::vector<std::string> keys;
    for (int g = 0; g < glyphs; ++g) keys.push_back("GID:" + std::to_string(g));
    CountingCanvas canvas;
    const TPDFMatrix m{0.012, 0, 0, 0.012, 0, 0};
    for (auto _ : state)
        for (const auto& key : keys) font.DrawGlyph(10, 20, key, m, canvas);
    benchmark::DoNotOptimize(canvas.Points);
    state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(BM_TrueTypeDrawCached)->Unit(benchmark::kMillisecond);

// Parsing the font alone: what opening a large installed font costs each document.
void BM_TrueTypeLoad(benchmark::State& state) {
    for (auto _ : state) {
        TPDFTrueTypeParser parser;
        benchmark::DoNotOptimize(parser.LoadFromData(LargeFont()));
    }
}
BENCHMARK(BM_TrueTypeLoad)->Unit(benchmark::kMicrosecond);

// The baseline: FreeType loading each glyph unhinted and decomposing its outline.
void BM_FreeTypeOutlines(benchmark::State& state) {
    auto face = TPDFOutlineFace::Open(LargeFont(), 0);
    if (!face) {
        state.SkipWithError("FreeType cannot open DejaVuSans.ttf");
        return;
    }
    const int glyphs = face->GlyphCount();
    const double scale = 1000.0 / face->UnitsPerEm();
    CountingSink sink;
    for (auto _ : state)
        for (int g = 0; g < glyphs; ++g) face->Outline(static_cast<unsigned>(g), scale, 0, sink);
    benchmark::DoNotOptimize(sink.Points);
    state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(BM_FreeTypeOutlines)->Unit(benchmark::kMillisecond);

} // namespace
