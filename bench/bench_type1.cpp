// Glyph outline extraction of the Type 1/CFF producer against FreeType loading the same
// glyphs unhinted in font units: a large CID-keyed CFF (the first face of the installed
// Noto CJK collection) and a Type 1 font (the installed URW sans). Ours is measured twice:
// building each shape (charstrings run) and replaying shapes from the cache, which is what
// a page pays after a glyph's first use.
#include "fonts/VarnelPDFLibraryType1.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <string>

using namespace corvane;

namespace {

// FreeTypeLoad opens face index 0 of this collection.
const char* const kCFFPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kType1Path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
// Caps the CFF run at the first 3000 glyph indices, for both our decoder and FreeType, so that
// both measure the same glyphs.
constexpr int kCFFGlyphs = 3000;

// When the path cannot be opened, the stream fails and the result is an empty string.
std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts one point for each move or line, two for each quadratic segment and three for each cubic
// segment. These are the same weights the FreeType callbacks below use, so the point totals can be
// compared.
class TCountingCanvas : public TPDFGenericCanvas {
public:
    long Points = 0;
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

// Holds a decoder together with the glyph names that each round draws, in glyph-index order.
struct TOurs {
    std::unique_ptr<TPDFType1Decoder> Decoder;
    std::vector<std::string> Keys;
};

// The static map is keyed by path alone. BuildShapes and ReplayShapes on one font therefore share
// a single decoder, and the kind and limit of the first call for a path are the ones that stay in
// effect.
TOurs& Ours(TPDFFontProgram kind, const char* path, int limit) {
    static std::map<std::string, TOurs> fonts;
    TOurs& f = fonts[path];
    if (!f.Decoder) {
        auto p = CreateType1Producer(kind, ReadAll(path), 0, 0, 0);
        // When the producer is not a TPDFType1Decoder, the cast yields null and Decoder stays
        // empty, so the callers skip the benchmark.
        f.Decoder.reset(dynamic_cast<TPDFType1Decoder*>(p.release()));
        // Keeps the names of the first min(GlyphCount, limit) glyphs.
        if (f.Decoder)
            for (int g = 0; g < f.Decoder->GlyphCount() && g < limit; ++g) f.Keys.push_back(f.Decoder->GlyphNameAt(g));
    }
    return f;
}

void BuildShapes(benchmark::State& state, TPDFFontProgram kind, const char* path, int limit) {
    TOurs& f = Ours(kind, path, limit);
    // An empty decoder means the font could not be loaded as this kind.
    if (!f.Decoder) return state.SkipWithError("font not installed");
    TCountingCanvas canvas;
    for (auto _ : state) {
        for (const auto& key : f.Keys) {
            // The shape is rebuilt for every glyph in every round. It is also drawn at the origin
            // with the default matrix, so the drawing cost matches what ReplayShapes pays.
            TPDFGenericShape s = f.Decoder->BuildGlyphShape(key);
            DrawGlyphShape(canvas, s, 0, 0, TPDFMatrix{});
        }
    }
    benchmark::DoNotOptimize(canvas.Points);
    // Items are glyphs: iterations times the number of keys.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(f.Keys.size()));
}

void ReplayShapes(benchmark::State& state, TPDFFontProgram kind, const char* path, int limit) {
    TOurs& f = Ours(kind, path, limit);
    if (!f.Decoder) return state.SkipWithError("font not installed");
    TCountingCanvas canvas;
    for (auto _ : state)
        for (const auto& key : f.Keys) f.Decoder->DrawGlyph(0, 0, key, TPDFMatrix{}, canvas);
    benchmark::DoNotOptimize(canvas.Points);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(f.Keys.size()));
}

// Each callback adds its point weight and returns 0, because a nonzero return stops
// FT_Outline_Decompose.
int MoveCb(const FT_Vector*, void* u) { return ++*static_cast<long*>(u), 0; }
int LineCb(const FT_Vector*, void* u) { return ++*static_cast<long*>(u), 0; }
int ConicCb(const FT_Vector*, const FT_Vector*, void* u) { return *static_cast<long*>(u) += 2, 0; }
int CubicCb(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) { return *static_cast<long*>(u) += 3, 0; }

void FreeTypeLoad(benchmark::State& state, const char* path, int limit) {
    FT_Library lib;
    FT_Face face;
    // Either failure, initialising FreeType or opening the face, skips the benchmark.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face)) return state.SkipWithError("font not installed");
    const int count = std::min<int>(limit, static_cast<int>(face->num_glyphs));
    // shift and delta are 0, so the callbacks receive the coordinates unchanged.
    FT_Outline_Funcs funcs{MoveCb, LineCb, ConicCb, CubicCb, 0, 0};
    long points = 0;
    for (auto _ : state) {
        for (int g = 0; g < count; ++g) {
            // The glyphs are loaded in font units, without hinting or bitmaps. A glyph that fails
            // to load is skipped but still counted in the items figure.
            if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
                continue;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
        }
    }
    benchmark::DoNotOptimize(points);
    // Items are iterations times the capped glyph count.
    state.SetItemsProcessed(state.iterations() * count);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

} // namespace

// Each font is measured three ways under one name, with the same glyph limit.
BENCHMARK_CAPTURE(BuildShapes, LargeCFF, TPDFFontProgram::OpenTypeCFF, kCFFPath, kCFFGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReplayShapes, LargeCFF, TPDFFontProgram::OpenTypeCFF, kCFFPath, kCFFGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeTypeLoad, LargeCFF, kCFFPath, kCFFGlyphs)->Unit(benchmark::kMillisecond);
// 100000 is meant to exceed the glyph count, so every glyph of the Type 1 font is drawn.
BENCHMARK_CAPTURE(BuildShapes, Type1, TPDFFontProgram::Type1, kType1Path, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReplayShapes, Type1, TPDFFontProgram::Type1, kType1Path, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeTypeLoad, Type1, kType1Path, 100000)->Unit(benchmark::kMillisecond);
