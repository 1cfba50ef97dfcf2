// Glyph keys to glyph indexes in TrueType fonts, the cmap subtables they go through, and
// the fonts the collection builds TrueType producers for (embedded symbolic, dingbats).
#include "fonts/VarnelPDFLibraryFontConst.h"
#include "fonts/VarnelPDFLibraryTrueType.h"

#include "FontTestSupport.h"
#include "GlyphTestSupport.h"
#include "TrueTypeTestFont.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using corvane::testing::TFontDocument;
using corvane::testing::TPdfBuilder;

namespace {

std::vector<std::string> Squares(int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count),
                                    SimpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}));
}

std::unique_ptr<TPDFTrueTypeRasterizer2> Load(const TTrueTypeTestFont& f, bool symbolic = false) {
    auto producer = std::make_unique<TPDFTrueTypeRasterizer2>();
    EXPECT_TRUE(producer->LoadFromData(f.Build()));
    producer->SetSymbolic(symbolic);
    return producer;
}

struct TKeyCase {
    const char* Key;
    int Glyph;
};

void ExpectKeys(const TPDFTrueTypeRasterizer2& font, std::initializer_list<TKeyCase> cases) {
    for (const TKeyCase& c : cases) EXPECT_EQ(font.GlyphIndexOfKey(c.Key), c.Glyph) << c.Key;
}

} // namespace

TEST(TrueTypeKeys, UnicodeFontWithNames) {
    TTrueTypeTestFont f;
    f.Glyphs = Squares(12);
    f.Names = {".notdef", "A", "B", "a1", "onlypost", "five"};
    f.Cmaps = {{{3, 1},
                CmapFormat4({{0x41, 0x42, 1 - 0x41},
                             // idRangeOffset with a delta: the delta is added to the array's glyph.
                             {0x100, 0x102, 5, {4, 0, 6}},
                             {0x2701, 0x2701, 3 - 0x2701}})}};
    auto font = Load(f);
    ExpectKeys(*font, {
                          {"GID:7", 7},
                          {"GID:x", 0},
                          {"GID:", 0},
                          {"U+0042", 2},
                          {"U+2701", 3},
                          {"U+0100", 9},
                          {"U+0101", 0}, // an array element 0 is glyph 0
                          {"U+0102", 11},
                          {"U+FFFF", -1}, // the closing segment maps nothing
                          {"A", 1},
                          {"uni0042", 2},
                          {"a1", 3},
                          {"PS:onlypost", 4},
                          {"PS:A", 1},
                          {"onlypost", 4},
                          {"CID:65", -1}, // not symbolic: a code is no glyph name
                          {"nosuchname", -1},
                      });
}

TEST(TrueTypeKeys, SymbolicFontsMatchCodesByLowByte) {
    TTrueTypeTestFont f;
    f.Glyphs = Squares(10);
    f.Cmaps = {{{3, 0}, CmapFormat4({{0xF041, 0xF041, 5 - 0xF041}, {0xF061, 0xF062, 0, {0, 8}}})},
               {{1, 0}, CmapFormat0({{0x42, 7}, {0x61, 9}, {0x80, 6}})}};
    auto symbolic = Load(f, true);
    ExpectKeys(*symbolic, {
                              {"CID:65", 5},  // 0xF041 in (3,0)
                              {"CID:66", 7},  // not in (3,0): 0x42 in (1,0)
                              {"CID:97", 9},  // (3,0) maps 0xF061 to glyph 0: (1,0) is asked
                              {"CID:98", 8},  // through the (3,0) glyph array
                              {"CID:67", -1}, // in no subtable
                              {"CID:321", -1},
                              {"GID:3", 3},
                              // 'post' 3.0: names reach glyphs through the (1,0) MacRoman codes.
                              {"Adieresis", 6},
                          });
    auto plain = Load(f, false);
    ExpectKeys(*plain, {{"CID:65", -1}, {"Adieresis", 6}});
}

TEST(TrueTypeKeys, FontsWithoutUsualSubtables) {
    {
        // No cmap at all: a code is taken as the glyph index.
        TTrueTypeTestFont f;
        f.Glyphs = Squares(6);
        auto font = Load(f, true);
        ExpectKeys(*font, {{"CID:5", 5}, {"A", -1}, {"GID:2", 2}});
    }
    {
        // Only a Unicode-platform subtable: it serves as the Unicode cmap.
        TTrueTypeTestFont f;
        f.Glyphs = Squares(4);
        f.Cmaps = {{{0, 3}, CmapFormat6(0x41, {1, 2, 3})}};
        auto font = Load(f);
        ExpectKeys(*font, {{"A", 1}, {"C", 3}, {"U+0042", 2}, {"D", -1}});
    }
    {
        // Names only: "U+" keys find the Latin glyph name of the value.
        TTrueTypeTestFont f;
        f.Glyphs = Squares(4);
        f.Names = {".notdef", "Aacute", "uni2701", "alpha"};
        auto font = Load(f);
        ExpectKeys(*font, {{"U+00C1", 1}, {"U+2701", 2}, {"a1", 2}, {"U+03B1", 3}, {"U+0041", -1}});
    }
}

TEST(TrueTypeKeys, CmapSubtablesInPlace) {
    TTrueTypeTestFont f;
    f.Glyphs = Squares(4);
    f.Cmaps = {{{3, 1}, CmapFormat4({{0x41, 0x42, 0}, {0x100, 0x1FF, 0}, {0x300, 0x200, 0}})},
               {{1, 0}, CmapFormat6(0x20, {1, 2, 3})},
               {{3, 1}, CmapFormat0({{1, 2}})}};
    TPDFTrueTypeParser p;
    ASSERT_TRUE(p.LoadFromData(f.Build()));
    ASSERT_EQ(p.EncodingCount(), 3);
    EXPECT_EQ(p.FindEncoding(3, 1), 2); // the last record with the pair
    EXPECT_EQ(p.FindEncoding(3, 10), -1);
    EXPECT_EQ(p.Encoding(5), nullptr);
    const TPDFTrueTypeEncoding* f4 = p.Encoding(0);
    EXPECT_EQ(f4->Format, 4);
    // A segment whose end lies before its start, and the closing one, add no pairs.
    EXPECT_EQ(f4->PairCount(), 2u + 256u);
    EXPECT_EQ(f4->GlyphOfCode(0x1FF), 0x1FF);
    EXPECT_EQ(f4->GlyphOfCode(0x250), -1);
    EXPECT_EQ(f4->GlyphOfLowByte(0x42), 0x42);
    EXPECT_EQ(f4->GlyphOfLowByte(0x10), 0x110); // 0x0010 is unmapped, 0x0110 the first match
    const TPDFTrueTypeEncoding* f6 = p.Encoding(1);
    EXPECT_EQ(f6->PairCount(), 3u);
    EXPECT_EQ(f6->GlyphOfCode(0x21), 2);
    EXPECT_EQ(f6->GlyphOfCode(0x23), -1);
    EXPECT_EQ(f6->GlyphOfLowByte(0x22), 3);
    const TPDFTrueTypeEncoding* f0 = p.Encoding(2);
    EXPECT_EQ(f0->PairCount(), 256u);
    EXPECT_EQ(f0->GlyphOfCode(1), 2);
    EXPECT_EQ(f0->GlyphOfCode(2), 0);
    EXPECT_EQ(f0->GlyphOfCode(256), -1);
}

TEST(TrueTypeKeys, CmapSubtablesThatLie) {
    // A format 4 header claiming 32767 segments in a few bytes, and a format 6 claiming more
    // entries than it has: lookups stay inside the data and find nothing made up.
    std::string f4;
    PutU16(f4, 4);
    PutU16(f4, 0xFFFF);
    PutU16(f4, 0);
    PutU16(f4, 0xFFFE);
    std::string f6;
    PutU16(f6, 6);
    PutU16(f6, 0xFFFF);
    PutU16(f6, 0);
    PutU16(f6, 0);
    PutU16(f6, 0xFFFF);
    PutU16(f6, 1);
    TTrueTypeTestFont f;
    f.Glyphs = Squares(2);
    f.Cmaps = {{{3, 1}, f4}, {{1, 0}, f6}};
    TPDFTrueTypeParser p;
    ASSERT_TRUE(p.LoadFromData(f.Build()));
    for (int i = 0; i < p.EncodingCount(); ++i) {
        const TPDFTrueTypeEncoding* e = p.Encoding(i);
        for (std::uint32_t code : {0u, 0x41u, 0xFFFEu}) EXPECT_LE(e->GlyphOfCode(code), 0xFFFF);
        (void)e->GlyphOfLowByte(0x41);
        (void)e->PairCount();
    }
    EXPECT_EQ(p.Encoding(1)->GlyphOfCode(0), 1);
    EXPECT_LE(p.Encoding(1)->PairCount(), 400u);
}

TEST(TrueTypeKeys, AdvancesAndNames) {
    TTrueTypeTestFont f;
    f.UnitsPerEm = 2048;
    f.Glyphs = Squares(3);
    f.Advances = {1024, 2048, 512};
    f.Names = {".notdef", "A", "space"};
    auto font = Load(f);
    const TPDFTrueTypeParser& p = font->Parser();
    EXPECT_EQ(p.Advance(1), 1000);
    EXPECT_EQ(p.Advance(2), 250);
    EXPECT_EQ(p.Advance(7), 250); // past the table: the last advance
    EXPECT_EQ(p.Advance(-1), 750);
    EXPECT_EQ(p.Ascender, 800 * 1000 / 2048);
    double w = 0;
    EXPECT_TRUE(font->AdvanceOfGlyphName("A", w));
    EXPECT_EQ(w, 1000);
    EXPECT_FALSE(font->AdvanceOfGlyphName("B", w));
    EXPECT_EQ(p.GlyphIndexOfName("space"), 2);
    EXPECT_EQ(p.GlyphName(1), "A");
    EXPECT_EQ(p.GlyphName(9), "");
}

TEST(TrueTypeKeys, EmbeddedSymbolicFontThroughTheCollection) {
    TTrueTypeTestFont f;
    f.Glyphs = Squares(6);
    // Code 0xF041 ('A' in a symbol font) is glyph 5.
    f.Cmaps = {{{3, 0}, CmapFormat4({{0xF041, 0xF041, 5 - 0xF041}})}};
    const std::string data = f.Build();
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FirstChar 65 /LastChar 65 /Widths [600] "
              "/FontDescriptor 11 0 R >>");
    b.Set(11, "<< /Type /FontDescriptor /FontName /ABCDEF+Sym /Flags 4 /FontFile2 12 0 R >>");
    b.Set(12, TPdfBuilder::Stream("/Length1 " + std::to_string(data.size()), data));
    TFontDocument doc(b);
    doc.Fonts.InstallFonts = true;
    auto* record = doc.Select(10);
    ASSERT_NE(record->Rasterizer, nullptr);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode('A'), "CID:65");
    PathRecorder canvas;
    EXPECT_TRUE(doc.Fonts.DrawGlyphOfCode('A', 0, 0, TPDFMatrix{}, canvas));
    EXPECT_EQ(canvas.Calls.size(), 6u);
    canvas.Calls.clear();
    EXPECT_TRUE(doc.Fonts.DrawGlyphOfCode('B', 0, 0, TPDFMatrix{}, canvas));
    EXPECT_TRUE(canvas.Calls.empty());
}

TEST(TrueTypeKeys, BuiltInDingbatsDrawEveryDingbatName) {
    if (BuiltInDingbatsFontData().empty()) GTEST_SKIP() << "no built-in dingbats data on this machine";
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    TFontDocument doc(b);
    doc.Fonts.InstallFonts = true;
    auto* record = doc.Select(10);
    ASSERT_NE(record->Rasterizer, nullptr);
    int named = 0, drawn = 0;
    for (std::uint32_t code = 0; code < 256; ++code) {
        const std::string key = doc.Fonts.GlyphKeyOfCode(code);
        if (key.empty() || key == ".notdef" || key == "space") continue; // space has no outline
        ++named;
        PathRecorder canvas;
        doc.Fonts.DrawGlyphOfCode(code, 0, 0, TPDFMatrix{0.01, 0, 0, 0.01, 0, 0}, canvas);
        if (!canvas.Calls.empty()) ++drawn;
        else ADD_FAILURE() << "no outline for " << key;
    }
    EXPECT_GT(named, 180);
    EXPECT_EQ(drawn, named);
}
