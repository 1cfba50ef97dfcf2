// The interpreter on the recording canvas: content in, canvas calls out.
#include "filters/VarnelPDFLibraryFlate.h"
#include "support/LimitsGuard.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::testing;

namespace {

using corvane::testing::TLimitsGuard;

// Renders content on a US Letter page at a resolution; the calls come back.
TCalls RenderContent(const std::string& content, double resolution = 72, const std::string& extra = "",
                     std::string* error = nullptr) {
    // The fixture's pool owns the page dictionary and its content stream. It is declared before
    // the renderer, so the renderer is destroyed first and the page stays alive until the calls
    // have been copied out.
    TPageFixture f;
    TRecordingRenderer r;
    r.PageDictionary = f.LetterPage(content, extra);
    r.Resolution = resolution;
    // Render clears Calls before it draws. The factory's canvas copies its calls into r.Calls when
    // it is freed, so the list is read only after Render returns.
    r.Render();
    // A caller that asks for the error text gets it and makes its own checks. Otherwise any
    // message fails the test, with the content shown as context.
    if (error)
        *error = r.ErrorText;
    else
        EXPECT_EQ(r.ErrorText, "") << content;
    return r.Calls;
}

// A renderer that writes its hooks into the canvas's call list.
class THookedRenderer : public TRecordingRenderer {
public:
    // Each entry is a copy taken by push_back, so later operators cannot change a state already
    // recorded.
    std::vector<TPDFGraphicsState> Shown; // the state at each text operator
    std::vector<std::vector<std::string>> ShownElements;
    std::vector<int> Passes;

protected:
    // Text is recorded here instead of drawn: no glyph calls reach the canvas, and tests check
    // only the state and the operands each operator saw.
    void ShowText(TRun& run, const std::vector<std::string_view>& elements) override {
        Shown.push_back(run.State);
        ShownElements.emplace_back(elements.begin(), elements.end());
    }
    // The pass number goes into the call list only when the canvas is a recording one, since the
    // dynamic_cast gives null for any other canvas. This shows where each annotation pass falls
    // among the clip calls.
    void DrawPageAnnotations(TRun& run, int pass) override {
        Passes.push_back(pass);
        if (auto* canvas = dynamic_cast<TPDFRecordingCanvas*>(&run.Canvas))
            canvas->Calls.push_back("Annotations " + std::to_string(pass));
    }
};

} // namespace

// At 72 dpi a device point is (x, 792 - y). The cm moves user (0, 0) to (50, 50), which lands at
// device (50, 742), and (100, 0) lands at (150, 742). The stroke attributes are sent after the
// path and just before StrokePath. The page's SaveClip 1 and RestoreClip 1 bracket all the
// content.
TEST(Interpreter, CmExampleWholeCallList) {
    const TCalls expected = {
        "SetCollectPathPoints 0",
        "SetAreaHeight 792.000",
        "AttachGdiPlus",
        "SaveClip 1",
        "NewPath",
        "MoveTo 50.000 742.000",
        "LineTo 150.000 742.000",
        "SetStrokeColor 000000",
        "SetStrokeAlpha 1.000",
        "SetPenWidth 1.000",
        "SetPenCap 0",
        "SetPenJoin 0",
        "SetPenMiterLimit 10.000",
        "SetPenDashes [] 0.000",
        "StrokePath",
        "RestoreClip 1",
    };
    EXPECT_EQ(RenderContent("1 0 0 1 50 50 cm 0 0 m 100 0 l S"), expected);
}

// Only path calls are compared. Every y is flipped against the 792-point page height, so 10 20 30
// 40 re starts at (10, 772) and its lower edge is at 792 - 60 = 732.
TEST(Interpreter, PathConstruction) {
    struct Case {
        const char* content;
        TCalls path;
    } cases[] = {
        // Too few operands read as 0: x = y = w = 0, h = 10.
        {"10 re f",
         {"NewPath", "MoveTo 0.000 792.000", "LineTo 0.000 792.000", "LineTo 0.000 782.000",
          "LineTo 0.000 782.000", "ClosePath", "FillPath"}},
        {"10 20 30 40 re n",
         {"NewPath", "MoveTo 10.000 772.000", "LineTo 40.000 772.000", "LineTo 40.000 732.000",
          "LineTo 10.000 732.000", "ClosePath", "EndPathNoPaint"}},
        // A zero-length line goes LineWidth x 0.01 device units up and to the left.
        {"10 w 0 0 m 0 0 l S", {"NewPath", "MoveTo 0.000 792.000", "LineTo -0.100 791.900", "StrokePath"}},
        {"0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y h s",
         {"NewPath", "MoveTo 0.000 792.000", "CurveTo 1.000 790.000 3.000 788.000 5.000 786.000",
          "CurveTo 5.000 786.000 7.000 784.000 9.000 782.000",
          "CurveTo 11.000 780.000 13.000 778.000 13.000 778.000", "ClosePath", "ClosePath", "StrokePath"}},
        // After h the current point is the subpath's start again.
        {"5 5 m 9 9 l h 1 1 2 2 v f",
         {"NewPath", "MoveTo 5.000 787.000", "LineTo 9.000 783.000", "ClosePath",
          "CurveTo 5.000 787.000 1.000 791.000 2.000 790.000", "FillPath"}},
        // Only m and re open a path; every paint closes it.
        {"0 0 m 1 1 l S 2 2 m f",
         {"NewPath", "MoveTo 0.000 792.000", "LineTo 1.000 791.000", "StrokePath", "NewPath",
          "MoveTo 2.000 790.000", "FillPath"}},
        {"0 0 m 1 1 m 2 2 re b*",
         {"NewPath", "MoveTo 0.000 792.000", "MoveTo 1.000 791.000", "MoveTo 0.000 792.000",
          "LineTo 2.000 792.000", "LineTo 2.000 790.000", "LineTo 0.000 790.000", "ClosePath", "ClosePath",
          "FillStrokePath"}},
    };
    // Each case gets a fresh page and renderer through RenderContent, so no state carries over
    // between cases.
    for (auto& c : cases) EXPECT_EQ(PathCalls(RenderContent(c.content)), c.path) << c.content;
}

// Each operator ends the same two-point path. Fill rule 1 goes with the nonzero operators and 2
// with the starred ones. W and W* only mark a clip with its own rule, so W* f sends SetClipPending
// 2 and then SetFillRule 1 for the f.
TEST(Interpreter, PaintingGivesAttributesAndRules) {
    struct Case {
        const char* op;
        TCalls calls;
    } cases[] = {
        {"f", {"SetFillRule 1", "FillPath"}},
        {"F", {"SetFillRule 1", "FillPath"}},
        {"f*", {"SetFillRule 2", "FillPath"}},
        {"S", {"SetPenWidth 1.000", "StrokePath"}},
        {"s", {"SetPenWidth 1.000", "ClosePath", "StrokePath"}},
        {"B", {"SetPenWidth 1.000", "SetFillRule 1", "FillStrokePath"}},
        {"B*", {"SetPenWidth 1.000", "SetFillRule 2", "FillStrokePath"}},
        {"b", {"SetPenWidth 1.000", "SetFillRule 1", "ClosePath", "FillStrokePath"}},
        {"b*", {"SetPenWidth 1.000", "SetFillRule 2", "ClosePath", "FillStrokePath"}},
        {"n", {"EndPathNoPaint"}},
        {"W n", {"SetClipPending 1", "EndPathNoPaint"}},
        {"W* f", {"SetClipPending 2", "SetFillRule 1", "FillPath"}},
    };
    for (auto& c : cases) {
        // The filter keeps only attribute and paint calls, so path and colour calls do not enter
        // the comparison.
        TCalls got = Only(RenderContent(std::string("0 0 m 1 0 l ") + c.op),
                          {"SetPenWidth", "SetFillRule", "ClosePath", "FillPath", "StrokePath",
                           "FillStrokePath", "EndPathNoPaint", "SetClipPending"});
        EXPECT_EQ(got, c.calls) << c.op;
    }
}

// The percent sign does not hide the rest of the line here: the rg still sets blue. In the
// 0x00BBGGRR form blue is FF0000, and only one fill colour call is made.
TEST(Interpreter, PercentIsNoComment) {
    EXPECT_EQ(Only(RenderContent("% 0 0 1 rg 0 0 10 10 re f"), {"SetFillColor"}),
              TCalls{"SetFillColor FF0000"});
}

// The pen width is LineWidth x resolution / 72 in device pixels. For example 5 w at 144 dpi gives
// 10. A zero width becomes one device pixel at any resolution. 2000 w is first replaced by 1, and
// 1 x 144 / 72 gives 2.
TEST(Interpreter, LineWidths) {
    struct Case {
        const char* content;
        double resolution;
        const char* width;
    } cases[] = {
        {"+2 w", 144, "SetPenWidth 1.000"}, // +2 reads as 0: one device pixel
        {"0 w", 36, "SetPenWidth 1.000"},
        {"2000 w", 144, "SetPenWidth 2.000"}, // above 1000 becomes 1
        {"1000 w", 72, "SetPenWidth 1000.000"},
        {"5 w", 144, "SetPenWidth 10.000"},
        // A negative width is its magnitude, with or without rotation.
        {"-3 w", 72, "SetPenWidth 3.000"},
        {"-3 w 0 1 -1 0 0 0 cm", 72, "SetPenWidth 3.000"},
        // A skewed CTM: the device length of (0, LineWidth).
        {"2 w 1 0 0 3 0 0 cm", 72, "SetPenWidth 6.000"},
        // A quarter turn keeps the width (a = d = 0 must not make it 0).
        {"2 w 0 1 -1 0 0 0 cm", 72, "SetPenWidth 2.000"},
    };
    for (auto& c : cases) {
        TCalls got =
            Only(RenderContent(std::string(c.content) + " 0 0 m 1 0 l S", c.resolution), {"SetPenWidth"});
        // Each case must produce exactly one SetPenWidth call, the one sent for its S.
        EXPECT_EQ(got, TCalls{c.width}) << c.content;
    }
}

// Dash lengths are sent in pen widths and an odd-length array is written out twice. For 2 w [4 2]
// 1 d the values become [4/2 2/2] = [2 1] and the phase becomes 1/2 = 0.5.
TEST(Interpreter, DashArrays) {
    struct Case {
        const char* content;
        const char* dashes;
    } cases[] = {
        {"[3] 0 d", "SetPenDashes [3.000 3.000] 0.000"},
        {"[1 2 3] 0 d", "SetPenDashes [1.000 2.000 3.000 1.000 2.000 3.000] 0.000"},
        {"2 w [4 2] 1 d", "SetPenDashes [2.000 1.000] 0.500"}, // in pen widths
        {"[] 0 d", "SetPenDashes [] 0.000"},
        {"-2 w [4] 2 d", "SetPenDashes [2.000 2.000] 1.000"}, // a negative width counts as its magnitude
        {"[4 2] 0 d [] 0 d", "SetPenDashes [] 0.000"},
        // The array was emptied by later operators: d must not read below the stack.
        {"[1 2 3] m m 0 d", "SetPenDashes [] 0.000"},
        {"[1 2 3] m 0 d", "SetPenDashes [1.000 1.000] 0.000"},
    };
    for (auto& c : cases) {
        // The filter keeps only SetPenDashes, so each case must yield exactly one dash call for
        // its stroke.
        TCalls got = Only(RenderContent(std::string(c.content) + " 0 0 m 5 0 l S"), {"SetPenDashes"});
        EXPECT_EQ(got, TCalls{c.dashes}) << c.content;
    }
}

// Cap and join values are rounded half to even, so 1.5 and 2.5 both give 2. The miter limit is
// passed on as it stands.
TEST(Interpreter, CapsJoinsMiter) {
    TCalls got =
        Only(RenderContent("1.5 J 2.5 j 4 M 0 0 m 5 0 l S"), {"SetPenCap", "SetPenJoin", "SetPenMiterLimit"});
    EXPECT_EQ(got, (TCalls{"SetPenCap 2", "SetPenJoin 2", "SetPenMiterLimit 4.000"})); // ties to even
}

// The page opens with SaveClip 1. The q sends SaveClip 2 and the first Q sends RestoreClip 2,
// bringing back the width of 2 from before the q. The second Q finds nothing saved and sends
// nothing. The width is sent at S, after the restore.
TEST(Interpreter, GraphicsStateStack) {
    // Q with an empty stack changes nothing; the stack restores width and clip.
    EXPECT_EQ(
        Only(RenderContent("Q 2 w q 5 w Q Q 0 0 m 1 0 l S"), {"SetPenWidth", "SaveClip", "RestoreClip"}),
        (TCalls{"SaveClip 1", "SaveClip 2", "RestoreClip 2", "SetPenWidth 2.000", "RestoreClip 1"}));
    // q q Q leaves one saved state, discarded at the end; the page clip is restored.
    std::string error;
    // The two q send SaveClip 2 and 3 and the Q sends RestoreClip 3. The state left saved is
    // dropped at the end without a RestoreClip 2, and RestoreClip 1 resets the page clip.
    TCalls calls = RenderContent("q q Q", 72, "", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Only(calls, {"SaveClip", "RestoreClip"}),
              (TCalls{"SaveClip 1", "SaveClip 2", "SaveClip 3", "RestoreClip 3", "RestoreClip 1"}));
    // Q brings the CTM back.
    EXPECT_EQ(PathCalls(RenderContent("q 1 0 0 1 10 10 cm Q 0 0 m")),
              (TCalls{"NewPath", "MoveTo 0.000 792.000"}));
}

// The null element of the array is passed over: the path begun by the first stream is finished by
// the third.
TEST(Interpreter, ContentsArrayRunsAsOneStream) {
    TPageFixture f;
    TRecordingRenderer r;
    r.PageDictionary = f.LetterPage("");
    r.PageDictionary->SetValue("Contents", f.Pool.NewArrayOf({f.Pool.NewStream("0 0 m"), f.Pool.NewNull(),
                                                              f.Pool.NewStream("10 10 l S")}));
    // Render clears Calls each time, so every check below sees only the run that came just before
    // it.
    r.Render();
    EXPECT_EQ(PathCalls(r.Calls),
              (TCalls{"NewPath", "MoveTo 0.000 792.000", "LineTo 10.000 782.000", "StrokePath"}));
    // Streams are joined with a space: "1" and "0 0 m" do not become "10 0 m".
    r.PageDictionary->SetValue("Contents",
                               f.Pool.NewArrayOf({f.Pool.NewStream("1"), f.Pool.NewStream("5 m")}));
    // Joined with a space the text reads "1 5 m", which gives device (1, 792 - 5) = (1, 787).
    r.Render();
    EXPECT_EQ(PathCalls(r.Calls), (TCalls{"NewPath", "MoveTo 1.000 787.000"}));
    // Anything else gives empty content.
    r.PageDictionary->SetValue("Contents", f.Pool.NewString("0 0 m"));
    // A string object as Contents gives empty content.
    r.Render();
    EXPECT_EQ(PathCalls(r.Calls), TCalls{});
}

// The 1000-byte bound counts decoded bytes over all the content streams of the page together. Two
// 300-byte parts fit, while one 600-byte stream listed twice counts 1200 and fails. An unfiltered
// stream is counted too.
TEST(Interpreter, ContentStreamsShareOneBound) {
    TLimitsGuard guard;
    PDFLimits().MaxDecodedStreamBytes = 1000;
    TPageFixture f;
    // The drawing is padded with spaces to exactly size bytes, so its decoded length is size
    // whatever the compressed data takes.
    auto flate = [&f](std::size_t size) {
        std::string text = "0 0 m 10 10 l S";
        text.resize(size, ' ');
        auto* dict = PDFCast<TPDFDictionary>(f.Pool.ParseObject("<< /Filter /FlateDecode >>"));
        return f.Pool.NewStreamOf(dict, DeflateBytes(text));
    };
    // The same stream object is used on its own and then twice in one array, which shows that the
    // bound adds it once per listing.
    TPDFStream* part = flate(600);
    struct Case {
        const char* what;
        TPDFObject* contents;
        std::size_t strokes; // 0: the bound was reached
    } cases[] = {
        {"one stream within the bound", part, 1},
        {"an array within the bound", f.Pool.NewArrayOf({flate(300), flate(300)}), 2},
        {"one stream past the bound", flate(5000), 0},
        {"one stream listed twice", f.Pool.NewArrayOf({part, part}), 0},
        {"a stream without filters past the bound", f.Pool.NewStream(std::string(1500, ' ')), 0},
    };
    // Each case gets a new renderer but shares the fixture's pool, which owns every stream built
    // above.
    for (const auto& c : cases) {
        TRecordingRenderer r;
        r.PageDictionary = f.LetterPage("");
        r.PageDictionary->SetValue("Contents", c.contents);
        r.Render();
        EXPECT_EQ(Only(r.Calls, {"StrokePath"}).size(), c.strokes) << c.what;
        // Content cut at the bound is not drawn as if it were the page: the render says why.
        if (c.strokes)
            EXPECT_EQ(r.ErrorText, "") << c.what;
        else
            EXPECT_EQ(r.ErrorText.rfind("Rendering exception: Page content exceeds 1000 bytes", 0), 0u)
                << c.what << ": " << r.ErrorText;
    }
}

// PageBoxIndex picks the box that sets the output area. Index 1 gives the media box, since the
// crop box is ignored in that case. Index 2 gives the crop box. A reversed CropBox [300 200 100
// 100] is read as [100 100 300 200], which is 200 x 100, and user (0, 0) lands at (0 - 100, 200 -
// 0) = (-100, 200).
TEST(Interpreter, PageArea) {
    struct Case {
        const char* page;
        int box;
        int width, height;
        const char* moveTo; // where user (0, 0) lands
    } cases[] = {
        {"/MediaBox [0 0 200 100]", 2, 200, 100, "MoveTo 0.000 100.000"},
        {"/MediaBox [0 0 200 100] /Rotate 90", 2, 100, 200, "MoveTo 0.000 0.000"},
        {"/MediaBox [0 0 200 100] /Rotate 180", 2, 200, 100, "MoveTo 200.000 0.000"},
        {"/MediaBox [0 0 200 100] /Rotate 270", 2, 100, 200, "MoveTo 100.000 200.000"},
        {"/MediaBox [0 0 200 100] /Rotate -90", 2, 100, 200, "MoveTo 100.000 200.000"},
        {"/MediaBox [0 0 200 100] /Rotate 450", 2, 100, 200, "MoveTo 0.000 0.000"},
        {"/MediaBox [0 0 200 100] /Rotate 45", 2, 200, 100, "MoveTo 0.000 100.000"},
        {"/MediaBox [0 0 200 100] /Rotate /R90", 2, 200, 100, "MoveTo 0.000 100.000"},
        // The crop box is cut to the media box.
        {"/MediaBox [0 0 612 792] /CropBox [-100 -100 1000 1000]", 2, 612, 792, "MoveTo 0.000 792.000"},
        {"/MediaBox [0 0 612 792] /CropBox [300 200 100 100]", 2, 200, 100, "MoveTo -100.000 200.000"},
        {"/MediaBox [0 0 612 792] /CropBox [100 100 300 200]", 1, 612, 792, "MoveTo 0.000 792.000"},
        // Missing boxes: BleedBox falls back to CropBox, then MediaBox, then Letter.
        {"/MediaBox [0 0 612 792] /CropBox [0 0 300 200]", 3, 300, 200, "MoveTo 0.000 200.000"},
        {"/MediaBox [0 0 300 200]", 5, 300, 200, "MoveTo 0.000 200.000"},
        {"/MediaBox [0 0 300]", 2, 612, 792, "MoveTo 0.000 792.000"},
        {"", 2, 612, 792, "MoveTo 0.000 792.000"},
        // Zero width becomes one point; 100.2 points give 101 pixels.
        {"/MediaBox [0 0 0 100]", 2, 1, 100, "MoveTo 0.000 100.000"},
        {"/MediaBox [0 0 100.2 50]", 2, 101, 50, "MoveTo 0.000 50.000"},
        // Boxes that do not overlap render one point.
        {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", 2, 1, 1, "MoveTo -200.000 201.000"},
    };
    // The content is a single 0 0 m, so exactly one MoveTo shows where user (0, 0) lands for each
    // box and rotation.
    for (auto& c : cases) {
        TPageFixture f;
        TRecordingRenderer r;
        r.PageDictionary = f.Page(std::string("<< /Type /Page ") + c.page + " >>", "0 0 m");
        r.PageBoxIndex = c.box;
        r.Render();
        EXPECT_EQ(r.ErrorText, "") << c.page;
        EXPECT_EQ(r.OutputWidth, c.width) << c.page;
        EXPECT_EQ(r.OutputHeight, c.height) << c.page;
        EXPECT_EQ(r.Bitmap().Width(), c.width) << c.page;
        EXPECT_EQ(Only(r.Calls, {"MoveTo"}), TCalls{c.moveTo}) << c.page;
    }
}

// The page inherits MediaBox and Rotate 90 from its parent, giving 200 x 300. The Parent links
// form a loop, so the lookup for an absent key must end and return null.
TEST(Interpreter, InheritedAttributesAndParentCycle) {
    TPageFixture f;
    auto* parent =
        PDFCast<TPDFDictionary>(f.Pool.ParseObject("<< /Type /Pages /MediaBox [0 0 300 200] /Rotate 90 >>"));
    auto* page = f.Page("<< /Type /Page >>", "0 0 m");
    page->SetValue("Parent", parent);
    parent->SetValue("Parent", page); // a cycle must end the lookup
    TRecordingRenderer r;
    r.PageDictionary = page;
    r.Render();
    EXPECT_EQ(r.OutputWidth, 200);
    EXPECT_EQ(r.OutputHeight, 300);
    EXPECT_EQ(r.InheritedEntry(page, "Missing"), nullptr);
}

// The output is the page size x resolution / 72, rounded up. At 96 dpi that is 816 x 1056. A
// resolution of 0 or below is stored as 1, so 612 / 72 = 8.5 becomes 9 and 792 / 72 = 11 stays 11.
TEST(Interpreter, OutputSizeAtResolution) {
    TPageFixture f;
    TRecordingRenderer r;
    r.PageDictionary = f.LetterPage("");
    // One renderer is reused for all three resolutions. Each Render recomputes the size from the
    // current Resolution.
    for (double dpi : {96.0, 0.0, -5.0}) {
        r.Resolution = dpi;
        r.Render();
        if (dpi == 96) {
            EXPECT_EQ(r.OutputWidth, 816);
            EXPECT_EQ(r.OutputHeight, 1056);
        } else {
            EXPECT_EQ(r.Resolution, 1); // 0 (and nonsense) counts as 1
            EXPECT_EQ(r.OutputWidth, 9);
            EXPECT_EQ(r.OutputHeight, 11);
        }
    }
}

// At 72 dpi this box asks for 10^7 x 10^7 pixels. The render ends with a message and the recording
// canvas records no call.
TEST(Interpreter, TooLargeOutputEndsWithMessage) {
    TPageFixture f;
    TRecordingRenderer r;
    r.PageDictionary = f.Page("<< /MediaBox [0 0 10000000 10000000] >>", "");
    r.Resolution = 72;
    r.Render();
    EXPECT_NE(r.ErrorText.find("Rendering exception: "), std::string::npos);
    EXPECT_TRUE(r.Calls.empty());
}

// The position in the message is the one-based byte offset of the failing token. After 1233 spaces
// the q is the 1234th byte.
TEST(Interpreter, ErrorTextWithTokenPosition) {
    TLimitsGuard guard;
    PDFLimits().MaxSaveDepth = 0;
    TPageFixture f;
    THookedRenderer r;
    r.PageDictionary = f.LetterPage(std::string(1233, ' ') + "q 0 0 m 10 0 l S");
    r.Render();
    // A save depth of 0 refuses the first q. That happens before any path is built.
    EXPECT_EQ(r.ErrorText, "Rendering exception: Graphics state nesting exceeds 0\r\nToken position 1234");
    // What came before stays; the second annotation pass is skipped.
    EXPECT_EQ(r.Passes, std::vector<int>{1});
    EXPECT_TRUE(PathCalls(r.Calls).empty());
}

// With a depth of 2 the third q, at byte 5, fails. With a stack of 5 entries the sixth operand
// fails: the 6 at byte 11, or at byte 12 inside the array.
TEST(Interpreter, BoundsEndTheContentStream) {
    TLimitsGuard guard;
    struct Case {
        const char* content;
        const char* message;
    } cases[] = {
        {"q q q Q 0 0 m", "Rendering exception: Graphics state nesting exceeds 2\r\nToken position 5"},
        {"1 2 3 4 5 6 0 0 m",
         "Rendering exception: Operand stack limit of 5 entries exceeded\r\nToken position 11"},
        {"[1 2 3 4 5 6] TJ",
         "Rendering exception: Operand stack limit of 5 entries exceeded\r\nToken position 12"},
    };
    PDFLimits().MaxSaveDepth = 2;
    PDFLimits().MaxOperandStack = 5;
    for (auto& c : cases) {
        std::string error;
        TCalls calls = RenderContent(c.content, 72, "", &error);
        EXPECT_EQ(error, c.message) << c.content;
        EXPECT_TRUE(PathCalls(calls).empty()) << c.content;
    }
}

// Each q copies the 5000-byte font name into the saved states. The first copy fits under 8000
// bytes and the second would take 10000, so the last q, at byte content.size(), fails.
TEST(Interpreter, LongFontNamesAndDashesStayBounded) {
    TLimitsGuard guard;
    PDFLimits().MaxSavedStateBytes = 8000;
    PDFLimits().MaxDashElements = 3;
    // Every q copies the state: a 5000-byte font name fits once, not twice.
    const std::string content = "/" + std::string(5000, 'A') + " 1 Tf q q";
    std::string error;
    RenderContent(content, 72, "", &error);
    EXPECT_EQ(error, "Rendering exception: Saved graphics states exceed 8000 bytes\r\nToken position " +
                         std::to_string(content.size()));
    // A dash array keeps its first entries, an even count.
    EXPECT_EQ(Only(RenderContent("[1 2 3 4 5] 0 d 0 0 m 5 0 l S"), {"SetPenDashes"}),
              TCalls{"SetPenDashes [1.000 2.000] 0.000"});
}

// 400 nines overflow a double and products of 300-nine numbers overflow. Each content must still
// reach the canvas with some path, and no formatted number may read nan or inf.
TEST(Interpreter, HugeNumbersNeverReachTheCanvas) {
    const std::string huge(400, '9'), big(300, '9');
    const std::string contents[] = {
        huge + " 0 0 " + huge + " 0 0 cm 0 0 m " + huge + " " + huge + " l S",
        big + " 0 0 " + big + " 0 0 cm " + big + " 0 0 " + big + " 0 0 cm 0 0 m 1 1 l " + big + " " + big +
            " l S",
        big + " 0 0 " + big + " 0 0 cm 1 1 m " + big + " " + big + " " + big + " -" + big + " 0 0 c " + big +
            " 0 re B",
        big + " w " + big + " J " + big + " j " + big + " M [" + big + " 1] " + big + " d 0 0 m 0 0 l S",
        "0.000001 w [" + big + " 1] 0 d 0 0 m 1 0 l S",
        "1 0 0 1 " + big + " " + big + " cm 0 0 m 0 0 l S",
        "BT " + big + " " + big + " Td " + big + " " + big + " TD T* ET 0 0 m f",
    };
    for (const auto& content : contents) {
        TCalls calls = RenderContent(content);
        EXPECT_FALSE(PathCalls(calls).empty());
        for (const auto& call : calls) {
            EXPECT_EQ(call.find("nan"), std::string::npos) << call;
            EXPECT_EQ(call.find("inf"), std::string::npos) << call;
        }
    }
}

// Colours are written as 0x00BBGGRR, so 0.5 g gives 0x80 in each channel. RG sets only the stroke
// colour, so the fill stays black.
TEST(Interpreter, ColourOperators) {
    struct Case {
        const char* content;
        TCalls colours;
    } cases[] = {
        {"0.5 g", {"SetFillColor 808080"}},
        {"1 0 0 rg", {"SetFillColor 0000FF"}},
        {"0 0 0 1 k", {"SetFillColor 201F23"}},
        {"/DeviceRGB cs 0 1 0 sc", {"SetFillColor 00FF00"}},
        {"1 0 0 RG", {"SetFillColor 000000"}},
        // After d1 the colour operators of this stream are ignored.
        {"d1 1 0 0 rg", {"SetFillColor 000000"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(Only(RenderContent(std::string(c.content) + " 0 0 m 1 0 l f"), {"SetFillColor"}), c.colours)
            << c.content;
    // The stroke colour uses the same byte order: blue in 0 0 1 RG becomes FF0000.
    EXPECT_EQ(Only(RenderContent("0 0 1 RG 0 0 m 1 0 l S"), {"SetStrokeColor"}),
              TCalls{"SetStrokeColor FF0000"});
}

// G1 sets every attribute. Its dash [[2 1] 1] is divided by the LW of 4, giving [0.5 0.25] with
// phase 0.25. G2 has a wrong Type, G3 has wrong value types, G4 is an array, and /Missing or a
// bare gs name no entry; all of them leave every attribute at its default.
TEST(Interpreter, ExtGState) {
    const std::string resources =
        "/Resources << /ExtGState << /G1 << /Type /ExtGState /LW 4 /LC 1 /LJ 2 /ML 3 /D [[2 1] 1] /CA 0.5 "
        "/ca 0.25 /BM /Multiply /Font [12 0 R 9] >> /G2 << /Type /Foo /LW 9 >> /G3 << /LW (x) /BM /Hue /CA "
        "/No >> "
        "/G4 [/LW 7] >> >>";
    const TCalls names = {"SetPenWidth",  "SetPenCap",      "SetPenJoin",   "SetPenMiterLimit",
                          "SetPenDashes", "SetStrokeAlpha", "SetFillAlpha", "SetBlendMode"};
    // The calls are regrouped in the order of names, so the comparison does not depend on the
    // order in which the renderer sends the attributes.
    auto run = [&](const std::string& content) {
        TCalls calls = RenderContent(content + " 0 0 m 1 0 l B", 72, resources);
        TCalls out;
        for (auto& n : names) {
            TCalls one = Only(calls, {n});
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    };
    const TCalls defaults = {"SetPenWidth 1.000",       "SetPenCap 0",           "SetPenJoin 0",
                             "SetPenMiterLimit 10.000", "SetPenDashes [] 0.000", "SetStrokeAlpha 1.000",
                             "SetFillAlpha 1.000",      "SetBlendMode 0"};
    EXPECT_EQ(run("/G1 gs"), (TCalls{"SetPenWidth 4.000", "SetPenCap 1", "SetPenJoin 2",
                                     "SetPenMiterLimit 3.000", "SetPenDashes [0.500 0.250] 0.250",
                                     "SetStrokeAlpha 0.500", "SetFillAlpha 0.250", "SetBlendMode 1"}));
    for (const char* other : {"/G2 gs", "/G3 gs", "/G4 gs", "/Missing gs", "gs"})
        EXPECT_EQ(run(other), defaults) << other;

    // G1's Font entry [12 0 R 9] replaces the earlier /F1 5 Tf. The name becomes the reference
    // text "12 0 R" and the size becomes 9.
    TPageFixture f;
    THookedRenderer r;
    r.PageDictionary = f.LetterPage("/F1 5 Tf /G1 gs (x) Tj", resources);
    r.Render();
    ASSERT_EQ(r.Shown.size(), 1u);
    EXPECT_EQ(r.Shown[0].FontName, "12 0 R");
    EXPECT_EQ(r.Shown[0].FontSize, 9);
}

// Td moves in text space through Tm. 5 6 Td under the scale 2 gives E = 10 + 10 = 20 and F = 20 +
// 12 = 32. 1 2 TD also sets Leading to -2 and gives (22, 36). T* then adds 2 x 2 to F, giving 40.
// The ' operator after 12 TL takes 24 off F, giving 16.
TEST(Interpreter, TextStateOperators) {
    TPageFixture f;
    THookedRenderer r;
    r.PageDictionary = f.LetterPage("BT 2 0 0 2 10 20 Tm 5 6 Td (a) Tj 1 2 TD (b) Tj T* [(c) -20 (d)] TJ 12 "
                                    "TL 3 Tc 4 Tw 50 Tz 2 Ts 6.5 Tr "
                                    "/F1 9 Tf (e) ' 7 8 (f) \" ET BT (g) Tj [] TJ");
    r.Render();
    ASSERT_EQ(r.Shown.size(), 6u);
    auto tm = [&](int i) {
        const TPDFMatrix& m = r.Shown[static_cast<std::size_t>(i)].TextMatrix;
        return std::vector<double>{m.A, m.B, m.C, m.D, m.E, m.F};
    };
    EXPECT_EQ(tm(0), (std::vector<double>{2, 0, 0, 2, 20, 32}));
    EXPECT_EQ(tm(1), (std::vector<double>{2, 0, 0, 2, 22, 36}));
    EXPECT_EQ(r.Shown[1].Leading, -2);
    EXPECT_EQ(tm(2), (std::vector<double>{2, 0, 0, 2, 22, 40})); // T* moves by (0, -Leading)
    EXPECT_EQ(r.ShownElements[2], (std::vector<std::string>{"(c)", "-20", "(d)"}));
    const TPDFGraphicsState& e = r.Shown[3];
    EXPECT_EQ(e.Leading, 12);
    EXPECT_EQ(e.CharSpacing, 3);
    EXPECT_EQ(e.WordSpacing, 4);
    EXPECT_EQ(e.HorizontalScaling, 50);
    EXPECT_EQ(e.Rise, 2);
    EXPECT_EQ(e.TextRenderMode, 6);
    EXPECT_EQ(e.FontName, "/F1");
    EXPECT_EQ(e.FontSize, 9);
    EXPECT_EQ(tm(3), (std::vector<double>{2, 0, 0, 2, 22, 16}));
    EXPECT_EQ(r.ShownElements[3], std::vector<std::string>{"(e)"});
    // " sets word spacing from the first operand and character spacing from the second.
    EXPECT_EQ(r.Shown[4].WordSpacing, 7);
    EXPECT_EQ(r.Shown[4].CharSpacing, 8);
    // The " operator moves one more line down, from 16 to 16 - 24 = -8.
    EXPECT_EQ(tm(4), (std::vector<double>{2, 0, 0, 2, 22, -8}));
    EXPECT_EQ(tm(5), (std::vector<double>{1, 0, 0, 1, 0, 0})); // BT; an empty TJ shows nothing
}

// Each operator here must pop all of its operands. Otherwise m would read a leftover operand as a
// coordinate.
TEST(Interpreter, LaterOperatorsConsumeTheirOperands) {
    // Each of these must leave the stack as it found it, so "1 0 m" still moves to (1, 0).
    const char* contents[] = {
        "/Sh sh",    "/X Do",   "/Tag BMC EMC",   "/Tag /P BDC EMC", "/Tag << /MCID 0 >> BDC EMC",
        "/F1 12 Tf", "(a) Tj",  "[(a) 1 (b)] TJ", "(a) '",           "1 2 (a) \"",
        "/R ri",     "/Cs1 CS", "BT ET"};
    for (const char* c : contents)
        EXPECT_EQ(Only(RenderContent(std::string("1 0 ") + c + " m"), {"MoveTo"}),
                  TCalls{"MoveTo 1.000 792.000"})
            << c;
}

// BX, EX, zz, d0 and ] are pushed as operands. In "1 0 d0 m" the m reads 0 and d0, and d0 counts
// as 0, so the point is (0, 0).
TEST(Interpreter, OtherTokensArePushed) {
    // d0 and the compatibility operators are operands: content inside BX ... EX runs.
    EXPECT_EQ(Only(RenderContent("BX 1 0 m /Foo zz EX"), {"MoveTo"}), TCalls{"MoveTo 1.000 792.000"});
    EXPECT_EQ(Only(RenderContent("1 0 d0 m"), {"MoveTo"}), TCalls{"MoveTo 0.000 792.000"});
    EXPECT_EQ(Only(RenderContent("1 ] m"), {"MoveTo"}), TCalls{"MoveTo 1.000 792.000"});
}

// Bytes between ID and the EI that ends the data draw nothing, even bytes that spell S or Q. Only
// the path after it reaches the canvas.
TEST(Interpreter, InlineImageDataIsSkipped) {
    const std::string contents[] = {
        "BI /W 4 /H 1 /BPC 8 /CS /G ID x S Q y\nEI 0 0 m 10 0 l S",
        "BI /W 4 /H 1 ID \x01\xFF"
        "EI \x80\x81\x82\x83\x84\x85\x86\x87\x88\x89 S EI 0 0 m 10 0 l S",
        std::string("BI ID EI") + " 0 0 m 10 0 l S",
    };
    for (const auto& content : contents)
        EXPECT_EQ(PathCalls(RenderContent(content)),
                  (TCalls{"NewPath", "MoveTo 0.000 792.000", "LineTo 10.000 792.000", "StrokePath"}))
            << content;
    EXPECT_TRUE(PathCalls(RenderContent("BI /W 1 ID 0 0 m 10 0 l S")).empty()); // no EI: the rest is data
}

// The content leaves a q and a pending clip open. No RestoreClip 2 is ever sent: RestoreClip 1
// resets the page clip before pass 0 runs.
TEST(Interpreter, ClipOpenAfterContentIsResetBeforeAnnotations) {
    TPageFixture f;
    THookedRenderer r;
    r.PageDictionary = f.LetterPage("q 0 0 10 10 re W n");
    r.Render();
    EXPECT_EQ(r.Passes, (std::vector<int>{1, 0}));
    EXPECT_EQ(Only(r.Calls, {"SaveClip", "RestoreClip", "Annotations", "SetClipPending"}),
              (TCalls{"Annotations 1", "SaveClip 1", "SaveClip 2", "SetClipPending 1", "RestoreClip 1",
                      "Annotations 0"}));
}

// The content is skipped but both annotation passes still run, in the usual order.
TEST(Interpreter, FormFieldsOnlySkipsContent) {
    TPageFixture f;
    THookedRenderer r;
    r.PageDictionary = f.LetterPage("0 0 m 10 0 l S");
    r.Settings.FormFieldsOnly = 1;
    r.Render();
    EXPECT_TRUE(PathCalls(r.Calls).empty());
    EXPECT_EQ(r.Passes, (std::vector<int>{1, 0}));
}

// The values must rise strictly, since they are sorted with no two adjacent values equal. The last
// value must lie between 90 and 100.
TEST(Interpreter, ProgressGrowsToHundred) {
    TPageFixture f;
    TRecordingRenderer r;
    r.PageDictionary = f.LetterPage("0 0 m 10 0 l 20 0 l 30 0 l S");
    std::vector<int> seen;
    r.OnProgress = [&](int p) { seen.push_back(p); };
    r.Render();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_LE(seen.back(), 100);
    EXPECT_GE(seen.back(), 90);
}

// Without a drawing target the size is the box in points, rounded up, with no rotation or
// resolution applied: 612.4 becomes 613 and 791.6 becomes 792. The CTM stays the identity.
TEST(Interpreter, ModesWithoutDrawingTarget) {
    for (std::uint8_t mode : {3, 5}) {
        TPageFixture f;
        TRecordingRenderer r;
        r.PageDictionary = f.Page("<< /MediaBox [0 0 612.4 791.6] /Rotate 90 >>", "0 0 m 10 0 l S");
        r.CanvasMode = static_cast<TPDFCanvasMode>(mode);
        r.Resolution = 150;
        r.Render();
        EXPECT_EQ(r.ErrorText, "");
        EXPECT_EQ(r.OutputWidth, 613);
        EXPECT_EQ(r.OutputHeight, 793);
        EXPECT_EQ(r.CTM, TPDFMatrix::Identity());
        EXPECT_TRUE(r.Calls.empty()); // an inert canvas, not the factory's
        if (mode == 5) {
            EXPECT_EQ(r.Resolution, 72);
        }
    }
}

// In mode 5 the cm maps (0, 0) to (5, 5) and (10, 0) to (25, 5). Neither the crop offset, the
// rotation nor a y flip is applied.
TEST(Interpreter, TextFunnelModeRunsOnTheCallersCanvas) {
    // Mode 5 draws on the canvas the caller hands in (the text funnel), in page space whatever
    // the box, rotation and resolution; the other modes without a target ignore it.
    for (std::uint8_t mode : {5, 3}) {
        TPageFixture f;
        TRecordingRenderer r;
        TPDFRecordingCanvas target(3);
        r.TextCanvas = &target;
        r.PageDictionary = f.Page("<< /MediaBox [0 0 612 792] /CropBox [100 100 300 300] /Rotate 90 >>",
                                  "2 0 0 2 5 5 cm 0 0 m 10 0 l S");
        r.CanvasMode = static_cast<TPDFCanvasMode>(mode);
        r.Resolution = 150;
        r.Render();
        EXPECT_EQ(r.ErrorText, "");
        EXPECT_TRUE(r.Calls.empty()); // never the factory's canvas
        if (mode == 5) {
            EXPECT_EQ(PathCalls(target.Calls), (TCalls{"NewPath", "MoveTo 5.000 5.000", "LineTo 25.000 5.000",
                                                       "StrokePath"}));
        } else {
            EXPECT_TRUE(target.Calls.empty());
        }
    }
}

// From a 100.2 x 50.2 point page, mode 0 rounds up to 101 x 51, and modes 1 and 2 give 100 x 50.
TEST(Interpreter, MetafileModesRoundTheSize) {
    for (std::uint8_t mode : {0, 1, 2}) {
        TPageFixture f;
        TRecordingRenderer r;
        r.PageDictionary = f.Page("<< /MediaBox [0 0 100.2 50.2] >>", "");
        r.CanvasMode = static_cast<TPDFCanvasMode>(mode);
        r.Render();
        EXPECT_EQ(r.OutputWidth, mode == 0 ? 101 : 100) << int(mode);
        EXPECT_EQ(r.OutputHeight, mode == 0 ? 51 : 50) << int(mode);
    }
}

// Here s is device pixels per point. With scaling 0 the page keeps its physical size and the
// printer offsets are taken off: user (0, 0) goes to y = 792 x s - 20 = 1630. Fitting uses k =
// min(1000 / (612 x s), 1300 / (792 x s)), which is about 0.784, so the width limits.
TEST(Interpreter, PrinterBaseTransformation) {
    struct Case {
        int scaling;
        bool autoRotate;
        TPDFPoint top;    // device image of user (0, 792)
        TPDFPoint origin; // of user (0, 0)
    };
    const double s = 150.0 / 72;
    const double k = std::min(1000 * 72 / 150.0 / 612, 1300 * 72 / 150.0 / 792);
    const Case cases[] = {
        {0, false, {-10, -20}, {-10, 792 * s - 20}}, // physical size, offsets taken off
        {1, false, {0, 0}, {0, 792 * k * s}},        // fit
        {2, false, {0, 0}, {0, 792 * k * s}},        // shrink only: the page is larger than the paper
    };
    for (const auto& c : cases) {
        TPageFixture f;
        TRecordingRenderer r;
        r.PageDictionary = f.LetterPage("0 792 m 0 0 l");
        r.CanvasMode = TPDFCanvasMode::Printer;
        r.Resolution = 150;
        r.PrinterPage.PrintableWidth = 1000;
        r.PrinterPage.PrintableHeight = 1300;
        r.PrinterPage.PhysicalWidth = 1100;
        r.PrinterPage.PhysicalHeight = 1400;
        r.PrinterPage.OffsetX = 10;
        r.PrinterPage.OffsetY = 20;
        r.PrinterPage.Scaling = c.scaling;
        r.PrinterPage.AutoRotateCenter = c.autoRotate;
        r.Render();
        EXPECT_EQ(r.ErrorText, "");
        EXPECT_EQ(r.OutputWidth, 1000);
        EXPECT_EQ(r.Settings.HighQuality, 1);
        // Resetting to BaseCTM makes DevicePoint use only the page's base transformation and not
        // what the content left behind.
        r.CTM = r.BaseCTM;
        const TPDFPoint top = r.DevicePoint(0, 792), origin = r.DevicePoint(0, 0);
        EXPECT_NEAR(top.X, c.top.X, 1e-9) << c.scaling;
        EXPECT_NEAR(top.Y, c.top.Y, 1e-9) << c.scaling;
        EXPECT_NEAR(origin.X, c.origin.X, 1e-9) << c.scaling;
        EXPECT_NEAR(origin.Y, c.origin.Y, 1e-9) << c.scaling;
    }
}

namespace {

// Do re-enters RunContent with one form stream, as forms will.
class TFormRenderer : public TRecordingRenderer {
public:
    TPDFStream* Form = nullptr;
    int Entered = 0;
    int Deepest = 0;

protected:
    // The XObject name is ignored and the same form is run each time. The saved CTM is put back
    // afterwards, so a nested cm does not move the caller's later drawing.
    void DrawXObject(TRun& run, std::string_view) override {
        ++Entered;
        // Nesting is read while entering the form, so Deepest records the depth the form would run
        // at.
        Deepest = std::max(Deepest, Context().Nesting);
        const TPDFMatrix saved = CTM;
        RunContent(run.Canvas, Form);
        CTM = saved;
    }
};

} // namespace

// The page and five forms each run 0 0 m, or 5 5 m on the page, before their next Do. The sixth
// form is refused, which gives five MoveTo calls. The page's own 5 5 m, after its Do, is never
// reached.
TEST(Interpreter, NestingIsBoundedForTheWholeRender) {
    TLimitsGuard guard;
    PDFLimits().MaxRenderNesting = 5;
    TPageFixture f;
    TFormRenderer r;
    r.Form = f.Pool.NewStream("0 0 m /X Do 1 1 l S"); // a form that draws itself
    r.PageDictionary = f.LetterPage("/X Do 5 5 m");
    r.Render();
    EXPECT_EQ(r.Deepest, 6); // the page and five forms; the sixth form is refused
    EXPECT_EQ(r.Entered, 6);
    EXPECT_EQ(r.ErrorText.rfind(
                  "Rendering exception: Nesting of forms, glyphs, patterns and appearances exceeds 5\r\n"
                  "Token position ",
                  0),
              0u)
        << r.ErrorText;
    // Every stream still running stopped: nothing after a Do was drawn.
    EXPECT_EQ(Only(r.Calls, {"LineTo", "StrokePath"}), TCalls{});
    EXPECT_EQ(Only(r.Calls, {"MoveTo"}).size(), 5u);
}

// Each form run costs 200 operators, so the budget runs out inside the fifth form. Entered is 5
// and the counter stops at 1001, the first operator over the budget.
TEST(Interpreter, OperatorBudgetEndsARunawayRender) {
    TLimitsGuard guard;
    PDFLimits().MaxOperatorsPerPage = 1000;
    TPageFixture f;
    TFormRenderer r;
    std::string busy;
    for (int i = 0; i < 100; ++i) busy += "q Q ";
    r.Form = f.Pool.NewStream(busy);
    r.PageDictionary = f.LetterPage("/X Do /X Do /X Do /X Do /X Do /X Do 0 0 m");
    r.Render();
    EXPECT_EQ(r.ErrorText.rfind("Rendering exception: Operator budget of 1000 per page exceeded\r\n", 0), 0u)
        << r.ErrorText;
    EXPECT_EQ(r.Context().Operators, 1001u);
    EXPECT_EQ(r.Entered, 5);
    EXPECT_TRUE(PathCalls(r.Calls).empty());
    // A new render starts with a fresh budget.
    r.Form = f.Pool.NewStream("");
    r.Render();
    EXPECT_EQ(r.ErrorText, "");
}

// The default nesting bound is 32. Entered is 33 because the refusal stops every pending stream,
// so no second Do at any level is tried.
TEST(Interpreter, SelfDoublingFormEndsAtTheNestingBound) {
    TPageFixture f;
    TFormRenderer r;
    r.Form = f.Pool.NewStream("/X Do /X Do"); // 2^32 runs without the sticky stop
    r.PageDictionary = f.LetterPage("/X Do");
    r.Render();
    EXPECT_NE(r.ErrorText.find("exceeds 32"), std::string::npos) << r.ErrorText;
    EXPECT_EQ(r.Entered, 33);
}

// The renderer is handed the caller's image cache. The two Do operators on the same image decode
// it once, giving one entry, and the second Do is a hit.
TEST(Renderer, DecodedImagesGoToTheCacheTheCallerSuppliesAndStayThere) {
    TPageFixture f;
    auto* dict = PDFCast<TPDFDictionary>(f.Pool.ParseObject(
        "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
    ASSERT_NE(dict, nullptr);
    TPDFObject* image = f.Pool.NewStreamOf(dict, "\x80");
    TPDFImageCollection cache;
    TPDFRenderer r(nullptr, &cache);
    // Only object number 5 resolves, to the one-pixel image. Any other reference resolves to null.
    r.Resolver = [image](const TPDFIndRef* ref) -> TPDFObject* { return ref->TargetNumber == 5 ? image : nullptr; };
    r.PageDictionary = f.LetterPage("/Im Do /Im Do", "/Resources << /XObject << /Im 5 0 R >> >>");
    r.RenderPage();
    EXPECT_EQ(r.ErrorText, "");
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(&r.ImageCache(), &cache);
    EXPECT_EQ(cache.Statistics().Hits, 1u);
    // The caller's cache outlives the page: the next page finds the image decoded.
    r.ReleasePageObjects();
    EXPECT_EQ(cache.Count(), 1u);
    r.RenderPage();
    EXPECT_EQ(cache.Statistics().Kept, 1u);
    EXPECT_EQ(cache.Statistics().Hits, 3u);

    // A renderer built without a cache uses one of its own, not the caller's.
    TPDFRenderer own; // keeps a cache of its own
    EXPECT_NE(&own.ImageCache(), &cache);
}
