// CMaps: the parser, lookups, usecmap, the predefined resources and the CID -> Unicode tables.
#include "support/LimitsGuard.h"
#include "FontTestSupport.h"
#include "fonts/VarnelPDFLibraryCMap.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::TFontDocument;
using testing::TPdfBuilder;

// Puts the body inside a complete CMap program; head lands in the dictionary before begincmap,
// which is where tests put /CMapType.
std::string Wrap(const std::string& body, const std::string& head = "") {
    return "/CIDInit /ProcSet findresource begin 12 dict begin " + head + " begincmap " + body +
           " endcmap CMapName currentdict /CMap defineresource pop end end";
}

TEST(CMapParser, BFEntriesRangesArraysAndLigatures) {
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("1 begincodespacerange <0000> <FFFF> endcodespacerange "
             "2 beginbfchar <0001> <00660069> <0002> <0041> endbfchar "
             "2 beginbfrange <0010> <0012> <0061> <0020> <0022> [<0058> <0059>] endbfrange"));
    // Count is the number of UTF-16 units returned, -1 for an unmapped code; First and Second are
    // checked only when Count is positive.
    struct {
        std::uint32_t Code;
        int Count;
        std::uint16_t First, Second;
    } cases[] = {
        {0x01, 2, 0x66, 0x69}, // ligature: two units
        {0x02, 1, 0x41, 0},    {0x11, 1, 0x62, 0}, {0x20, 1, 0x58, 0},
        {0x21, 1, 0x59, 0},    {0x22, -1, 0, 0}, // the array ran out at "]"
        {0x30, -1, 0, 0},
    };
    // 0x11 falls in <0010>..<0012>, giving 0x61 + 1 = 0x62; 0x20 and 0x21 take the array's two
    // entries in turn.
    for (const auto& c : cases) {
        std::array<std::uint16_t, 4> units;
        EXPECT_EQ(cmap.Lookup(c.Code, units), c.Count) << c.Code;
        if (c.Count > 0) {
            EXPECT_EQ(units[0], c.First) << c.Code;
            EXPECT_EQ(units[1], c.Second) << c.Code;
        }
    }
    // The codespace is two bytes wide.
    EXPECT_FALSE(cmap.SingleByte);
}

TEST(CMapParser, HugeRangesCostOneEntry) {
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("1 beginbfrange <00000000> <FFFFFFFF> [<0041> <0042>] endbfrange "
             "1 beginbfrange <00000000> <FFFFFFFF> <0100> endbfrange"));
    // The array range costs one entry per element and the incrementing range one entry in all,
    // hence 3 for ranges spanning 2^32 codes.
    EXPECT_EQ(cmap.BFRanges.size(), 3u);
    std::array<std::uint16_t, 4> units;
    // Code 1 is answered by the earlier array range; 0xFFFFFFF0 lies past the array's two codes
    // and falls to the second range, whose 0x100 + 0xFFFFFFF0 wraps in 32 bits to 0xF0.
    EXPECT_EQ(cmap.Lookup(1, units), 1);
    EXPECT_EQ(units[0], 0x42);
    EXPECT_EQ(cmap.Lookup(0xFFFFFFF0u, units), 1);
    EXPECT_EQ(units[0], static_cast<std::uint16_t>(0x100 + 0xFFFFFFF0u));
}

TEST(CMapParser, FirstRangeInInsertionOrderWins) {
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("3 begincidrange <0010> <0020> 100 <0000> <00FF> 500 <0018> <0018> 7 endcidrange",
             "/CMapType 1 def"));
    EXPECT_TRUE(cmap.MapsCIDs());
    // 0x18 lies in the first range: 100 + 0x18 - 0x10 = 108, not the later single-code 7.
    EXPECT_EQ(cmap.CIDOf(0x18), 108);
    EXPECT_EQ(cmap.CIDOf(0x05), 505);
    // 0x21 is past the first range, so the second answers with 500 + 0x21; 0x100 is past every
    // range.
    EXPECT_EQ(cmap.CIDOf(0x21), 500 + 0x21);
    EXPECT_EQ(cmap.CIDOf(0x100), -1);
}

TEST(CMapParser, CIDEntriesWithoutCMapTypeMapCIDs) {
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("1 begincidchar <41> 34 endcidchar 1 begincidrange <8140> <817e> 633 endcidrange"));
    EXPECT_TRUE(cmap.MapsCIDs());
    // The one-byte <41> makes the map single-byte; 0x8141 is one past <8140>, so 633 + 1.
    EXPECT_TRUE(cmap.SingleByte);
    EXPECT_EQ(cmap.CIDOf(0x41), 34);
    EXPECT_EQ(cmap.CIDOf(0x8141), 634);
}

TEST(CMapParser, MalformedEntriesAreSkippedAndNothingBeforeBegincmap) {
    TVarnelPDFLibraryCMap early =
        TVarnelPDFLibraryCMapParser().Parse("1 begincidrange <00> <FF> 1 endcidrange");
    EXPECT_TRUE(early.CIDRanges.empty());
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("4 begincidrange <00> <00FF> 1 <zz> <01> 2 <10> <20> [ 1 2 ] <30> <40> 5 endcidrange "
             "1 beginbfchar <0001> /space endbfchar 1 beginbfrange <0001>"));
    ASSERT_EQ(cmap.CIDRanges.size(), 1u); // only <30> <40> 5: lengths differ, bad hex, array
    EXPECT_EQ(cmap.CIDRanges[0].Low, 0x30u);
    // The bfchar with a name destination is dropped, and the bfrange cut off at the end of input
    // adds nothing.
    EXPECT_TRUE(cmap.BFRanges.empty());
}

TEST(CMapParser, RangeCountIsBounded) {
    corvane::testing::TLimitsGuard limits;
    PDFLimits().MaxCMapRanges = 10;
    std::string body = "100 beginbfchar ";
    // Codes 0000 through 0063: one hex digit gets three zeros and two digits get two, so every
    // code is four digits.
    for (int i = 0; i < 100; ++i)
        body += "<" + std::string(i < 16 ? "000" : "00") + [i] {
            char b[8];
            std::snprintf(b, sizeof b, "%x", i);
            return std::string(b);
        }() + "> <0041> ";
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(Wrap(body + "endbfchar"));
    // Only the first 10 of the 100 entries are kept, and Truncated reports the cut.
    EXPECT_EQ(cmap.BFRanges.size(), 10u);
    EXPECT_TRUE(cmap.Truncated);
}

TEST(PredefinedCMaps, AllNamesPresentAndParse) {
    const auto& names = PredefinedCMapNames();
    EXPECT_EQ(names.size(), 165u);
    EXPECT_TRUE(IsPredefinedCMapName("90ms-RKSJ-H"));
    // Names match case-sensitively; path-like and empty names are refused.
    EXPECT_FALSE(IsPredefinedCMapName("90ms-rksj-h"));
    EXPECT_FALSE(IsPredefinedCMapName("../cmap/H"));
    EXPECT_FALSE(IsPredefinedCMapName(""));
    TPDFFontCollection fonts;
    EXPECT_EQ(fonts.LoadPredefinedCMap("NoSuchCMap"), -1);
    std::int32_t h = fonts.LoadPredefinedCMap("Identity-H");
    ASSERT_GE(h, 0);
    EXPECT_EQ(fonts.LoadPredefinedCMap("Identity-H"), h); // loaded once
    for (std::uint32_t code : {0u, 0x41u, 0x1234u, 0xFFFFu})
        EXPECT_EQ(fonts.CIDOfCode(h, code), std::int32_t(code));
    // h + 1 names no loaded CMap and -1 is the failure handle, so both give -1.
    EXPECT_EQ(fonts.CIDOfCode(h + 1, 0x41), -1);
    EXPECT_EQ(fonts.CIDOfCode(-1, 0x41), -1);
}

TEST(PredefinedCMaps, RKSJMixedByteLengthsAndUseCMap) {
    TPDFFontCollection fonts;
    std::int32_t h = fonts.LoadPredefinedCMap("90ms-RKSJ-H");
    ASSERT_GE(h, 0);
    // RKSJ mixes one- and two-byte codes, which sets SingleByte.
    EXPECT_TRUE(fonts.CMap(h)->SingleByte);
    EXPECT_EQ(fonts.CIDOfCode(h, 0x41), 264);   // "A", half-width
    EXPECT_EQ(fonts.CIDOfCode(h, 0x82A0), 843); // hiragana a
    // The vertical CMap names the horizontal one as its parent and answers through it.
    std::int32_t v = fonts.LoadPredefinedCMap("90ms-RKSJ-V");
    ASSERT_GE(v, 0);
    EXPECT_EQ(fonts.CMap(v)->UseCMapName, "90ms-RKSJ-H");
    // Loading the vertical map reuses the horizontal one already loaded, so the parent index
    // equals h.
    EXPECT_EQ(fonts.CMap(v)->UseCMapIndex, h);
    EXPECT_EQ(fonts.CIDOfCode(v, 0x82A0), 843);
    // 0x82A0 answers as in the horizontal map, while 0x8141 gets a CID of its own.
    EXPECT_EQ(fonts.CIDOfCode(v, 0x8141), 7887); // vertical form of the ideographic comma
}

TEST(CIDToUnicode, TablesAndCollections) {
    struct {
        int Page;
        std::uint32_t Cid;
        std::uint16_t Unicode;
    } cases[] = {
        {932, 0, 0xFFFD}, {932, 1, 0x20}, {932, 34, 0x41}, {932, 843, 0x3042},
        {936, 1, 0x20},   {949, 1, 0x20}, {950, 1, 0x20},  {1252, 34, 0x41}, // others give 932
    };
    // CID 0 gives U+FFFD rather than 0.
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeOfCID(CIDToUnicodeTable(c.Page), c.Cid), c.Unicode) << c.Page;
    // A CID past the table's end gives 0.
    EXPECT_EQ(UnicodeOfCID(CIDToUnicodeTable(932), 1000000), 0);
    EXPECT_GE(CIDToUnicodeTable(936).size(), 30000u);

    struct {
        const char* CMap;
        const char* Info;
        int Charset;
    } collections[] = {
        {"90ms-RKSJ-H", "", 128},
        {"UniJIS-UCS2-H", "", 128},
        {"H", "", 128},
        {"Hiragana", "", 128},
        {"GBK-EUC-H", "", 134},
        {"KSCms-UHC-H", "", 129},
        {"UniKS-UTF16-H", "", 129},
        {"ETen-B5-H", "", 136},
        {"Identity-H", "Adobe-Japan1-6", 128},
        {"Identity-V", "Adobe-GB1-5", 134},
        {"Identity-H", "Adobe-Korea1-2", 129},
        {"Identity-H", "Adobe-CNS1-0", 136},
        {"Identity-H", "Adobe-Identity-0", 0},
        {"Foo", "Adobe-Japan1-6", 0},
    };
    for (const auto& c : collections) {
        TPDFCharacterCollection cc = CharacterCollection(c.CMap, c.Info);
        EXPECT_EQ(cc.Charset, c.Charset) << c.CMap << " " << c.Info;
        // A table is present exactly when a charset is found; Identity CMaps take the collection
        // from the Info string, and an Identity ordering or an unknown CMap name gives charset 0.
        EXPECT_EQ(cc.Table != nullptr, c.Charset != 0) << c.CMap;
    }
}

TEST(EmbeddedCMaps, UseCMapCyclesStopAndStreamsAreKeyedByStream) {
    TPdfBuilder b;
    std::string own = Wrap("1 begincidrange <0000> <00FF> 1000 endcidrange", "/CMapType 1 def");
    std::string other = Wrap("1 begincidrange <0000> <00FF> 2000 endcidrange", "/CMapType 1 def");
    // 10 uses itself; 11 and 12 share a /CMapName but differ.
    b.Set(10, TPdfBuilder::Stream("/Type /CMap /CMapName /Same /UseCMap 10 0 R", own));
    b.Set(11, TPdfBuilder::Stream("/Type /CMap /CMapName /Same /UseCMap 13 0 R", other));
    // 13 names 11 as its parent, closing an 11 -> 13 -> 11 loop.
    b.Set(13, TPdfBuilder::Stream("/Type /CMap /CMapName /Loop /UseCMap 11 0 R", own));
    for (int n : {20, 21}) {
        int cmap = n == 20 ? 10 : 11;
        b.Set(n, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding " + std::to_string(cmap) +
                     " 0 R /DescendantFonts [" + std::to_string(n + 10) + " 0 R] >>");
        b.Set(n + 10,
              "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 6 >> /FontDescriptor << /FontName /F /Flags 4 >> >>");
    }
    TFontDocument doc(b);
    auto* first = doc.Select(20);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->HasEmbeddedCMap);
    // 0x10 falls in <0000>..<00FF>: 1000 + 0x10 = 1016.
    EXPECT_EQ(doc.Fonts.CIDOfCode(first->CMapIndex, 0x10), 1016);
    EXPECT_EQ(doc.Fonts.CIDOfCode(first->CMapIndex, 0x1000), -1); // the self-cycle ends
    auto* second = doc.Select(21);
    // Same /CMapName but different streams, so each stream gets its own handle.
    EXPECT_NE(second->CMapIndex, first->CMapIndex);
    EXPECT_EQ(doc.Fonts.CIDOfCode(second->CMapIndex, 0x10), 2016);
    // 0x1000 misses 11, then 13, then meets 11 again, and the loop stops with -1.
    EXPECT_EQ(doc.Fonts.CIDOfCode(second->CMapIndex, 0x1000), -1);
}

} // namespace
} // namespace corvane
