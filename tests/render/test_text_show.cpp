// Text showing: the text matrix advance (widths, spacing, scaling, TJ adjustments, composite
// codes, Type 3 glyph space), glyph placement and the rendering modes on a recording canvas,
// Type 3 glyph procedures, and the runs handed to a text-run target.
#include "RenderTestSupport.h"

#include "fonts/VarnelPDFLibraryFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Fonts used by the pages below (direct dictionaries in the page's resources).
const char kFonts[] =
    "/Font << "
    // A simple font: A is 600 wide, the space 250.
    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 65 "
    "/Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] >> "
    // Composite, two-byte codes: CID 65 is 600 wide, everything else 1000.
    "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /DescendantFonts [ "
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /CIDSystemInfo << /Registry (Adobe) "
    "/Ordering (Identity) /Supplement 0 >> /W [65 [600]] /DW 1000 >> ] >> "
    // Type 3 in a 1000-unit glyph space, and the same in a 100-unit one.
    "/T3 << /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
    "/FirstChar 65 /LastChar 66 /Widths [600 600] /Encoding << /Differences [65 /A /B] >> /CharProcs << >> >> "
    "/T4 << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
    "/FirstChar 65 /LastChar 65 /Widths [60] /Encoding << /Differences [65 /A] >> /CharProcs << >> >> "
    ">>";

// A renderer drawing on a recording canvas with its own font collection; it keeps the text
// matrix after each text operator.
class TTextRenderer : public TPDFRenderer {
public:
    TTextRenderer() : TPDFRenderer(&Fonts) {
        Fonts.InstallFonts = true;
        CanvasFactory = [this] { return std::make_unique<TKeptRecording>(Calls); };
    }
    TPDFFontCollection Fonts;
    TCalls Calls;
    std::vector<TPDFMatrix> After;

protected:
    void ShowText(TRun& run, const std::vector<std::string_view>& elements) override {
        TPDFRenderer::ShowText(run, elements);
        After.push_back(run.State.TextMatrix);
    }
};

struct TTextPage {
    TPageFixture Fixture;
    TPDFDictionary* Page = nullptr;

    explicit TTextPage(const std::string& content) {
        Page = Fixture.LetterPage(content, std::string("/Resources << ") + kFonts + " >>");
        auto* fonts = PDFCast<TPDFDictionary>(
            PDFCast<TPDFDictionary>(Page->GetValue("Resources"))->GetValue("Font"));
        // Glyph procedures are streams: a 100-unit square for A, a square in the caller's
        // colour (d1) for B, and for T4 a square in its 100-unit glyph space.
        auto procs = [&](const char* font) {
            return PDFCast<TPDFDictionary>(PDFCast<TPDFDictionary>(fonts->GetValue(font))->GetValue("CharProcs"));
        };
        procs("T3")->SetValue("A", Fixture.Pool.NewStream("600 0 d0 1 0 0 rg 0 0 m 100 0 l 100 100 l h f"));
        procs("T3")->SetValue("B", Fixture.Pool.NewStream("600 0 0 0 100 100 d1 0 1 0 rg 0 0 m 100 0 l 100 100 l h f"));
        procs("T4")->SetValue("A", Fixture.Pool.NewStream("60 0 d0 0 0 m 10 0 l 10 10 l h f"));
    }
    TPDFDictionary* Font(const char* name) {
        auto* fonts = PDFCast<TPDFDictionary>(PDFCast<TPDFDictionary>(Page->GetValue("Resources"))->GetValue("Font"));
        return PDFCast<TPDFDictionary>(fonts->GetValue(name));
    }
};

// Draws a 1000-unit square per glyph, whatever the key.
class TSquareProducer : public TPDFFontRasterizer {
public:
    bool DrawGlyph(double x, double y, const std::string&, const TPDFMatrix& m, TPDFGenericCanvas& canvas) override {
        const double pts[4][2] = {{x, y}, {x + 1000, y}, {x + 1000, y + 1000}, {x, y + 1000}};
        for (int i = 0; i < 4; ++i) {
            const TPDFPoint p = TransformPoint(m, {pts[i][0], pts[i][1]});
            if (i == 0)
                canvas.MoveTo(p.X, p.Y);
            else
                canvas.LineTo(p.X, p.Y);
        }
        canvas.ClosePath();
        return true;
    }
};

// The x advance of the text matrix after the last text operator of content.
double Advance(const std::string& content) {
    TTextPage page("BT /F1 10 Tf " + content + " ET");
    TTextRenderer r;
    r.PageDictionary = page.Page;
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "") << content;
    return r.After.empty() ? -1 : r.After.back().E;
}

} // namespace

TEST(TextShow, TextMatrixAdvance) {
    struct {
        const char* Content;
        double Expected;
    } cases[] = {
        {"(AA) Tj", 12},
        {"2 Tc (AA) Tj", 16},                    // (600 + 2 x 1000 / 10) per glyph
        {"[(A) -500 (A)] TJ", 17},               // 5 units further than (AA)
        {"3 Tw (A A) Tj", 6 + 2.5 + 3 + 6},      // word spacing on the byte 32 only
        {"50 Tz (AA) Tj", 6},                    // horizontal scaling halves the advance
        {"50 Tz [(A) -500 (A)] TJ", 8.5},        // and scales the adjustment once
        {"<FEFF0041> Tj", 6},                    // UTF-16 hex: one A
        {"<4141> Tj", 12},                       // plain hex: two bytes
        {"(\\101\\\nA) Tj", 12},                // octal escape and a continued line
        {"/F2 10 Tf <00410042> Tj", 16},         // composite: 600 + the default 1000
        {"/F2 10 Tf 5 Tw <0020> Tj", 10},        // no word spacing for two-byte codes
        {"/F2 10 Tf 1 Tc <00410041> Tj", 14},    // character spacing on each code
        {"/T3 10 Tf (AA) Tj", 12},               // Type 3: glyph space through the FontMatrix
        {"/T4 10 Tf (AA) Tj", 12},
        {"/T4 10 Tf [(A) -500 (A)] TJ", 17},
        {"/T4 10 Tf 2 Tc (AA) Tj", 16},
        {"/Missing 10 Tf (AA) Tj", 12},          // an unknown font leaves F1 current
        {"/F1 0 Tf (AA) Tj", 0},                 // size 0: nothing happens
    };
    for (const auto& c : cases) EXPECT_NEAR(Advance(c.Content), c.Expected, 1e-9) << c.Content;
}

TEST(TextShow, NoFontChangesNothing) {
    TTextPage page("BT 1 0 0 1 50 50 Tm (x) Tj ET");
    TTextRenderer r;
    r.PageDictionary = page.Page;
    r.RenderPage();
    ASSERT_EQ(r.After.size(), 1u);
    EXPECT_EQ(r.After[0].E, 50);
    EXPECT_TRUE(Only(r.Calls, {"MoveTo", "FillPath"}).empty());
}

// The font a page selected is not current on the next page: pages draw the same in any order.
TEST(TextShow, NoFontOnTheNextPageEither) {
    TTextPage first("BT /F1 10 Tf (A) Tj ET");
    TTextPage second("BT 1 0 0 1 50 50 Tm (x) Tj ET");
    TTextRenderer r;
    r.PageDictionary = first.Page;
    r.RenderPage();
    ASSERT_NE(r.Fonts.CurrentFont(), nullptr);
    r.PageDictionary = second.Page;
    r.RenderPage();
    ASSERT_EQ(r.After.size(), 2u);
    EXPECT_EQ(r.After[1].E, 50);
    EXPECT_TRUE(Only(r.Calls, {"MoveTo", "FillPath"}).empty());
}

TEST(TextShow, GlyphsFormOnePathPaintedByRenderingMode) {
    struct {
        int Mode;
        std::vector<std::string> Tail; // the calls after the glyph outlines
    } cases[] = {
        {0, {"FillPath"}},
        {1, {"StrokePath"}},
        {2, {"FillStrokePath"}},
        {3, {"EndPathNoPaint"}},
        {4, {"SetClipPending 1", "FillPath"}},
        {5, {"SetClipPending 1", "StrokePath"}},
        {6, {"SetClipPending 1", "FillStrokePath"}},
        {7, {"SetClipPending 1", "EndPathNoPaint"}},
    };
    for (const auto& c : cases) {
        TTextPage page("BT /F1 10 Tf " + std::to_string(c.Mode) + " Tr 1 0 0 1 100 700 Tm [(A) -500 (A)] TJ ET");
        TTextRenderer r;
        r.Fonts.SelectFontObject(page.Font("F1"));
        r.Fonts.CurrentFont()->Rasterizer = std::make_unique<TSquareProducer>();
        r.PageDictionary = page.Page;
        r.RenderPage();
        const TCalls calls = Only(r.Calls, {"NewPath", "MoveTo", "FillPath", "StrokePath", "FillStrokePath",
                                            "EndPathNoPaint", "SetClipPending"});
        // Two squares of 10 units, the second 6 + 5 units right of the first (y flipped: 792 - 700).
        TCalls expected = {"NewPath", "MoveTo 100.000 92.000", "MoveTo 111.000 92.000"};
        expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
        EXPECT_EQ(calls, expected) << "mode " << c.Mode;
    }
}

TEST(TextShow, RiseAndMatrixPlaceTheGlyph) {
    TTextPage page("BT /F1 20 Tf 5 Ts 2 0 0 2 100 600 Tm (A) Tj ET");
    TTextRenderer r;
    r.Fonts.SelectFontObject(page.Font("F1"));
    r.Fonts.CurrentFont()->Rasterizer = std::make_unique<TSquareProducer>();
    r.PageDictionary = page.Page;
    r.RenderPage();
    // The square is 20 x 2 = 40 units; the rise of 5 is scaled by the text matrix too.
    const TCalls moves = Only(r.Calls, {"MoveTo", "LineTo"});
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0], "MoveTo 100.000 182.000");
    EXPECT_EQ(moves[2], "LineTo 140.000 142.000");
}

TEST(TextShow, Type3GlyphProceduresRunInGlyphSpace) {
    TTextPage page("BT /T3 10 Tf 0 0 1 rg 1 0 0 1 100 700 Tm (AB) Tj /F1 10 Tf ET "
                   "BT /T4 20 Tf 1 0 0 1 300 700 Tm (A) Tj ET");
    TTextRenderer r;
    r.PageDictionary = page.Page;
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "");
    const TCalls calls = Only(r.Calls, {"MoveTo", "LineTo", "SetFillColor"});
    // A: its own red (d0), a 1-unit square at the origin; B: the caller's blue (d1) 6 units on;
    // T4's 10-unit square in a 100-unit space at size 20 is 2 units wide, in the caller's blue.
    // (The canvas records colours as 0xBBGGRR.)
    const TCalls expected = {
        "MoveTo 100.000 92.000", "LineTo 101.000 92.000", "LineTo 101.000 91.000", "SetFillColor 0000FF",
        "MoveTo 106.000 92.000", "LineTo 107.000 92.000", "LineTo 107.000 91.000", "SetFillColor FF0000",
        "MoveTo 300.000 92.000", "LineTo 302.000 92.000", "LineTo 302.000 90.000", "SetFillColor FF0000",
    };
    EXPECT_EQ(calls, expected);
}

TEST(TextShow, Type3FontIsCurrentAgainAfterAGlyphSelectsAnother) {
    TTextPage page("BT /T3 10 Tf 1 0 0 1 100 700 Tm (A) Tj (A) Tj ET");
    auto* procs = PDFCast<TPDFDictionary>(page.Font("T3")->GetValue("CharProcs"));
    // The procedure selects F1 (resources of the caller) and draws with it.
    procs->SetValue("A", page.Fixture.Pool.NewStream("600 0 d0 BT /F1 50 Tf (A) Tj ET 0 0 m 100 0 l 100 100 l h f"));
    TTextRenderer r;
    r.PageDictionary = page.Page;
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "");
    // Two outer operators and two inside the procedures; the second outer one started 6 on.
    ASSERT_EQ(r.After.size(), 4u);
    EXPECT_NEAR(r.After[1].E, 106, 1e-9);
    EXPECT_NEAR(r.After[3].E, 112, 1e-9);
    const TCalls moves = Only(r.Calls, {"MoveTo"});
    EXPECT_NE(std::find(moves.begin(), moves.end(), "MoveTo 106.000 92.000"), moves.end());
}

namespace {

struct TRun {
    std::string Text;
    double StartX, Width;
};

class TRunRecorder : public TPDFRecordingCanvas, public TPDFTextRunTarget {
public:
    std::vector<TRun> Runs;
    void AddTextRun(const TPDFMatrix&, const std::u16string& text, const std::vector<double>& offsets, double,
                    double width, double, double startX, double, const std::string&,
                    const std::vector<double>&) override {
        EXPECT_EQ(offsets.size(), text.size());
        Runs.push_back({std::string(text.begin(), text.end()), startX, width});
    }
    void SetMergeAllowed(bool) override {}
};

std::vector<TRun> RunsOf(const std::string& content) {
    TPageFixture f;
    TPDFDictionary* page = f.LetterPage(
        "BT /H 10 Tf " + content + " ET",
        "/Resources << /Font << /H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
        "/I << /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /ToUnicode /Identity-H "
        "/DescendantFonts [ << /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >> ] >> >> >>");
    TPDFFontCollection fonts;
    fonts.TextFunnelMode = true;
    TPDFRenderer r(&fonts);
    r.CanvasMode = TPDFCanvasMode::TextFunnel;
    r.Resolution = 72;
    r.PageDictionary = page;
    TRunRecorder target;
    r.RunContent(target, page);
    EXPECT_EQ(r.ErrorText, "");
    return target.Runs;
}

std::vector<std::string> Texts(const std::vector<TRun>& runs) {
    std::vector<std::string> out;
    for (const auto& r : runs) out.push_back(r.Text);
    return out;
}

} // namespace

TEST(TextShow, RunsForTheTextTarget) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Texts(RunsOf("(Hello World) Tj")), (V{"Hello World"}));
    EXPECT_EQ(Texts(RunsOf("3 Tw (Hello World) Tj")), (V{"Hello", "World"}));
    EXPECT_EQ(Texts(RunsOf("[(Hel) -50 (lo)] TJ")), (V{"Hel", "lo"}));
    EXPECT_EQ(Texts(RunsOf("2 Tc (ab) Tj")), (V{"a", "b"})); // wide character spacing: one run each
    EXPECT_EQ(Texts(RunsOf("<FEFF0048> Tj")), (V{"H"}));
    // An identity ToUnicode gives one character per two-byte code.
    EXPECT_EQ(Texts(RunsOf("/I 10 Tf <004100420043> Tj")), (V{"ABC"}));
    // The second run of a TJ starts where the pen is: Helvetica's l is 222, o 556, H 722.
    const auto runs = RunsOf("[(H) -1000 (o)] TJ");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[0].Width, 722, 1e-9);
    EXPECT_NEAR(runs[1].StartX, 722 + 1000, 1e-9);
    EXPECT_NEAR(runs[1].Width, 556, 1e-9);
}
