// The Unicode text of codes as page text sees it: ToUnicode destinations beyond the BMP, the
// text of CIDs that a font itself tells (character collections, the program's own cmap and
// glyph names) when no ToUnicode maps them, and whole pages read through ScanPageText.
#include "VarnelPDFLibrary1111.h"
#include "fonts/FontTestSupport.h"
#include "fonts/TrueTypeTestFont.h"
#include "fonts/VarnelPDFLibraryCMap.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using corvane::testing::TPdfBuilder;

namespace {

std::string Wrap(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
           "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
           body + " endcmap CMapName currentdict /CMap defineresource pop end end";
}

std::vector<std::string> Squares(int count) {
    return std::vector<std::string>(static_cast<std::size_t>(count),
                                    SimpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}));
}

// A TrueType program of five glyphs: 1 'A', 2 both U+2F47 (a radical) and U+65E5 (the
// ideograph), 3 only a private-use code (and the name "g3", which says nothing), 4 only the
// post name "f_i", 0 .notdef.
std::string IdentityProgram() {
    TTrueTypeTestFont f;
    f.Glyphs = Squares(5);
    f.Names = {".notdef", "A", "uni65E5", "g3", "f_i"};
    f.Cmaps = {{{3, 1},
                CmapFormat4({{0x41, 0x41, 1 - 0x41}, {0x2F47, 0x2F47, 2 - 0x2F47}, {0x65E5, 0x65E5, 2 - 0x65E5},
                             {0xE000, 0xE000, 3 - 0xE000}})}};
    return f.Build();
}

// Objects 10.. of a Type0 font over an embedded program: Identity-H, no ToUnicode.
void AddIdentityFont(TPdfBuilder& b, const std::string& program, const std::string& ordering,
                     const std::string& descendantExtra = "") {
    b.Set(10, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Foo /Encoding /Identity-H /DescendantFonts [11 0 R] >>");
    b.Set(11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Foo /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (" +
                  ordering + ") /Supplement 0 >> /FontDescriptor 12 0 R " + descendantExtra + " >>");
    b.Set(12, "<< /Type /FontDescriptor /FontName /ABCDEF+Foo /Flags 4 /FontFile2 13 0 R >>");
    b.Set(13, TPdfBuilder::Stream("/Length1 " + std::to_string(program.size()), program));
}

struct TTempFile {
    std::filesystem::path Path;
    explicit TTempFile(const std::string& bytes) {
        Path = std::filesystem::temp_directory_path() /
               ("corvane-unicode-" + std::to_string(::getpid()) + "-" + std::to_string(++Count) + ".pdf");
        std::ofstream(Path, std::ios::binary) << bytes;
    }
    ~TTempFile() {
        std::error_code ec;
        std::filesystem::remove(Path, ec);
    }
    static inline int Count = 0;
};

// The page text ScanPageText gives for one page showing content with font F1 = object 10 and
// further resources.
std::u16string PageText(TPdfBuilder b, const std::string& content, const std::string& resources = "",
                        const TTextSettings* settings = nullptr, const std::string& pageEntries = "") {
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 400] >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 10 0 R >> " + resources +
                 " >> " + pageEntries + " >>");
    b.Set(4, TPdfBuilder::Stream("", content));
    TTempFile file(b.BuildTable());
    TVarnelPDFLibrary1111 pdf;
    if (settings) pdf.TextSettings = *settings;
    std::u16string text = pdf.ScanPageText(Utf8ToWide(file.Path.string()), u"", 8, 1);
    EXPECT_EQ(pdf.TakeErrorCode(), 0);
    return text;
}

} // namespace

TEST(ToUnicodeText, DestinationsBeyondTheBasicPlane) {
    TVarnelPDFLibraryCMap cmap = TVarnelPDFLibraryCMapParser().Parse(
        Wrap("2 beginbfrange <0001> <0003> <D835DC66> <0010> <0011> <D835DFFF> endbfrange "
             "2 beginbfchar <0020> <D83CDDEED83CDDE9> <0021> <00660069> endbfchar "
             "1 beginbfrange <0030> <0031> <00410042> endbfrange"));
    struct {
        std::uint32_t Code;
        std::u16string Text;
    } cases[] = {
        {0x01, u"\U0001D466"},         // a range of mathematical letters walks the letters
        {0x03, u"\U0001D468"},
        {0x11, u"\U0001D800"},         // across the low half's end into the next block
        {0x20, u"\U0001F1EE\U0001F1E9"}, // a flag: two pairs, all four units
        {0x21, u"fi"},
        {0x31, u"BC"},                 // two characters: both move, as before
    };
    for (const auto& c : cases) {
        std::array<std::uint16_t, 4> units;
        const int n = cmap.Lookup(c.Code, units);
        ASSERT_GT(n, 0) << c.Code;
        EXPECT_EQ(std::u16string(units.begin(), units.begin() + n), c.Text) << c.Code;
    }
    std::uint16_t astral[] = {0xDBFF, 0xDFFF};
    OffsetUnicodeUnits(astral, 2, 1); // past U+10FFFF: each unit moves alone, nothing crashes
    EXPECT_EQ(astral[0], 0xDC00);
}

TEST(ToUnicodeText, PagesKeepSurrogateRangesAndFlags) {
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 14 0 R >>");
    b.Set(14, TPdfBuilder::Stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                      "1 begincodespacerange <00> <FF> endcodespacerange "
                                      "1 beginbfrange <61> <62> <D835DC66> endbfrange "
                                      "1 beginbfchar <63> <D83CDDEED83CDDE9> endbfchar "
                                      "endcmap end end"));
    EXPECT_EQ(PageText(b, "BT /F1 12 Tf 20 300 Td (abc) Tj ET"), u"\U0001D466\U0001D467\U0001F1EE\U0001F1E9\r\n");
}

TEST(FontText, CIDsOfAnEmbeddedProgramWithoutToUnicode) {
    TPdfBuilder b;
    AddIdentityFont(b, IdentityProgram(), "Identity");
    b.Set(20, "<< /Type /Font /Subtype /Type0 /BaseFont /Bar /Encoding /Identity-H /DescendantFonts [21 0 R] >>");
    b.Set(21, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bar /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R /CIDToGIDMap 22 0 R >>");
    // CIDs 0..3 -> glyphs 0, 4, 1, 0 (a 0 entry means the CID itself).
    b.Set(22, TPdfBuilder::Stream("", std::string("\x00\x00\x00\x04\x00\x01\x00\x00", 8)));
    corvane::testing::TFontDocument doc(b);
    doc.Fonts.InstallFonts = true;
    ASSERT_NE(doc.Select(10)->Rasterizer, nullptr);
    struct {
        std::uint32_t Cid;
        std::u16string Text;
    } direct[] = {
        {1, u"A"}, {2, u"\u65E5"}, // the ideograph, not the radical listed before it
        {3, u"\uE000"},            // a private-use code is all the font says
        {4, u"fi"},                // the post name's parts
        {0, u""}, {9, u""},        // .notdef, and past the glyphs
    };
    for (const auto& c : direct) EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(c.Cid), c.Text) << c.Cid;
    doc.Select(20);
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(1), u"fi");
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(2), u"A");
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(3), u"\uE000"); // mapped to 0: glyph 3
}

TEST(FontText, CollectionOrderingsComeFromTheirTables) {
    TPdfBuilder b;
    AddIdentityFont(b, IdentityProgram(), "Japan1");
    corvane::testing::TFontDocument doc(b);
    doc.Fonts.InstallFonts = true;
    doc.Select(10);
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(843), u"\u3042");
    // The collection lists this CID as both the radical and the ideograph: the ideograph.
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(3284), u"\u65E5");
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(1), u" ");
    // Half-width Latin and kana, which only the half-width column of the collection lists.
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(266), u"C");
    EXPECT_EQ(doc.Fonts.FontUnicodeOfCID(343), u"\uFF71");
}

TEST(FontText, PagesInFontsWithoutToUnicode) {
    const char kShow[] = "BT /F1 12 Tf 20 300 Td <0001000200010004> Tj ET";
    struct {
        const char* Name;
        std::string Ordering;
        std::string Content;
        std::u16string Text;
    } cases[] = {
        {"program cmap and names", "Identity", kShow, u"A\u65E5Afi\r\n"},
        {"Japan1 ordering", "Japan1", "BT /F1 12 Tf 20 300 Td <034B034D> Tj ET", u"\u3042\u3044\r\n"},
    };
    for (const auto& c : cases) {
        TPdfBuilder b;
        AddIdentityFont(b, IdentityProgram(), c.Ordering);
        EXPECT_EQ(PageText(b, c.Content), c.Text) << c.Name;
    }
}

TEST(FontText, NonEmbeddedCJKFontsReadThroughTheirCollection) {
    // Read straight from the file: the direct reader's fonts map CIDs through the collection
    // table as the loaded document's do, whatever glyph numbers a /CIDToGIDMap of the absent
    // program holds.
    const std::string glyphMap = TPdfBuilder::Stream("", std::string(700, '\x07'));
    struct {
        const char* Name;
        std::string Encoding, Subtype, Extra, Content;
        std::u16string Text;
    } cases[] = {
        {"two-byte JIS codes", "/H", "/CIDFontType0", "", "<24222424>", u"\u3042\u3044\r\n"},
        {"one-byte codes of a Shift-JIS CMap are half-width Latin", "/90ms-RKSJ-H", "/CIDFontType2", "",
         "(CORRECT)", u"CORRECT\r\n"},
        {"the same with a glyph map: glyph numbers are not characters", "/90ms-RKSJ-H", "/CIDFontType2",
         "/CIDToGIDMap 12 0 R", "(OK)", u"OK\r\n"},
        {"half-width kana and a two-byte code", "/90ms-RKSJ-H", "/CIDFontType2", "/CIDToGIDMap 12 0 R",
         "<B182A0>", u"\uFF71\u3042\r\n"},
    };
    for (const auto& c : cases) {
        TPdfBuilder b;
        b.Set(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding " + c.Encoding +
                      " /DescendantFonts [11 0 R] >>");
        b.Set(11, "<< /Type /Font /Subtype " + c.Subtype +
                      " /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName "
                      "/Ryumin-Light /Flags 6 /Ascent 723 /Descent -241 >> " +
                      c.Extra + " >>");
        b.Set(12, glyphMap);
        EXPECT_EQ(PageText(b, "BT /F1 12 Tf 20 300 Td " + c.Content + " Tj ET"), c.Text) << c.Name;
    }
}

TEST(ActualText, SpansGiveTheirReplacementTextOnce) {
    TPdfBuilder base;
    base.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    struct {
        const char* Name;
        const char* Content;
        std::u16string Text;
    } cases[] = {
        {"inline, UTF-16 with a flag",
         "BT /F1 12 Tf 20 300 Td (a) Tj /Span << /ActualText <FEFFD83CDDEED83CDDE9> >> BDC (xy) Tj (z) Tj EMC (b) Tj ET",
         u"a\U0001F1EE\U0001F1E9b\r\n"},
        {"the outer span wins over a nested one",
         "BT /F1 12 Tf 20 300 Td /Span << /ActualText (ffi) >> BDC /Span << /ActualText (no) >> BDC (F) Tj EMC "
         "(I) Tj EMC (ce) Tj ET",
         u"ffice\r\n"},
        {"an empty replacement removes the text (a hyphen at a line's end)",
         "BT /F1 12 Tf 20 300 Td (co) Tj /Span << /ActualText () >> BDC (-) Tj EMC ET", u"co\r\n"},
        {"other marked content changes nothing", "BT /F1 12 Tf 20 300 Td /P << /MCID 0 >> BDC (plain) Tj EMC ET",
         u"plain\r\n"},
        {"an EMC too many ends nothing it should not",
         "BT /F1 12 Tf 20 300 Td EMC /Span << /ActualText (A) >> BDC (x) Tj EMC (B) Tj ET", u"AB\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(PageText(base, c.Content), c.Text) << c.Name;

    // By name from the page's /Properties.
    EXPECT_EQ(PageText(base, "BT /F1 12 Tf 20 300 Td /Span /S1 BDC (x) Tj EMC ET",
                       "/Properties << /S1 << /ActualText (named) >> >>"),
              u"named\r\n");
}

TEST(ToolText, TextToolSettingsReachTheFunnelAndTheFonts) {
    // Helvetica with ligature names at codes 1 and 2, and code 3 named fi but mapped to the
    // ligature character by its ToUnicode; the page is 400 points square.
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /fi /ffl /fi] >> "
              "/ToUnicode 14 0 R >>");
    b.Set(14, TPdfBuilder::Stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                      "1 begincodespacerange <00> <FF> endcodespacerange "
                                      "1 beginbfchar <03> <FB01> endbfchar endcmap end end"));
    struct {
        const char* Name;
        std::string Content;
        std::u16string Reader, Tool;
    } cases[] = {
        {"ligature names", "BT /F1 10 Tf 20 300 Td (\\001nd a\\002e \\003) Tj ET", u"\uFB01nd a\uFB04e \uFB01\r\n",
         u"find affle \uFB01\r\n"},
        {"text off the MediaBox", "BT /F1 10 Tf 20 300 Td (kept) Tj 400 0 Td (gone) Tj ET", u"kept\r\ngone\r\n",
         u"kept\r\n"},
        {"fake bold", "BT /F1 10 Tf 20 300 Td (Bold) Tj 0.25 0 Td (Bold) Tj ET", u"BoldBold\r\n", u"Bold\r\n"},
        {"a word broken across lines", "BT /F1 10 Tf 20 300 Td (com-) Tj 0 -12 Td (pile) Tj ET",
         u"com-\r\npile\r\n", u"compile\r\n"},
    };
    TTextSettings tool;
    tool.JoinTouchingRuns = tool.DropOffPageText = tool.DropDuplicateRuns = tool.ExpandLigatures =
        tool.JoinHyphenatedLines = true;
    for (const auto& c : cases) {
        EXPECT_EQ(PageText(b, c.Content), c.Reader) << c.Name;
        EXPECT_EQ(PageText(b, c.Content, "", &tool), c.Tool) << c.Name;
    }
}

TEST(ToolText, ValuesOfFieldsThatNothingDrawsAreRead) {
    // Widget 20 on the page; objects 21 and 22 serve as its parent field and an appearance.
    TPdfBuilder base;
    base.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    base.Set(22, TPdfBuilder::Stream("/BBox [0 0 100 20]", ""));
    struct {
        const char* Name;
        std::string Widget, Parent;
        std::u16string Tool;
    } cases[] = {
        {"a text field", "/FT /Tx /V (bar) /DA (/Helv 10 Tf 0 g)", "", u"page\r\nbar\r\n"},
        {"a UTF-16 value over two lines, automatic size", "/FT /Tx /V <FEFF00E90061000D0062> /DA (/Helv 0 Tf)", "",
         u"page\r\n\u00E9a\r\nb\r\n"},
        {"type and value from the parent field", "/Parent 21 0 R", "<< /FT /Ch /V (pick) /Kids [20 0 R] >>",
         u"page\r\npick\r\n"},
        {"drawn by its appearance stream", "/FT /Tx /V (bar) /AP << /N 22 0 R >>", "", u"page\r\n"},
        {"hidden", "/FT /Tx /V (bar) /F 2", "", u"page\r\n"},
        {"a button", "/FT /Btn /V (bar)", "", u"page\r\n"},
    };
    TTextSettings tool;
    tool.AddFieldValues = true;
    for (const auto& c : cases) {
        TPdfBuilder b = base;
        b.Set(20, "<< /Type /Annot /Subtype /Widget /Rect [100 100 300 140] " + c.Widget + " >>");
        if (!c.Parent.empty()) b.Set(21, c.Parent);
        const std::string content = "BT /F1 10 Tf 20 300 Td (page) Tj ET";
        EXPECT_EQ(PageText(b, content, "", nullptr, "/Annots [20 0 R]"), u"page\r\n") << c.Name;
        EXPECT_EQ(PageText(b, content, "", &tool, "/Annots [20 0 R]"), c.Tool) << c.Name;
    }
}

TEST(FontText, ControlCodesOfSimpleFonts) {
    // Code 3 has a glyph the glyph list does not know (a music sign); WinAnsi gives codes 0
    // and 1 no glyph at all.
    TPdfBuilder b;
    b.Set(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
              "/Differences [3 /clefs.G] >> >>");
    struct {
        const char* Name;
        const char* Content;
        std::u16string Text;
    } cases[] = {
        {"codes without a glyph are no text", "BT /F1 12 Tf 20 300 Td (\\000D\\000E\\001F) Tj ET", u"DEF\r\n"},
        {"a named glyph keeps its code", "BT /F1 12 Tf 20 300 Td (a\\003b) Tj ET", u"a\x03" u"b\r\n"},
    };
    TTextSettings tool;
    tool.JoinTouchingRuns = tool.DropOffPageText = tool.DropDuplicateRuns = tool.ExpandLigatures =
        tool.JoinHyphenatedLines = true;
    for (const auto& c : cases) {
        EXPECT_EQ(PageText(b, c.Content), c.Text) << c.Name;
        EXPECT_EQ(PageText(b, c.Content, "", &tool), c.Text) << c.Name;
    }
}

TEST(FontText, CIDsBeyondTheirCollectionsBasicTable) {
    // Japan1 CID 17140 stands only for U+28277, beyond the BMP; CID 9714 for no character at
    // all: it reads as a space, not as U+25F2 (the CID taken for a character).
    TPdfBuilder embedded;
    AddIdentityFont(embedded, IdentityProgram(), "Japan1");
    TPdfBuilder absent;
    absent.Set(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-H "
                   "/DescendantFonts [11 0 R] >>");
    absent.Set(11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                   "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName "
                   "/Ryumin-Light /Flags 6 /Ascent 723 /Descent -241 >> >>");
    for (const TPdfBuilder* b : {&embedded, &absent}) {
        EXPECT_EQ(PageText(*b, "BT /F1 12 Tf 20 300 Td <034B25F2034D> Tj ET"), u"\u3042 \u3044\r\n");
        EXPECT_EQ(PageText(*b, "BT /F1 12 Tf 20 300 Td <42F4034B> Tj ET"), u"\U00028277\u3042\r\n");
    }
}
