// Installed-font substitution: the face a font name and its flags choose, the installed family
// that face resolves to, and the system-outline producer drawing with it.
#include "fonts/GlyphTestSupport.h"
#include "fonts/VarnelPDFLibraryFontSubstitution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {
namespace {

// One row of the normalising table: the PDF font name, and the face and style flags
// NormaliseSystemFontName should split out of it.
struct TNameCase {
    const char* Name;
    const char* Face;
    bool Bold, Italic;
};

TEST(SystemFontName, NormalisesStyleSuffixesAndStandardNames) {
    // Rows cover a comma style suffix, a hyphen suffix with a trailing "MT", standard PDF names
    // mapped to their usual installed faces, a six-capital subset prefix, and weight words: Medium
    // counts as bold while Light stays in the face with its hyphens dropped.
    const TNameCase cases[] = {
        {"Arial,BoldItalic", "Arial", true, true},
        {"Arial-BoldItalicMT", "Arial", true, true},
        {"TimesNewRomanPS-BoldMT", "TimesNewRoman", true, false},
        {"Helvetica-Oblique", "Arial", false, true},
        {"Courier", "CourierNew", false, false},
        {"ABCDEF+Verdana-Bold", "Verdana", true, false},
        {"Garamond-It", "Garamond", false, true},
        {"Futura-Medium", "Futura", true, false},
        {"Optima-BoldOblique", "Optima", true, true},
        {"Gill-Sans-Light", "GillSansLight", false, false},
        {"Book+Face", "Book", false, false},      // not a subset prefix: cut at the "+"
        {"abcdef+Face", "abcdef", false, false}, // lower case is no subset prefix either
        {"Roman", "Roman", false, false},        // a part of a standard pattern is no standard name
    };
    for (const TNameCase& c : cases) {
        TPDFSystemFontChoice choice = NormaliseSystemFontName(c.Name);
        // Each name is streamed into the failure message so a failing row can be told apart from
        // the others.
        EXPECT_EQ(choice.Face, c.Face) << c.Name;
        EXPECT_EQ(choice.Bold, c.Bold) << c.Name;
        EXPECT_EQ(choice.Italic, c.Italic) << c.Name;
    }
}

TEST(SystemFontName, MatchesFamiliesWithoutSpacesThenFallsBackByFlags) {
    // Installed families contain spaces; a name such as "TimesNewRomanPS" must still reach "Times
    // New Roman", so matching ignores the spaces.
    const std::vector<std::string> families = {"Arial",          "Courier New", "Foo Bold",
                                               "Liberation Sans", "Minion",      "Times New Roman"};
    // Flags holds PDF font-descriptor flags; in these rows 1 is FixedPitch, 2 Serif, 32
    // Nonsymbolic and 64 Italic.
    struct TCase {
        const char* Name;
        std::int32_t Flags;
        const char* Face;
        bool Bold, Italic;
    } cases[] = {
        {"TimesNewRomanPS-BoldMT", 0, "Times New Roman", true, false},
        {"Arial,BoldItalic", 0, "Arial", true, true},
        {"Arial-BoldItalicMT", 0, "Arial", true, true},
        {"LiberationSans-Regular", 0, "Liberation Sans", false, false},
        {"Foo-Bold", 0, "Foo Bold", true, false},     // the family holding the style in its name
        {"MinionItalic", 0, "Minion", false, true},   // family + "Italic"
        {"Unknown", 34, "Times New Roman", false, false},
        {"Unknown", 96, "Arial", false, true},
        {"Unknown", 0, "Arial", false, false},
        {"Unknown-Bold", 1, "Courier New", true, false},
        // Fixed pitch and serif: a typewriter face stays fixed-pitch.
        {"Unknown", 33, "Courier New", false, false},
        {"", 2, "Times New Roman", false, false},
    };
    for (const auto& c : cases) {
        // When no family matches, the flags choose: 34 (Serif) gives Times New Roman, 96 (Italic)
        // gives Arial in italic, 0 gives Arial, and 1 (FixedPitch) gives Courier New while "-Bold"
        // in the name still sets bold.
        TPDFSystemFontChoice choice = MatchSystemFont(c.Name, c.Flags, families);
        EXPECT_EQ(choice.Face, c.Face) << c.Name << " flags " << c.Flags;
        EXPECT_EQ(choice.Bold, c.Bold) << c.Name;
        EXPECT_EQ(choice.Italic, c.Italic) << c.Name;
    }
}

TEST(SystemFontName, CJKFacesByNamePanoseAndFlags) {
    struct TCase {
        const char* Name;
        std::int32_t Flags;
        // Panose may be empty or only a few bytes long; the rows use both a 12-byte and 4-byte
        // strings.
        std::string Panose;
        // Type2 switches between two tables: flags 2 give MS PMincho when it is true and MS Mincho
        // when false, and flags 4 give MS PGothic against MS Gothic.
        bool Type2;
        const char* Face;
    } cases[] = {
        {"MS-Mincho", 0, "", true, "MS Mincho"},
        {"MS-PGothic,Bold", 0, "", true, "MS PGothic"},
        {"SimSun", 0, "", true, "SimSun"},
        {"HYSMyeongJo-Medium", 0, "", true, "SimSun"},
        {"HGPSoeiKakugothicUB", 14, "", true, "MS PMincho"},
        {"HGPSoeiKakugothicUB", 6, "", true, "MS PGothic"},
        {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", 0, "", true, "MS Mincho"}, // MS Mincho, code page 932
        {"\x90\x56\x8D\xD7\x96\xBE\xE9\x93", 0, "", true, "PMingLiu"},
        {"HeiseiKakuGo-W5", 0, "", false, "MS Gothic"},
        {"HYGoThic-Medium", 0, "", false, "Dotum"},
        {"KozMinPr6N-Regular", 0, "", false, "MS PMincho"},
        // Panose: the 10 bytes after the 2-byte family class.
        {"Unlisted", 0, std::string("\x08\x01\x02\x0B\x06\x09\x07\x02\x05\x08\x02\x04", 12), true, "MS PGothic"},
        {"Unlisted", 0, std::string("\x02\x0B\x06\x00", 4), true, "MS Gothic"},
        {"Unlisted", 0, std::string("\x02\x02\x06\x09", 4), false, "MS PMincho"},
        {"Unlisted", 0, std::string("\x05\x02\x06\x09", 4), false, "MS Mincho"},
        // Flags.
        {"Unlisted", 1 | 2, "", true, "MS Mincho"},
        {"Unlisted", 1 | 4, "", true, "MS Gothic"},
        {"Unlisted", 2, "", true, "MS PMincho"},
        {"Unlisted", 4, "", true, "MS PGothic"},
        {"Unlisted", 32, "", true, "Unlisted"},
        {"", 32, "", true, "MS Mincho"},
        {"Unlisted", 1 | 4, "", false, "MS PGothic"},
        {"Unlisted", 2, "", false, "MS Mincho"},
        {"Unlisted", 4, "", false, "MS Gothic"},
        {"Unlisted", 32, "", false, "MS Mincho"},
    };
    // CJKFaceOfFont returns the face name alone; with flags 32 and Type2 an unlisted name is kept
    // as the face, while an empty name falls back to MS Mincho.
    for (const auto& c : cases)
        EXPECT_EQ(CJKFaceOfFont(c.Name, c.Flags, c.Panose, c.Type2), c.Face) << c.Name << " flags " << c.Flags;
}

// ---- against the fonts the project installs (fonts-urw-base35, fonts-liberation2, fonts-noto-cjk)

bool HaveFamily(const char* family) {
    // std::binary_search answers correctly only if InstalledFontFamilies returns its families
    // sorted.
    const auto& all = InstalledFontFamilies("");
    return std::binary_search(all.begin(), all.end(), std::string(family));
}

// GTEST_SKIP returns from the test body, so the first missing family ends the whole test as
// skipped rather than failed.
#define REQUIRE_FAMILIES(...)                                                                      \
    for (const char* family : {__VA_ARGS__})                                                       \
        if (!HaveFamily(family)) GTEST_SKIP() << family << " is not installed";

TEST(SubstituteFace, LatinNamesReachTheirInstalledTwins) {
    // Standard PDF names reach the URW fonts while Microsoft names reach the Liberation fonts, so
    // both sets must be installed.
    REQUIRE_FAMILIES("Liberation Sans", "Liberation Serif", "Liberation Mono", "Nimbus Sans", "Nimbus Roman",
                     "Nimbus Mono PS", "Standard Symbols PS", "D050000L");
    struct TCase {
        const char* Name;
        // StandardIndex picks a standard font by number, and 0 leaves the choice to name and
        // flags; with an index Choice.Face keeps the standard name, so "Helvetica-Oblique" at
        // index 8 yields "Helvetica" where NormaliseSystemFontName alone gives "Arial".
        int StandardIndex;
        std::int32_t Flags;
        // SymbolFace, like flags 4 (Symbolic), lets "Symbol" and "ZapfDingbats" reach their faces
        // without a standard index.
        bool SymbolFace;
        const char* Face;
        const char* Family;
        bool Bold, Italic;
    } cases[] = {
        {"Arial,BoldItalic", 0, 0, false, "Arial", "Liberation Sans", true, true},
        {"Arial-BoldItalicMT", 0, 0, false, "Arial", "Liberation Sans", true, true},
        {"TimesNewRomanPS-BoldMT", 0, 0, false, "Times New Roman", "Liberation Serif", true, false},
        {"CourierNewPSMT", 0, 0, false, "Courier New", "Liberation Mono", false, false},
        {"Verdana", 0, 32, false, "Arial", "Liberation Sans", false, false},
        {"Unknown", 0, 34, false, "Times New Roman", "Liberation Serif", false, false},
        {"NimbusSans-Bold", 0, 0, false, "Nimbus Sans", "Nimbus Sans", true, false},
        {"Helvetica-Oblique", 8, 0, false, "Helvetica", "Nimbus Sans", false, true},
        {"Times-BoldItalic", 12, 0, false, "Times", "Nimbus Roman", true, true},
        {"Times-Italic", 11, 0, false, "Times", "Nimbus Roman", false, true},
        {"Courier-Bold", 2, 0, false, "Courier", "Nimbus Mono PS", true, false},
        {"Symbol", 13, 0, false, "Symbol", "Standard Symbols PS", false, false},
        {"Symbol", 0, 4, false, "Symbol", "Standard Symbols PS", false, false},
        {"ZapfDingbats", 14, 0, false, "ZapfDingbats", "D050000L", false, false},
        {"ZapfDingbats", 0, 4, true, "ZapfDingbats", "D050000L", false, false},
    };
    for (const auto& c : cases) {
        // A fresh request per row keeps fields set for one case from leaking into the next.
        TPDFSubstituteRequest request;
        request.FontName = c.Name;
        request.StandardIndex = c.StandardIndex;
        request.Flags = c.Flags;
        request.SymbolFace = c.SymbolFace;
        request.Subtype = "Type1";
        TPDFSubstituteFace s = SubstituteFaceOf(request);
        // ASSERT stops at the first name that finds nothing, since Choice and Installed of a
        // failed lookup would only add noise.
        ASSERT_TRUE(s.Found) << c.Name;
        EXPECT_EQ(s.Choice.Face, c.Face) << c.Name;
        EXPECT_EQ(s.Installed.Family, c.Family) << c.Name;
        EXPECT_EQ(s.Installed.Bold, c.Bold) << c.Name;
        EXPECT_EQ(s.Installed.Italic, c.Italic) << c.Name;
    }
}

TEST(SubstituteFace, CJKFontsReachNotoInTheirLanguage) {
    REQUIRE_FAMILIES("Noto Serif CJK JP", "Noto Sans CJK JP", "Noto Sans Mono CJK JP", "Noto Serif CJK SC",
                     "Noto Serif CJK TC", "Noto Sans CJK KR");
    struct TCase {
        // Subtype names the PDF CID font kind: CIDFontType2 holds TrueType outlines, CIDFontType0
        // CFF outlines.
        const char* Name;
        const char* Subtype;
        // Charset carries a Windows character-set number; the rows pair 128 with Japanese, 134
        // with simplified Chinese, 136 with traditional Chinese and 129 with Korean Noto families.
        int Charset;
        std::string Panose;
        const char* Face;
        const char* Family;
        // Only Bold is checked; the ",Bold" suffix of MS-PGothic must carry through to the
        // installed match.
        bool Bold;
    } cases[] = {
        // MS-Mincho is Japanese whatever its CMap says.
        {"MS-Mincho", "CIDFontType2", 0, "", "MS Mincho", "Noto Serif CJK JP", false},
        {"MS-PGothic,Bold", "CIDFontType2", 128, "", "MS PGothic", "Noto Sans CJK JP", true},
        {"HeiseiKakuGo-W5", "CIDFontType0", 128, "", "MS Gothic", "Noto Sans Mono CJK JP", false},
        {"SimSun", "CIDFontType2", 134, "", "SimSun", "Noto Serif CJK SC", false},
        {"STSong-Light", "CIDFontType0", 134, "", "MS Mincho", "Noto Serif CJK SC", false},
        {"MingLiU", "CIDFontType2", 136, "", "MingLiU", "Noto Serif CJK TC", false},
        {"HYGoThic-Medium", "CIDFontType0", 129, "", "Dotum", "Noto Sans CJK KR", false},
        // A face that cannot write Chinese gives way to the character set's own face.
        {"STSong", "CIDFontType2", 134, "", "Arial", "Noto Serif CJK SC", false},
        {"Unlisted", "CIDFontType2", 128, std::string("\x02\x0B\x06\x09", 4), "MS PGothic", "Noto Sans CJK JP",
         false},
    };
    for (const auto& c : cases) {
        TPDFSubstituteRequest request;
        request.FontName = c.Name;
        request.Subtype = c.Subtype;
        request.Charset = c.Charset;
        request.Panose = c.Panose;
        TPDFSubstituteFace s = SubstituteFaceOf(request);
        // Without a found face the Choice and Installed checks below would be meaningless, so the
        // row stops here.
        ASSERT_TRUE(s.Found) << c.Name;
        EXPECT_EQ(s.Choice.Face, c.Face) << c.Name;
        EXPECT_EQ(s.Installed.Family, c.Family) << c.Name;
        EXPECT_EQ(s.Installed.Bold, c.Bold) << c.Name;
    }
}

// With AdobeIdentity on a CID subtype, the font name, not a CJK table, decides the face.
TEST(SubstituteFace, AdobeIdentityFontsUseTheirOwnName) {
    REQUIRE_FAMILIES("Liberation Mono", "Liberation Sans");
    TPDFSubstituteRequest request;
    request.Subtype = "CIDFontType0";
    request.AdobeIdentity = true;
    request.FontName = "Courier,Bold"; // through the standard names: Courier New, bold
    TPDFSubstituteFace s = SubstituteFaceOf(request);
    ASSERT_TRUE(s.Found);
    EXPECT_EQ(s.Choice.Face, "Courier New");
    EXPECT_EQ(s.Installed.Family, "Liberation Mono");
    EXPECT_TRUE(s.Installed.Bold);
    // Only FontName changes; Subtype and AdobeIdentity stay as set for the first lookup.
    request.FontName = "ArialMT";
    s = SubstituteFaceOf(request);
    ASSERT_TRUE(s.Found);
    EXPECT_EQ(s.Installed.Family, "Liberation Sans");
}

// InstalledFontFileData caches file contents by path: two reads of one file return the same
// pointer, while a missing path or a directory give an empty result.
TEST(SubstituteFace, FontFilesAreReadOnceAndShared) {
    REQUIRE_FAMILIES("Nimbus Sans");
    TPDFSubstituteRequest request;
    // With no name, StandardIndex 5 alone selects the face; the test needs only Nimbus Sans
    // installed, so that is where it resolves.
    request.StandardIndex = 5;
    TPDFSubstituteFace s = SubstituteFaceOf(request);
    ASSERT_TRUE(s.Found);
    auto first = InstalledFontFileData(s.Installed.File);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), InstalledFontFileData(s.Installed.File).get());
    EXPECT_FALSE(InstalledFontFileData("/nonexistent/font.ttf"));
    EXPECT_FALSE(InstalledFontFileData("/proc"));
}

// ---- the outline producer

struct TBox {
    // Starting inverted, with the minimum at the largest double and the maximum at its negation,
    // lets the first Add set all four edges; with no points the box stays inverted and Points
    // stays 0, which the tests check before trusting edges.
    double X0 = std::numeric_limits<double>::max(), Y0 = X0, X1 = -X0, Y1 = -X0;
    int Points = 0;
    void Add(double x, double y) {
        X0 = std::min(X0, x), Y0 = std::min(Y0, y), X1 = std::max(X1, x), Y1 = std::max(Y1, y);
        ++Points;
    }
};

// Collects every end and control point of the recorded commands, so a box around curves can be
// wider than their ink.
TBox BoxOf(const std::vector<ShapeCommand>& calls) {
    TBox box;
    for (const ShapeCommand& c : calls) {
        // Curves carry three points and quadratic curves two; other kinds numbered at most 2 carry
        // one, and later kinds such as Close carry none.
        int n = c.Kind == ShapeCommand::Curve ? 3 : c.Kind == ShapeCommand::QuadCurve ? 2 : c.Kind <= 2 ? 1 : 0;
        // NewPath is excluded by name in case its kind number falls in the one-point range.
        if (c.Kind == ShapeCommand::NewPath) n = 0;
        for (int i = 0; i < n; ++i) box.Add(c.V[2 * i], c.V[2 * i + 1]);
    }
    return box;
}

// DirectFonts forces the system-outline producer so callers can cast to
// TPDFSimpleTrueTypeRasterizer; Subtype defaults to "Type1".
std::unique_ptr<TPDFFontRasterizer> Producer(int standardIndex, const char* subtype = "Type1") {
    TPDFSubstituteRequest request;
    request.StandardIndex = standardIndex;
    request.Subtype = subtype;
    request.DirectFonts = true; // the outline producer, whatever else is built
    return CreateSubstituteProducer(request);
}

TEST(SystemOutlineProducer, DrawsNimbusSansAInTheThousandUnitEm) {
    REQUIRE_FAMILIES("Nimbus Sans");
    auto producer = Producer(5);
    ASSERT_TRUE(producer);
    // The cast confirms the producer is the system-outline kind, whose GlyphOfKey is needed below.
    auto* outline = dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(producer.get());
    ASSERT_TRUE(outline);
    test::PathRecorder canvas;
    // The default matrix leaves coordinates in the thousand-unit em, which the bounds below
    // assume; the tolerances allow the installed outline to differ slightly from the standard
    // metrics.
    ASSERT_TRUE(producer->DrawGlyph(0, 0, "A", TPDFMatrix{}, canvas));
    TBox box = BoxOf(canvas.Calls);
    // The standard Helvetica "A" spans 14..654 by 0..718.
    EXPECT_NEAR(box.X0, 14, 15);
    EXPECT_NEAR(box.X1, 654, 15);
    EXPECT_NEAR(box.Y0, 0, 5);
    EXPECT_NEAR(box.Y1, 718, 15);
    EXPECT_EQ(canvas.Calls.front().Kind, ShapeCommand::Move);
    EXPECT_EQ(canvas.Calls.back().Kind, ShapeCommand::Close);
    EXPECT_EQ(std::count_if(canvas.Calls.begin(), canvas.Calls.end(),
                            [](const ShapeCommand& c) { return c.Kind == ShapeCommand::Close; }),
              2); // outer outline and counter
    // Every key form naming the glyph draws the same outline.
    unsigned gid = outline->GlyphOfKey("A");
    ASSERT_GT(gid, 0u);
    // Each key form, with the glyph number taken from the producer itself, must replay the exact
    // command list coordinate for coordinate.
    for (const std::string& key : std::vector<std::string>{"U+0041", "PS:A", "GID:" + std::to_string(gid)}) {
        test::PathRecorder other;
        producer->DrawGlyph(0, 0, key, TPDFMatrix{}, other);
        ASSERT_EQ(other.Calls.size(), canvas.Calls.size()) << key;
        for (std::size_t i = 0; i < other.Calls.size(); ++i)
            for (int v = 0; v < 6; ++v) EXPECT_EQ(other.Calls[i].V[v], canvas.Calls[i].V[v]) << key;
    }
    double width = 0;
    // The advance comes back in thousand-unit em, here 667 for "A".
    ASSERT_TRUE(producer->AdvanceOfGlyphName("A", width));
    EXPECT_NEAR(width, 667, 1);
}

TEST(SystemOutlineProducer, OriginMovesBeforeTheGlyphMatrix) {
    REQUIRE_FAMILIES("Nimbus Sans");
    auto producer = Producer(5);
    ASSERT_TRUE(producer);
    test::PathRecorder plain, moved;
    producer->DrawGlyph(0, 0, "A", TPDFMatrix{}, plain);
    // The origin is applied in glyph space before the matrix: an edge at 14 lands at (14 + 1000) *
    // 0.012 + 72 = 84.168, and a top at 718 at 718 * 0.012 + 700 = 708.616.
    producer->DrawGlyph(1000, 0, "A", TPDFMatrix{0.012, 0, 0, 0.012, 72, 700}, moved);
    TBox a = BoxOf(plain.Calls), b = BoxOf(moved.Calls);
    EXPECT_NEAR(b.X0, (a.X0 + 1000) * 0.012 + 72, 1e-6);
    EXPECT_NEAR(b.Y1, a.Y1 * 0.012 + 700, 1e-6);
}

TEST(SystemOutlineProducer, KeysNamingNoGlyphDrawNothing) {
    REQUIRE_FAMILIES("Nimbus Sans");
    auto producer = Producer(5);
    ASSERT_TRUE(producer);
    // Each key here names no glyph this producer draws, yet DrawGlyph still reports success and
    // records nothing.
    for (const char* key : {".notdef", "", "nosuchglyph", "GID:999999", "GID:x", "U+ZZZZ", "CID:65", "PS:"}) {
        test::PathRecorder canvas;
        EXPECT_TRUE(producer->DrawGlyph(0, 0, key, TPDFMatrix{}, canvas)) << key;
        EXPECT_TRUE(canvas.Calls.empty()) << key;
    }
}

TEST(SystemOutlineProducer, TrueTypeFacesGiveQuadraticSegments) {
    REQUIRE_FAMILIES("Liberation Sans");
    TPDFSubstituteRequest request;
    request.FontName = "Arial";
    request.DirectFonts = true;
    auto producer = CreateSubstituteProducer(request);
    ASSERT_TRUE(producer);
    test::PathRecorder canvas;
    // Liberation Sans is a TrueType face, so "O" must record at least one QuadCurve rather than
    // cubic curves only.
    producer->DrawGlyph(0, 0, "O", TPDFMatrix{}, canvas);
    EXPECT_TRUE(std::any_of(canvas.Calls.begin(), canvas.Calls.end(),
                            [](const ShapeCommand& c) { return c.Kind == ShapeCommand::QuadCurve; }));
    // The 2048-unit outline is scaled to 1000 units, so 97 becomes about 47.4 and 1430 about
    // 698.2.
    TBox box = BoxOf(canvas.Calls);
    // The "O" of 97..1495 by -20..1430 in a 2048-unit em.
    EXPECT_NEAR(box.X0, 97 / 2.048, 1);
    EXPECT_NEAR(box.X1, 1495 / 2.048, 1);
    EXPECT_NEAR(box.Y0, -20 / 2.048, 1);
    EXPECT_NEAR(box.Y1, 1430 / 2.048, 1);
}

TEST(SystemOutlineProducer, SymbolAndDingbatsFacesDraw) {
    REQUIRE_FAMILIES("Standard Symbols PS", "D050000L");
    auto symbol = Producer(13);
    ASSERT_TRUE(symbol);
    TPDFSubstituteRequest request;
    request.FontName = "ZapfDingbats";
    request.SymbolFace = true;
    // Flags 4 is the Symbolic bit of the font descriptor.
    request.Flags = 4;
    request.DirectFonts = false; // symbol faces take the outline producer in any case
    auto dingbats = CreateSubstituteProducer(request);
    ASSERT_TRUE(dingbats);
    struct TCase {
        TPDFFontRasterizer* Producer;
        const char* Key;
    } cases[] = {
        {symbol.get(), "U+03B1"}, // alpha, as the standard Symbol font's codes are keyed
        {symbol.get(), "U+2211"}, // summation
        {symbol.get(), "alpha"},
        {symbol.get(), "a"},      // a text name: its standard code 97 is alpha in the Symbol encoding
        {dingbats.get(), "a1"},
        {dingbats.get(), "a191"},
        {dingbats.get(), "U+2701"},
        {dingbats.get(), "A"}, // code 65 of the dingbats encoding
    };
    for (const auto& c : cases) {
        test::PathRecorder canvas;
        c.Producer->DrawGlyph(0, 0, c.Key, TPDFMatrix{}, canvas);
        TBox box = BoxOf(canvas.Calls);
        // More than three points rules out an empty or degenerate draw, and widths between 100 and
        // 1200 thousandths show a real glyph at em scale.
        ASSERT_GT(box.Points, 3) << c.Key;
        EXPECT_GT(box.X1 - box.X0, 100) << c.Key;
        EXPECT_LT(box.X1 - box.X0, 1200) << c.Key;
        EXPECT_LT(box.Y1 - box.Y0, 1200) << c.Key;
    }
    // The symbol faces list their codes in their Unicode subtables: U+00B5 is mu, not the
    // glyph at code 0xB5 (proportional), and U+00D7 is multiply, not the glyph at 0xD7.
    auto same = [&symbol](const char* key, const char* name) {
        test::PathRecorder a, b;
        symbol->DrawGlyph(0, 0, key, TPDFMatrix{}, a);
        symbol->DrawGlyph(0, 0, name, TPDFMatrix{}, b);
        // An empty draw returns false, so two keys that both draw nothing never count as the same
        // glyph.
        if (a.Calls.size() != b.Calls.size() || a.Calls.empty()) return false;
        for (std::size_t i = 0; i < a.Calls.size(); ++i)
            for (int v = 0; v < 6; ++v)
                if (a.Calls[i].V[v] != b.Calls[i].V[v]) return false;
        return true;
    };
    EXPECT_TRUE(same("U+00B5", "mu")); // the glyph list gives the Symbol mu the micro sign
    EXPECT_TRUE(same("U+00D7", "multiply"));
    EXPECT_FALSE(same("U+00D7", "dotmath"));
    // "a" drew alpha: the same outline.
    test::PathRecorder alpha, a;
    symbol->DrawGlyph(0, 0, "alpha", TPDFMatrix{}, alpha);
    symbol->DrawGlyph(0, 0, "a", TPDFMatrix{}, a);
    // Only command counts are compared here, a weaker check than the coordinate match inside same.
    EXPECT_EQ(alpha.Calls.size(), a.Calls.size());
}

TEST(SystemOutlineProducer, CJKSubstitutesReadGlyphNumbersAsUnicode) {
    REQUIRE_FAMILIES("Noto Sans CJK JP");
    TPDFSubstituteRequest request;
    request.FontName = "MS-PGothic";
    request.Subtype = "CIDFontType2";
    request.Charset = 128;
    auto producer = CreateSubstituteProducer(request);
    ASSERT_TRUE(producer);
    test::PathRecorder sun, latin;
    // For a CJK substitute the number after "GID:" is read as a Unicode value: 0x65E5 is 26085,
    // the sun ideograph, and 65 gives the Latin "A".
    producer->DrawGlyph(0, 0, "GID:" + std::to_string(0x65E5), TPDFMatrix{}, sun); // U+65E5, sun
    producer->DrawGlyph(0, 0, "GID:65", TPDFMatrix{}, latin);                      // "A"
    TBox box = BoxOf(sun.Calls);
    // The bounds are loose: the ideograph must sit inside the em, from above 50 to below 950
    // across and from above -150 to below 900 up.
    ASSERT_GT(box.Points, 4);
    EXPECT_GT(box.X0, 50);
    EXPECT_LT(box.X1, 950);
    EXPECT_GT(box.Y0, -150);
    EXPECT_LT(box.Y1, 900);
    EXPECT_GT(BoxOf(latin.Calls).Points, 4);
}

TEST(SystemOutlineProducer, CharactersTheFaceLacksComeFromTheLinkedCJKFace) {
    REQUIRE_FAMILIES("Liberation Sans", "Noto Sans Mono CJK JP");
    TPDFSubstituteRequest request;
    request.Subtype = "CIDFontType2";
    request.AdobeIdentity = true;
    request.FontName = "ArialMT";
    auto producer = CreateSubstituteProducer(request);
    ASSERT_TRUE(producer);
    test::PathRecorder sun, latin;
    // With AdobeIdentity, ArialMT resolves to Liberation Sans; the ideograph that face lacks is
    // drawn from the linked Noto Sans Mono CJK JP face.
    producer->DrawGlyph(0, 0, "GID:" + std::to_string(0x65E5), TPDFMatrix{}, sun);
    producer->DrawGlyph(0, 0, "GID:65", TPDFMatrix{}, latin);
    EXPECT_GT(BoxOf(sun.Calls).Points, 4);
    TBox a = BoxOf(latin.Calls);
    // (1362 - 4) / 2.048 is about 663 thousandths, the width of the Liberation Sans "A", so Latin
    // codes still use the primary face.
    EXPECT_NEAR(a.X1 - a.X0, (1362 - 4) / 2.048, 2); // Liberation Sans "A", not the CJK face's
}

TEST(SystemOutlineProducer, MissingStyleIsSynthesised) {
    REQUIRE_FAMILIES("Nimbus Sans");
    TPDFSubstituteRequest request;
    request.StandardIndex = 5;
    TPDFSubstituteFace face = SubstituteFaceOf(request);
    ASSERT_TRUE(face.Found);
    // Each call opens a separate rasterizer over the shared file data, so the synthetic style set
    // on one leaves the others plain.
    auto open = [&face] {
        return std::make_unique<TPDFSimpleTrueTypeRasterizer>(
            TPDFOutlineFace::Open(InstalledFontFileData(face.Installed.File), face.Installed.Index),
            TPDFSimpleTrueTypeRasterizer::TFaceKind::Text, false);
    };
    auto plain = open(), bold = open(), italic = open();
    bold->SetSyntheticStyle(true, false);
    italic->SetSyntheticStyle(false, true);
    auto width = [](TPDFFontRasterizer& producer) {
        test::PathRecorder canvas;
        producer.DrawGlyph(0, 0, "I", TPDFMatrix{}, canvas);
        TBox box = BoxOf(canvas.Calls);
        return box.X1 - box.X0;
    };
    // The plain "I" width is the baseline; bold should add about 30 units and italic 0.2 * 718 =
    // 143.6.
    double w = width(*plain);
    EXPECT_NEAR(width(*bold), w + 30, 5);        // strokes widened by 3% of the em
    EXPECT_NEAR(width(*italic), w + 0.2 * 718, 5); // slanted by 0.2 over the cap height
}

} // namespace
} // namespace corvane
