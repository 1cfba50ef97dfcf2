// TrueType parser and producer on arbitrary font data: load, resolve a spread of glyph keys,
// build their outlines and walk the cmap subtables. The first byte chooses the symbolic flag
// and the collection member; the rest (at most 256 KiB) is the font file.
#include "fonts/VarnelPDFLibraryTrueType.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane;

namespace {

class NullCanvas : public TPDFGenericCanvas {
public:
    std::size_t Calls = 0;
    void NewPath() override {}
    void MoveTo(double, double) override { ++Calls; }
    void LineTo(double, double) override { ++Calls; }
    void CurveTo(double, double, double, double, double, double) override { ++Calls; }
    void QuadCurveTo(double, double, double, double) override { ++Calls; }
    void ClosePath() override { ++Calls; }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (256u << 10) + 1) return 0;
    const bool symbolic = data[0] & 1;
    const int face = (data[0] >> 1) & 3;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data + 1), size - 1);
    TPDFTrueTypeRasterizer2 font;
    if (!font.LoadFromData(bytes, face)) return 0;
    font.SetSymbolic(symbolic);
    const TPDFTrueTypeParser& parser = font.Parser();
    NullCanvas canvas;
    const TPDFMatrix m{0.01, 0, 0, 0.01, 3, 4};
    const int glyphs = parser.GlyphCount() < 48 ? parser.GlyphCount() : 48;
    for (int g = 0; g < glyphs; ++g) font.DrawGlyph(1, 2, "GID:" + std::to_string(g), m, canvas);
    for (const char* key : {"A", "a", "space", "U+0041", "U+2701", "CID:65", "CID:32", "PS:A", "uni0042",
                            "a1", "a191", "Adieresis", "GID:65535", "GID:-3", ".notdef"})
        font.DrawGlyph(0, 0, key, m, canvas);
    // The same keys again come from the cache.
    font.DrawGlyph(0, 0, "A", m, canvas);
    double width = 0;
    font.AdvanceOfGlyphName("A", width);
    for (int i = 0; i < parser.EncodingCount(); ++i) {
        const TPDFTrueTypeEncoding* e = parser.Encoding(i);
        (void)e->PairCount();
        (void)e->GlyphOfLowByte(0x41);
        for (std::uint32_t code : {0u, 0x20u, 0x41u, 0xF041u, 0xFFFFu}) {
            std::int32_t g = e->GlyphOfCode(code);
            if (g < -1 || g > 0xFFFF) __builtin_trap();
        }
    }
    for (int g = -1; g < 4; ++g) (void)parser.Advance(g);
    return 0;
}
