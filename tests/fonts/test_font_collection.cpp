// Font records: standard-14 metrics, encodings, /Differences, widths, composite fonts, ToUnicode,
// and the faults a hostile font dictionary could trigger.
#include "FontTestSupport.h"
#include "fonts/VarnelPDFLibraryFontConst.h"
#include "pages/VarnelPDFLibraryPageTree.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::TFontDocument;
using testing::TPdfBuilder;
using testing::U8;

// Wraps body in a CMap with the two-byte codespace <0000>..<FFFF>.
std::string Cmap(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
           "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
           body + " endcmap CMapName currentdict /CMap defineresource pop end end";
}

TEST(StandardFonts, NamePatterns) {
    struct {
        const char* Name;
        int Index;
    } cases[] = {
        {"Helvetica", 5},
        {"Arial", 5},
        {"ArialMT", 5},
        {"Arial,Bold", 6},
        {"Arial-BoldMT", 6},
        {"Helvetica-BoldOblique", 7},
        {"Courier", 1},
        {"CourierNewPSMT", 1},
        {"CourierNewPS-BoldMT", 2},
        {"Times-Roman", 9},
        {"TimesNewRomanPSMT", 9},
        {"TimesNewRomanPS-BoldItalicMT", 12},
        {"Symbol", 13},
        {"ZapfDingbats", 14},
        {"Foo", 0},
        {"Bold", 0},
        {"", 0},
        {"ABCDEF+Helvetica", 0},
    };
    // Arial, Courier New and Times New Roman names map onto the standard families whether styled
    // with a comma or a -Bold...MT suffix; a subset prefix, a bare style word or an unknown name
    // gives 0.
    for (const auto& c : cases) EXPECT_EQ(StandardFontIndex(c.Name), c.Index) << c.Name;
}

TEST(Encodings, BaseEncodingTables) {
    const TPDFGlyphNames& win = EncodingGlyphNames(TPDFBaseEncoding::WinAnsi);
    const TPDFGlyphNames& std = EncodingGlyphNames(TPDFBaseEncoding::Standard);
    const TPDFGlyphNames& mac = EncodingGlyphNames(TPDFBaseEncoding::MacRoman);
    const TPDFGlyphNames& pdf = EncodingGlyphNames(TPDFBaseEncoding::PDFDoc);
    struct {
        const TPDFGlyphNames* Table;
        int Code;
        const char* Name;
    } cases[] = {
        {&win, 0x95, "bullet"},    {&win, 0xA0, "space"},    {&win, 0xAD, "hyphen"},
        {&win, 0x7F, "bullet"},    {&win, 0x1F, ".notdef"},  {&win, 0x80, "Euro"},
        {&win, 0x41, "A"},         {&win, 0xE9, "eacute"},   {&std, 0x27, "quoteright"},
        {&std, 0x60, "quoteleft"}, {&std, 0xE1, "AE"},       {&std, 0xE9, "Oslash"},
        {&mac, 0xCA, "space"},     {&mac, 0xDB, "currency"}, {&mac, 0x8E, "eacute"},
        {&mac, 0xAD, ".notdef"},   {&pdf, 0x18, "breve"},    {&pdf, 0xA0, "Euro"},
        {&pdf, 0x80, "bullet"},
    };
    // WinAnsi fills 0x7F with bullet and repeats space and hyphen at 0xA0 and 0xAD, while control
    // codes stay .notdef.
    for (const auto& c : cases) EXPECT_EQ((*c.Table)[c.Code], c.Name) << c.Code;
}

TEST(Encodings, GlyphNameToUnicode) {
    struct {
        const char* Name;
        std::uint32_t Unicode;
    } cases[] = {
        {"A", 0x41},         {"eacute", 0xE9}, {"fi", 0xFB01},         {"a1", 0x2701}, {"uni20AC", 0x20AC},
        {"u1F600", 0x1F600}, {"C65", 65},      {"C99999999999", 0},    {".notdef", 0}, {"CID:5", 0},
        {"U+0041", 0},       {"", 0},          {"nosuchglyphname", 0},
        // The list's last name, and a name of two characters (the first is taken).
        {"zukatakana", 0x30BA}, {"dalethatafpatah", 0x05D3}, {"a191", 0x27BE},
    };
    // uniXXXX and uXXXX parse as hex and Cnn as decimal, with an overflowing number giving 0;
    // names outside the list that match no pattern give 0.
    for (const auto& c : cases) EXPECT_EQ(UnicodeOfGlyphName(c.Name), c.Unicode) << c.Name;
}

TEST(SimpleFonts, Helvetica14WithoutDescriptor) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [500 "
              "600 700] "
              "/Encoding /WinAnsiEncoding >>");
    b.Set(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding << /Differences [65 /Lslash "
              "/bullet] >> >>");
    b.Set(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    b.Set(14, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    TFontDocument doc(b);
    auto* f = doc.Select(10);
    EXPECT_EQ(f->StandardIndex, 5);
    // Without /Widths, widths come from the standard-14 metrics by glyph name, and a Type1 font
    // without /Encoding reads codes through StandardEncoding, so 0xC6 is breve.
    EXPECT_EQ(doc.Fonts.WidthOfCode('A'), 667);
    EXPECT_EQ(doc.Fonts.WidthOfCode(0xE1), 1000); // "AE" in StandardEncoding
    EXPECT_EQ(doc.Fonts.WidthOfCode(0xC6), 333);  // "breve"
    // Ascent and descent also come from the standard metrics when there is no descriptor.
    EXPECT_EQ(f->Ascent, 718);
    EXPECT_EQ(f->Descent, -207);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode('A'), "A");
    EXPECT_EQ(U8(doc.Fonts.UnicodeOfCode('A')), "A");
    EXPECT_FALSE(f->IsEmbedded);

    // /Widths has three entries but LastChar 66 stops at 'B', so the third is never used.
    doc.Select(11);
    EXPECT_EQ(doc.Fonts.WidthOfCode('A'), 500);
    EXPECT_EQ(doc.Fonts.WidthOfCode('B'), 600);
    EXPECT_EQ(doc.Fonts.WidthOfCode('C'), 0); // past LastChar: MissingWidth, 0 without a descriptor
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x95), "bullet");

    doc.Select(12);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode('A'), "Lslash");
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode('B'), "bullet");
    // /Differences renames codes 65 and 66; Courier-Bold's Lslash is 600 wide and reads as U+0141.
    EXPECT_EQ(doc.Fonts.WidthOfCode('A'), 600);
    EXPECT_EQ(doc.Fonts.UnicodeOfCode('A'), u"\u0141");
    EXPECT_EQ(doc.Fonts.UnicodeOfCode(0x01), std::u16string(1, u'\x01')); // .notdef: the code itself

    doc.Select(13);
    // Symbol's glyph keys are written as U+ code points rather than names.
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode('a'), "U+03B1");
    EXPECT_EQ(doc.Fonts.WidthOfCode('a'), 631);
    EXPECT_EQ(doc.Fonts.UnicodeOfCode('a'), std::u16string(1, u'a')); // "U+" keys give no text: the code

    auto* z = doc.Select(14);
    EXPECT_EQ(z->StandardIndex, 14);
    // ZapfDingbats uses its own built-in encoding, where code 33 is a1.
    EXPECT_EQ(doc.Fonts.WidthOfCode(32), 278);
    EXPECT_EQ(doc.Fonts.WidthOfCode(33), 974);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(33), "a1");
    EXPECT_EQ(doc.Fonts.UnicodeOfCode(33), u"\u2701");
}

TEST(SimpleFonts, DescriptorMetricsAndMissingWidth) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold /FirstChar 32 /LastChar 33 "
              "/Widths [250 300] /FontDescriptor 11 0 R /Encoding /WinAnsiEncoding >>");
    b.Set(11, "<< /Type /FontDescriptor /Ascent 0.8 /Descent -0.2 /MissingWidth 123 /Flags 32 "
              "/FontBBox [-10 -20 1000 900] >>");
    b.Set(12, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor << /Ascent 0 /Descent 0 "
              "/CapHeight 700 >> >>");
    TFontDocument doc(b);
    auto* f = doc.Select(10);
    // The six-letter prefix before '+' marks a subset.
    EXPECT_TRUE(f->IsSubset);
    // The fractional descriptor Ascent and Descent are scaled by 1000: 0.8 becomes 800.
    EXPECT_EQ(f->Ascent, 800);
    EXPECT_EQ(f->Descent, -200);
    EXPECT_EQ(f->Flags, 32);
    EXPECT_EQ(doc.Fonts.WidthOfCode(32), 250);
    // 65 is past LastChar 33, so /MissingWidth answers.
    EXPECT_EQ(doc.Fonts.WidthOfCode(65), 123);
    auto* g = doc.Select(12);
    // With Ascent and Descent both 0, Ascent falls back to /CapHeight while Descent stays 0.
    EXPECT_EQ(g->Ascent, 700);
    EXPECT_EQ(g->Descent, 0);
}

TEST(SimpleFonts, ToUnicodeOverridesNamesLastRangeWins) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>");
    b.Set(11, TPdfBuilder::Stream(
                  "", Cmap("2 beginbfrange <0000> <00FF> <0041> <0042> <0042> <00660066> endbfrange "
                           "1 beginbfchar <0043> <0058> endbfchar")));
    TFontDocument doc(b);
    auto* f = doc.Select(10);
    EXPECT_TRUE(f->HasToUnicode);
    // The ToUnicode codespace is two bytes while the font's codes are single bytes; code 0x10
    // still lands in the <0000>..<00FF> range.
    EXPECT_EQ(U8(doc.Fonts.UnicodeOfCode(0x10)), "Q"); // 0x41 + 0x10
    // The later range for 0x42 overrides the wide one.
    EXPECT_EQ(U8(doc.Fonts.UnicodeOfCode(0x42)), "ff");
    EXPECT_EQ(U8(doc.Fonts.UnicodeOfCode(0x43)), "X");
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x42), "B"); // glyphs stay
}

TEST(SimpleToUnicode, ParserCases) {
    TPDFSimpleToUnicode t = ParseSimpleToUnicode(
        "begincodespacerange <00> <FF> endcodespacerange 2 beginbfrange <01> <03> [<0061> <0062>] "
        "<10> <11> <00410042> endbfrange 1 beginbfchar <20> <0020> endbfchar");
    EXPECT_TRUE(t.SingleByte);
    // The array range <01>..<03> gives one range per entry, 1 -> a and 2 -> b, leaving code 3 out;
    // the two-unit destination and the bfchar add one each, so 4.
    ASSERT_EQ(t.Ranges.size(), 4u);
    EXPECT_EQ(t.Ranges[0].First, 1);
    EXPECT_EQ(t.Ranges[1].Destination, (std::vector<std::int32_t>{0x62}));
    EXPECT_EQ(t.Ranges[2].Destination, (std::vector<std::int32_t>{0x41, 0x42}));
    EXPECT_EQ(t.Ranges[3].First, 0x20);
    // A huge array range stops when its tokens run out.
    TPDFSimpleToUnicode huge = ParseSimpleToUnicode("begincodespacerange <0000> <FFFF> endcodespacerange 1 "
                                                    "beginbfrange <0000> <FFFF> [<0041>] endbfrange");
    EXPECT_EQ(huge.Ranges.size(), 1u);
    // Without a codespace nothing is read.
    EXPECT_TRUE(ParseSimpleToUnicode("no codespace here").Ranges.empty());
}

TEST(CompositeFonts, IdentityHEmbeddedTrueType) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Foo /Encoding /Identity-H /DescendantFonts "
              "[11 0 R] "
              "/ToUnicode 14 0 R >>");
    b.Set(11,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Foo /CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R /DW 700 "
          "/W [1 [100 200] 10 20 300 30 4294967295 555] >>");
    b.Set(12, "<< /Type /FontDescriptor /FontName /ABCDEF+Foo /Flags 4 /FontFile2 13 0 R >>");
    b.Set(13, TPdfBuilder::Stream("", "not really a font"));
    b.Set(14, TPdfBuilder::Stream("", Cmap("1 beginbfrange <0001> <0002> <00660069> endbfrange")));
    b.Set(20,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Bar /Encoding /Identity-H /DescendantFonts [21 0 R] >>");
    b.Set(21, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bar /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R /CIDToGIDMap 22 0 R >>");
    b.Set(22, TPdfBuilder::Stream("", std::string("\x00\x00\x00\x07\x00\x00\x01\x02", 8)));
    TFontDocument doc(b);
    auto* f = doc.Select(10);
    EXPECT_TRUE(f->IsComposite);
    EXPECT_TRUE(f->IsEmbedded);
    EXPECT_EQ(f->FontType, "CID TrueType");
    EXPECT_EQ(f->BaseFont, "ABCDEF+Foo");
    EXPECT_EQ(f->EncodingCMapName, "Identity-H");
    EXPECT_EQ(f->CIDSystemInfo, "Adobe-Identity-0");
    // Identity-H reads two bytes per code; the odd trailing byte 0x05 is dropped.
    EXPECT_EQ(doc.Fonts.SplitCodes(std::string("\x00\x41\x12\x34\x05", 5)),
              (std::vector<std::uint16_t>{0x41, 0x1234}));
    // Without /CIDToGIDMap the CID, here the code, is the glyph number.
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x41), "GID:65");
    struct {
        std::uint32_t Code;
        double Width;
    } widths[] = {{1, 100}, {2, 200}, {3, 700}, {10, 300}, {20, 300}, {21, 700}, {1u << 30, 555}};
    for (const auto& w : widths) EXPECT_EQ(doc.Fonts.WidthOfCode(w.Code), w.Width) << w.Code;
    EXPECT_EQ(doc.Fonts.UnicodeOfCode(2), u"gj"); // both units offset by 1
    // A code the ToUnicode map leaves out gives empty text, not the code.
    EXPECT_EQ(doc.Fonts.UnicodeOfCode(5), u"");

    doc.Select(20);
    // The map stream holds one big-endian 16-bit glyph per CID: CID 1 -> 7, CID 2 -> 0, CID 3 ->
    // 0x0102 = 258.
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(1), "GID:7");
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(2), "GID:2"); // mapped to 0: the code
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(3), "GID:258");
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(9), "GID:9"); // past the map
    // Without /DW the default width is 1000.
    EXPECT_EQ(doc.Fonts.WidthOfCode(9), 1000);
    EXPECT_EQ(doc.Fonts.UnicodeOfCode(0x41), u"A"); // no ToUnicode, CID font: the code
}

TEST(CompositeFonts, NonEmbeddedJapaneseWithRKSJ) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H /DescendantFonts "
              "[11 0 R] >>");
    b.Set(11,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
          "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Flags 6 /FontName /MS-Mincho >> "
          "/W [231 [500] 264 264 520] >>");
    TFontDocument doc(b);
    auto* f = doc.Select(10);
    EXPECT_FALSE(f->IsEmbedded);
    // RKSJ mixes byte lengths, so SplitCodes takes 0x41 and 0x20 as one byte each and 0x82 0xA0 as
    // one code.
    EXPECT_TRUE(f->SingleByteCodes);
    std::vector<std::uint16_t> codes = doc.Fonts.SplitCodes("A\x82\xa0 ");
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x41, 0x82A0, 0x20}));
    // The font is not embedded, so the glyph key carries the CID, 843 for 0x82A0.
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x82A0), "GID:843");
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x20), "GID:32"); // the single-byte space rule
    // 0x41 becomes CID 264, which /W widens to 520; CID 843 has no /W entry and takes the default
    // 1000.
    EXPECT_EQ(doc.Fonts.WidthOfCode(0x41), 520);
    EXPECT_EQ(doc.Fonts.WidthOfCode(0x82A0), 1000);
}

// A Japanese font left out of the file is drawn by an installed face through its collection's
// CID -> Unicode table; its own /CIDToGIDMap numbers glyphs of the missing program, which the
// installed face would read as characters (pdfium bug_1308 drew stray characters).
TEST(CompositeFonts, NonEmbeddedFontIgnoresItsGlyphMapWhenDrawn) {
    TPdfBuilder b;
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Flags 6 /FontName /MS-Mincho >> ";
    // 10 and 20 differ only in their descendants: 21 adds a /CIDToGIDMap.
    for (int n : {10, 20})
        b.Set(n, "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /90ms-RKSJ-H /DescendantFonts [" +
                     std::to_string(n + 1) + " 0 R] >>");
    b.Set(11, descendant + ">>");
    b.Set(21, descendant + "/CIDToGIDMap 22 0 R >>");
    // Glyph 37 for every CID (a %, read as a character).
    std::string map;
    // Covers CIDs 0 to 1999, so CID 843 is inside the map.
    for (int cid = 0; cid < 2000; ++cid) map += std::string("\x00\x25", 2);
    b.Set(22, TPdfBuilder::Stream("", map));
    TFontDocument doc(b);
    doc.Fonts.InstallFonts = true;
    // With InstallFonts set, the key is the Unicode of CID 843 from the Japan1 table, U+3042,
    // written as a glyph number.
    const std::string hiragana = "GID:" + std::to_string(0x3042); // code 82A0, CID 843
    ASSERT_NE(doc.Select(10), nullptr);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x82A0), hiragana);
    auto* f = doc.Select(20);
    ASSERT_NE(f, nullptr);
    // The map was loaded and is owned by the record, yet the key is the same as without it.
    EXPECT_TRUE(f->OwnsCIDToGIDMap);
    EXPECT_EQ(doc.Fonts.GlyphKeyOfCode(0x82A0), hiragana);
}

TEST(CompositeFonts, RecursionAndBrokenDescendantsGetTheirOwnRecords) {
    TPdfBuilder b;
    b.Set(
        10,
        "<< /Type /Font /Subtype /Type0 /BaseFont /Self /Encoding /Identity-H /DescendantFonts [10 0 R] >>");
    b.Set(11, "<< /Type /Font /Subtype /Type0 /BaseFont /Nested /Encoding /Identity-H /DescendantFonts [10 0 "
              "R] >>");
    b.Set(12, "<< /Type /Font /Subtype /Type0 /BaseFont /Empty /DescendantFonts [] >>");
    b.Set(13, "(not a dictionary)");
    b.Set(14, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    TFontDocument doc(b);
    auto* good = doc.Select(14);
    // A Type0 that descends into itself, one that descends into another Type0, one with no
    // descendants and an object that is no dictionary each get their own record, become current
    // and answer lookups.
    for (int n : {10, 11, 12, 13}) {
        auto* f = doc.Select(n);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_NE(f, good) << n;
        EXPECT_EQ(f->ObjectNumber, n);
        EXPECT_EQ(doc.Fonts.CurrentFont(), f);
        doc.Fonts.GlyphKeyOfCode(0x41);
        doc.Fonts.WidthOfCode(0x41);
        doc.Fonts.UnicodeOfCode(0x41);
    }
    // Four broken records plus Times-Roman.
    EXPECT_EQ(doc.Fonts.Count(), 5u);
    EXPECT_EQ(good->FontName, "Times-Roman");
    // Selecting 14 again returns the cached record without adding one.
    EXPECT_EQ(doc.Select(14), good); // loaded once
    EXPECT_EQ(doc.Fonts.Count(), 5u);
}

TEST(Collection, DirectDictionariesAreCachedAndRecordsReselect) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    TFontDocument doc(b);
    auto* dict = PDFCast<TPDFDictionary>(
        doc.Doc.Pool().ParseObject("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"));
    auto* a = doc.Fonts.SelectDirectFont(dict);
    auto* c = doc.Select(10);
    // Selecting the same direct dictionary again gives the same record; having no object number,
    // it reports 0.
    auto* a2 = doc.Fonts.SelectDirectFont(dict);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(doc.Fonts.Count(), 2u);
    EXPECT_EQ(a->ObjectNumber, 0);
    doc.Fonts.ReselectRecord(c);
    EXPECT_EQ(doc.Fonts.CurrentFont(), c);
    // ReselectFont succeeds only for an object number already loaded; a miss leaves the current
    // font as it was.
    EXPECT_TRUE(doc.Fonts.ReselectFont(10));
    EXPECT_FALSE(doc.Fonts.ReselectFont(99));
    EXPECT_EQ(doc.Fonts.CurrentFont(), c);
    // A numeric object is no font dictionary and gives no record.
    EXPECT_EQ(doc.Fonts.SelectFontObject(doc.Doc.Pool().NewNumeric(3)), nullptr);
    // Codes are split by the current font, Courier, one byte each.
    EXPECT_EQ(doc.Fonts.CodesOfString("AB"), (std::vector<std::uint32_t>{65, 66}));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(PageTreeFonts, TwoCollectionsWithProducersOn) {
    testing::TPdfBuilder b = testing::TPdfBuilder::Minimal();
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(b.BuildTable(), TPDFWide()), LoadOutcome::Loaded);
    TPDFPageTree* tree = PageTreeOf(doc);
    ASSERT_NE(tree, nullptr);
    TPDFFontCollection& render = tree->RenderFonts();
    TPDFFontCollection& text = tree->TextFonts();
    // The two accessors return distinct collections, the same one on each call, both with
    // InstallFonts on.
    EXPECT_NE(&render, &text);
    EXPECT_EQ(&tree->RenderFonts(), &render);
    EXPECT_TRUE(render.InstallFonts);
    EXPECT_TRUE(text.InstallFonts);
}

} // namespace
} // namespace corvane
