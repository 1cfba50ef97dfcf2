// TrueType outlines: embedded corpus fonts against fontTools, the contour rules on small
// built fonts, and the bounds that keep hostile glyph data cheap.
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "fonts/VarnelPDFLibraryTrueType.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "support/RunTool.h"

#include "GlyphTestSupport.h"
#include "TrueTypeTestFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using corvane::testing::RunTool;

namespace {

// One outline segment in a form both sides can produce: 'L' holds start and end (four values), 'Q'
// holds start, control point and end (six values). ShapeSegments builds these from the library's
// shape and FontToolsOutlines builds them from the oracle's text, so the two can be compared value
// by value with SameSegment.
struct TSegment {
    char Kind; // 'L' or 'Q'
    std::vector<double> V;
};
using TContours = std::vector<std::vector<TSegment>>;

// Absolute tolerance of 1e-3 font units, so small rounding differences between the oracle and the
// library's scaling still count as equal.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-3; }

// Only straight segments can be dropped as empty; a quadratic whose three points coincide is still
// kept and must match.
bool ZeroLength(const TSegment& s) {
    if (s.Kind != 'L') return false;
    return Near(s.V[0], s.V[2]) && Near(s.V[1], s.V[3]);
}

// A shape as contours of segments, the closing line included and zero-length lines left out.
TContours ShapeSegments(const TPDFGenericShape& shape) {
    TContours out;
    // sx, sy remember where the current contour began, for the closing line; cx, cy are the pen,
    // which each segment starts from.
    double sx = 0, sy = 0, cx = 0, cy = 0;
    // Segments before the first Move have no contour to join and are dropped. A zero-length line
    // is dropped too, so a shape that already returned to its start before Close matches one that
    // relies on Close alone.
    auto add = [&out](TSegment s) {
        if (!out.empty() && !ZeroLength(s)) out.back().push_back(std::move(s));
    };
    for (const ShapeCommand& c : shape.Items()) {
        switch (c.Kind) {
        case ShapeCommand::Move:
            out.emplace_back();
            // A Move starts a new contour and sets both the start point and the pen.
            sx = cx = c.V[0];
            sy = cy = c.V[1];
            break;
        case ShapeCommand::Line:
            add({'L', {cx, cy, c.V[0], c.V[1]}});
            cx = c.V[0];
            cy = c.V[1];
            break;
        case ShapeCommand::QuadCurve:
            add({'Q', {cx, cy, c.V[0], c.V[1], c.V[2], c.V[3]}});
            cx = c.V[2];
            cy = c.V[3];
            break;
        case ShapeCommand::Close:
            // Close adds the line from the pen back to the contour's start. When the producer has
            // already drawn that line, as in ContourRules where a Line to (0,0) comes before
            // Close, this line has zero length and add drops it.
            add({'L', {cx, cy, sx, sy}});
            cx = sx;
            cy = sy;
            break;
        default:
            // Cubic curves or any other command kind cannot come from a TrueType outline, so they
            // fail the test instead of being skipped.
            ADD_FAILURE() << "unexpected command " << int(c.Kind);
        }
    }
    return out;
}

bool SameSegment(const TSegment& a, const TSegment& b) {
    // Kind and value count must agree before any coordinate is looked at, so a line never matches
    // a quadratic even when their shared values agree.
    if (a.Kind != b.Kind || a.V.size() != b.V.size()) return false;
    for (std::size_t i = 0; i < a.V.size(); ++i)
        if (!Near(a.V[i], b.V[i])) return false;
    return true;
}

// The same closed contour, whatever point it starts from.
bool SameContour(const std::vector<TSegment>& a, const std::vector<TSegment>& b) {
    // Different segment counts can never be rotations of each other; two empty contours count as
    // equal.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    // Tries every rotation r of a against b, in the same direction only. Example: a = [s1, s2, s3]
    // and b = [s2, s3, s1] match at r = 1; a contour drawn in the reverse direction does not
    // match.
    for (std::size_t r = 0; r < a.size(); ++r) {
        bool all = true;
        for (std::size_t i = 0; i < a.size() && all; ++i) all = SameSegment(a[(i + r) % a.size()], b[i]);
        if (all) return true;
    }
    return false;
}

// fontTools' outlines of the named glyphs, in order: glyph index and contours.
std::vector<std::pair<int, TContours>> FontToolsOutlines(const std::string& fontData,
                                                         const std::vector<std::string>& names) {
    // The temporary file name carries the process id, so test processes running at the same time
    // each write their own file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("corvane-tt-" + std::to_string(getpid()) + ".ttf"))
                           .string();
    {
        // The stream sits in its own block so it is closed and flushed before python3 opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << fontData;
    }
    std::vector<std::string> argv = {"/usr/bin/python3", CORVANE_SOURCE_DIR "/tests/fonts/truetype_outlines.py",
                                     path};
    // The oracle gets the font path first, then the glyph names; its output lists the glyphs in
    // the order given.
    argv.insert(argv.end(), names.begin(), names.end());
    auto result = RunTool(argv);
    // The temporary file is removed once the tool has run, whatever its result.
    std::filesystem::remove(path);
    std::vector<std::pair<int, TContours>> out;
    std::istringstream in(result.Output);
    std::string word;
    // Reads a token stream: "glyph <index>" starts an entry, "contour" starts a contour in it, and
    // "L" or "Q" followed by four or six numbers adds a segment. Any other token is skipped, as
    // are contours or segments that come before their glyph or contour.
    while (in >> word) {
        if (word == "glyph") {
            out.emplace_back();
            in >> out.back().first;
        } else if (word == "contour" && !out.empty()) {
            out.back().second.emplace_back();
        } else if ((word == "L" || word == "Q") && !out.empty() && !out.back().second.empty()) {
            // Four values for a line (start, end), six for a quadratic (start, control, end).
            TSegment s{word[0], std::vector<double>(word == "L" ? 4 : 6)};
            for (double& v : s.V) in >> v;
            // Zero-length lines are dropped here just as in ShapeSegments, so both sides leave out
            // the same degenerate segments.
            if (!ZeroLength(s)) out.back().second.back().push_back(s);
        }
    }
    return out;
}

// True only when python3 runs and can import fontTools, shown by an exit code of 0.
bool FontToolsAvailable() {
    return RunTool({"/usr/bin/python3", "-c", "import fontTools"}).ExitCode == 0;
}

// Loads a corpus PDF and returns the decoded data of one stream object. Returns an empty string
// when the file cannot be read or the object is not a stream; callers treat empty as a reason to
// skip.
std::string CorpusStream(const std::string& file, std::uint32_t object) {
    std::string bytes = ReadWholeFile(std::string(CORVANE_CORPUS_DIR) + "/" + file);
    if (bytes.empty()) return {};
    TPDFDocument doc;
    doc.LoadDocument(std::move(bytes), TPDFWide());
    auto* stream = PDFCast<TPDFStream>(doc.GetObjectByNumber(object));
    return stream ? DecodeStream(*stream) : std::string();
}

// Parses the font and returns the outline of one glyph. EXPECT rather than ASSERT, so a font that
// fails to load is reported and the shape is still requested from the parser.
TPDFGenericShape ShapeOf(const std::string& font, int glyph) {
    TPDFTrueTypeParser parser;
    EXPECT_TRUE(parser.LoadFromData(font));
    return TrueTypeGlyphShape(parser, glyph);
}

} // namespace

// Checks real embedded fonts against fontTools: each named glyph must resolve to the same glyph
// index and draw the same contours, in the same order, with only each contour's starting point
// free to differ.
TEST(TrueTypeOutlines, CorpusGlyphsMatchFontTools) {
    if (!FontToolsAvailable()) GTEST_SKIP() << "python3-fonttools is not installed";
    struct TCase {
        const char* File;
        std::uint32_t Object;
        std::vector<std::string> Glyphs;
    };
    const TCase cases[] = {
        // Arial Narrow, 2048 units: quadratic glyphs, then composites (base + accent).
        {"pdfjs__issue7454.pdf", 9, {"a", "g", "O", "s", "at", "aacute", "Aring", "Ccedilla", "odieresis"}},
        // DejaVu Serif Italic subset: contours that start with an off-curve point.
        {"gen__cairo_gpl3.pdf", 46, {"period", "zero"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        std::string font = CorpusStream(c.File, c.Object);
        // GTEST_SKIP leaves the whole test, so a missing file also skips every case listed after
        // it.
        if (font.empty()) GTEST_SKIP() << "corpus file missing: " << c.File;
        auto expected = FontToolsOutlines(font, c.Glyphs);
        // There must be exactly one oracle entry per requested name, or expected[i] would no
        // longer line up with c.Glyphs[i].
        ASSERT_EQ(expected.size(), c.Glyphs.size());
        auto producer = CreateTrueTypeProducer(font);
        ASSERT_NE(producer, nullptr);
        // The producer built from TrueType data is assumed to be the TrueType rasterizer, whose
        // name lookup and glyph-key methods are used below.
        auto& tt = static_cast<TPDFTrueTypeRasterizer2&>(*producer);
        for (std::size_t i = 0; i < c.Glyphs.size(); ++i) {
            SCOPED_TRACE(c.Glyphs[i]);
            const auto& [gid, want] = expected[i];
            // The name reaches the same glyph through the font's cmap.
            EXPECT_EQ(tt.GlyphIndexOfKey(c.Glyphs[i]), gid);
            // The shape is fetched by glyph index, so a failure here is about outlines and not
            // about the name lookup checked just above.
            const TPDFGenericShape* shape = tt.GlyphShape("GID:" + std::to_string(gid));
            ASSERT_NE(shape, nullptr);
            TContours got = ShapeSegments(*shape);
            // An empty oracle outline would make the comparison below pass without checking
            // anything.
            ASSERT_FALSE(want.empty());
            // Contours must come in the same order; SameContour only allows each one to start at a
            // different point.
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k)
                EXPECT_TRUE(SameContour(got[k], want[k])) << "contour " << k;
        }
    }
}

TEST(TrueTypeOutlines, ContourRules) {
    struct TCase {
        const char* What;
        TTContour Contour;
        std::vector<ShapeCommand> Expected; // in a 1000-unit font
    };
    using C = ShapeCommand;
    // Worked case for only off-curve points: the start is the midpoint of the last (0,100) and the
    // first (0,0), which is (0,50). Each curve then uses one off-curve point as its control and
    // ends at the midpoint with the next one, for example control (0,0) ending at (50,0).
    const TCase cases[] = {
        {"on-curve points give lines and a closing line",
         {{0, 0}, {100, 0}, {100, 100}},
         {{C::Move, {0, 0}}, {C::Line, {100, 0}}, {C::Line, {100, 100}}, {C::Line, {0, 0}}, {C::Close, {}}}},
        {"two off-curve points imply the on-curve midpoint",
         {{0, 0}, {0, 100, false}, {100, 100, false}, {100, 0}},
         {{C::Move, {0, 0}},
          {C::QuadCurve, {0, 100, 50, 100}},
          {C::QuadCurve, {100, 100, 100, 0}},
          {C::Line, {0, 0}},
          {C::Close, {}}}},
        {"a first point off-curve starts at the contour's last point",
         {{50, 100, false}, {100, 0}, {0, 0}},
         {{C::Move, {0, 0}}, {C::QuadCurve, {50, 100, 100, 0}}, {C::Line, {0, 0}}, {C::Close, {}}}},
        {"a closing off-curve point curves back to the start",
         {{0, 0}, {100, 0}, {50, 100, false}},
         {{C::Move, {0, 0}}, {C::Line, {100, 0}}, {C::QuadCurve, {50, 100, 0, 0}}, {C::Close, {}}}},
        {"only off-curve points start at the midpoint of the last and first",
         {{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}},
         {{C::Move, {0, 50}},
          {C::QuadCurve, {0, 0, 50, 0}},
          {C::QuadCurve, {100, 0, 100, 50}},
          {C::QuadCurve, {100, 100, 50, 100}},
          {C::QuadCurve, {0, 100, 0, 50}},
          {C::Close, {}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh font for each case, with a single glyph whose first contour is always the same
        // three on-curve points.
        TTrueTypeTestFont f;
        // The second contour checks that each contour applies the rules on its own.
        f.Glyphs = {SimpleGlyph({{{500, 500}, {600, 500}, {600, 600}}, c.Contour})};
        TPDFGenericShape shape = ShapeOf(f.Build(), 0);
        // The first contour gives five commands (Move, two Lines, the closing Line, Close), so the
        // contour under test starts at command 5.
        ASSERT_EQ(shape.Count(), 5 + static_cast<int>(c.Expected.size()));
        for (std::size_t i = 0; i < c.Expected.size(); ++i) {
            const ShapeCommand& got = shape.Command(5 + static_cast<int>(i));
            EXPECT_EQ(got.Kind, c.Expected[i].Kind) << i;
            // Four values cover everything checked: a Move or Line uses two, and a QuadCurve uses
            // control point and end point.
            for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(got.V[k], c.Expected[i].V[k]) << i << "," << k;
        }
    }
}

TEST(TrueTypeOutlines, PackedFlagsAndShortVectors) {
    // A triangle written with a repeat flag, byte-sized deltas of both signs and a
    // same-as-previous coordinate: (10,0) (210,0) (110,-100).
    std::string g;
    // Glyph header: one contour, then a bounding box of four zeros.
    PutU16(g, 1);
    for (int i = 0; i < 4; ++i) PutU16(g, 0);
    // The last point index of the contour is 2, so the glyph has three points; the instruction
    // length after it is 0.
    PutU16(g, 2);
    PutU16(g, 0);
    g += std::string("\x3B\x01", 2); // on, x short +, y same; repeated once
    g += '\x07';                     // on, x short -, y short -
    g += std::string("\x0A\xC8\x64", 3); // x: +10, +200, -100
    g += '\x64';                          // y: -100
    TTrueTypeTestFont f;
    f.Glyphs = {g};
    TPDFGenericShape shape = ShapeOf(f.Build(), 0);
    // Five commands: Move, two Lines, the closing Line, then Close.
    ASSERT_EQ(shape.Count(), 5);
    // The x deltas add up along the points: 10, then 10 + 200 = 210, then 210 - 100 = 110. y stays
    // 0 for the first two points and becomes -100 at the third.
    EXPECT_DOUBLE_EQ(shape.Command(0).V[0], 10);
    EXPECT_DOUBLE_EQ(shape.Command(1).V[0], 210);
    EXPECT_DOUBLE_EQ(shape.Command(2).V[0], 110);
    EXPECT_DOUBLE_EQ(shape.Command(2).V[1], -100);
}

TEST(TrueTypeOutlines, CompositeScaleAndOffsets) {
    TTrueTypeTestFont f;
    // Glyph 0 is a 100-unit square. Glyphs 1 to 3 are composites that move, scale or point-match
    // it, or nest a composite inside another composite.
    f.Glyphs = {SimpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}),
                CompositeGlyph({{0, 200, 300, 0.5}}),
                // Point matching: the component's point 0 lands on the glyph's point 2 so far.
                CompositeGlyph({{0, 0, 0}, {0, 2, 0, 0, true}}),
                // A composite of a composite.
                CompositeGlyph({{1, 1000, 0}})};
    const std::string font = f.Build();
    // Glyph 1 is the square scaled by 0.5 and moved by (200, 300): corner (0,0) lands on (200,300)
    // and corner (100,100) on (200 + 50, 300 + 50) = (250,350). Six commands: Move, three Lines,
    // the closing Line, Close.
    TPDFGenericShape half = ShapeOf(font, 1);
    ASSERT_EQ(half.Count(), 6);
    EXPECT_DOUBLE_EQ(half.Command(0).V[0], 200);
    EXPECT_DOUBLE_EQ(half.Command(0).V[1], 300);
    EXPECT_DOUBLE_EQ(half.Command(2).V[0], 250);
    EXPECT_DOUBLE_EQ(half.Command(2).V[1], 350);
    // Glyph 2 holds two squares, 12 commands. The second square's point 0 at (0,0) is placed on
    // point 2 of the first, (100,100), so its Move (command 6) lands at (100,100).
    TPDFGenericShape matched = ShapeOf(font, 2);
    ASSERT_EQ(matched.Count(), 12);
    EXPECT_DOUBLE_EQ(matched.Command(6).V[0], 100);
    EXPECT_DOUBLE_EQ(matched.Command(6).V[1], 100);
    // Glyph 3 moves glyph 1 by 1000 more in x, so the first corner ends at 200 + 1000 = 1200.
    TPDFGenericShape nested = ShapeOf(font, 3);
    ASSERT_EQ(nested.Count(), 6);
    EXPECT_DOUBLE_EQ(nested.Command(0).V[0], 1200);
}

TEST(TrueTypeOutlines, UnitsPerEmOutsideTheRangeCountAsAThousand) {
    struct TCase {
        int UnitsPerEm;
        double Corner; // where glyph point (1000, 1000) lands in the 1000-unit em
    };
    // Each case is traced into a 1000-unit em: 2048 gives 1000 * 1000 / 2048 = 488.28125 and 16
    // gives 1000 * 1000 / 16 = 62500. For 0, 15, 16385 and 65535 the glyph is read as if the font
    // had 1000 units, so the point stays at 1000.
    for (TCase c : {TCase{2048, 1000 * 1000 / 2048.0}, TCase{16, 62500}, TCase{0, 1000}, TCase{15, 1000},
                    TCase{16385, 1000}, TCase{65535, 1000}}) {
        SCOPED_TRACE(c.UnitsPerEm);
        TTrueTypeTestFont f;
        f.UnitsPerEm = c.UnitsPerEm;
        f.Advances = {1000};
        f.Glyphs = {SimpleGlyph({{{0, 0}, {1000, 1000}, {0, 1000}}})};
        TPDFTrueTypeParser parser;
        ASSERT_TRUE(parser.LoadFromData(f.Build()));
        TPDFGenericShape shape = TrueTypeGlyphShape(parser, 0);
        ASSERT_GE(shape.Count(), 2);
        EXPECT_DOUBLE_EQ(shape.Command(1).V[0], c.Corner);
        // The advance of 1000 is scaled the same way and compared as an int, so 488.28125 must
        // come out as 488.
        EXPECT_EQ(parser.Advance(0), static_cast<int>(c.Corner));
    }
}

TEST(TrueTypeOutlines, LocaFormats) {
    // 256 is not one of the two loca formats; that case checks that a head field of 256 is read in
    // a way that still reaches glyph 1 when loca holds long offsets.
    for (int format : {0, 1, 256}) {
        SCOPED_TRACE(format);
        TTrueTypeTestFont f;
        // For the 256 case the builder writes long (format 1) loca data; only the head field is
        // changed afterwards.
        f.LocaFormat = format == 256 ? 1 : format;
        f.Glyphs = {SimpleGlyph({{{0, 0}, {10, 0}, {10, 10}}}), SimpleGlyph({{{0, 0}, {20, 0}, {20, 20}}})};
        std::string font = f.Build();
        // font.find locates the 'head' tag in the table directory. Bytes 8 to 11 after the tag are
        // that table's offset, read big-endian.
        if (format == 256) {
            // indexToLocFormat sits 50 bytes into 'head'.
            std::size_t head = font.find("head");
            std::size_t at = (std::uint8_t(font[head + 8]) << 24 | std::uint8_t(font[head + 9]) << 16 |
                              std::uint8_t(font[head + 10]) << 8 | std::uint8_t(font[head + 11])) +
                             50;
            // Big-endian 1, 0 puts the value 256 in the field.
            font[at] = 1;
            font[at + 1] = 0;
        }
        TPDFGenericShape shape = ShapeOf(font, 1);
        ASSERT_EQ(shape.Count(), 5);
        // x = 20 only comes from glyph 1's own data, so this shows that loca was read with the
        // right offset width.
        EXPECT_DOUBLE_EQ(shape.Command(1).V[0], 20);
    }
}

// Hostile glyph data ends in an empty glyph, never a crash, hang or huge allocation.
TEST(TrueTypeOutlines, BoundsFaults) {
    // PDFLimits() is shared by every test in the process, so the old component limit is saved here
    // and put back after the cases.
    const int savedComponents = PDFLimits().MaxGlyphComponents;
    PDFLimits().MaxGlyphComponents = 500;
    const TTContour square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct TCase {
        const char* What;
        TTrueTypeTestFont Font;
        int Glyph;
        bool Drawn;
    };
    std::vector<TCase> cases;
    // add copies the font it is given, so each case keeps the font as it was at that call even
    // when f is changed afterwards.
    auto add = [&cases](const char* what, TTrueTypeTestFont f, int glyph, bool drawn) {
        cases.push_back({what, std::move(f), glyph, drawn});
    };
    TTrueTypeTestFont base;
    base.Glyphs = {SimpleGlyph({square})};
    {
        TTrueTypeTestFont f = base;
        add("a plain glyph draws", f, 0, true);
        // Glyph indices outside 0 .. count - 1 in either direction draw nothing.
        add("a glyph index past the font", f, 5, false);
        add("a negative glyph index", f, -1, false);
    }
    {
        TTrueTypeTestFont f = base;
        f.Glyphs.push_back(CompositeGlyph({{1, 0, 0}}));
        add("a composite naming itself", f, 1, false);
    }
    {
        TTrueTypeTestFont f = base;
        f.Glyphs.push_back(CompositeGlyph({{2, 0, 0}}));
        f.Glyphs.push_back(CompositeGlyph({{1, 0, 0}}));
        // Glyph 1 names glyph 2 and glyph 2 names glyph 1, a loop of two.
        add("two composites naming each other", f, 1, false);
    }
    {
        // Glyph k names glyph k - 1 twice: 2^k leaves. The component budget stops it.
        TTrueTypeTestFont f = base;
        // Glyph 6 expands to 2^6 = 64 squares. Glyph 8 expands to 256 squares, and its tree holds
        // 2 + 4 + ... + 256 = 510 component references, above the 500 set above.
        for (int k = 1; k <= 8; ++k) f.Glyphs.push_back(CompositeGlyph({{k - 1, 0, 0}, {k - 1, 5, 5}}));
        add("a chain of depth 8 within the component budget", f, 6, true);
        add("a component tree past the budget", f, 8, false);
    }
    {
        TTrueTypeTestFont f = base;
        // Glyph k wraps glyph k - 1 once, so glyph 8 holds eight levels of composites above the
        // square and glyph 9 holds nine.
        for (int k = 1; k <= 9; ++k) f.Glyphs.push_back(CompositeGlyph({{k - 1, 0, 0}}));
        add("composites nested 8 deep", f, 8, true);
        add("composites nested 9 deep", f, 9, false);
    }
    {
        TTrueTypeTestFont f = base;
        // The square has four points, one more than maxp allows here.
        f.MaxPoints = 3;
        add("more points than maxp declares", f, 0, false);
        f.MaxPoints = 4;
        // The limit is now 4, so one square passes alone while this composite of two squares
        // gathers eight points.
        f.Glyphs.push_back(CompositeGlyph({{0, 0, 0}, {0, 200, 0}}));
        add("a composite gathering more points than maxp declares", f, 1, false);
    }
    {
        TTrueTypeTestFont f = base;
        f.Glyphs.push_back(SimpleGlyph({square}));
        std::string loca;
        // Long-format loca for two glyphs needs three entries; glyph 1 spans from 0x00FFFFF0 to
        // 0x00FFFFF8, far past the end of the glyph data.
        PutU32(loca, 0);
        PutU32(loca, 0x00FFFFF0); // beyond the data
        PutU32(loca, 0x00FFFFF8);
        f.Replace["loca"] = loca;
        add("a loca offset beyond the data", f, 1, false);
    }
    {
        TTrueTypeTestFont f = base;
        std::string glyph = SimpleGlyph({square});
        // Bytes 10 and 11 of a glyph hold the first contour's last point index, right after the
        // contour count and the four bounding-box values.
        glyph[10] = '\xFF'; // end point 0xFF03: 65284 points
        glyph[11] = '\x03';
        f.Glyphs = {glyph};
        add("an end point far past the glyph's data", f, 0, false);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TPDFTrueTypeParser parser;
        ASSERT_TRUE(parser.LoadFromData(c.Font.Build()));
        TPDFGenericShape shape = TrueTypeGlyphShape(parser, c.Glyph);
        // Drawn means at least one command came out; every hostile case must give an empty shape
        // instead.
        EXPECT_EQ(shape.Count() > 0, c.Drawn);
    }
    PDFLimits().MaxGlyphComponents = savedComponents;
    // More outline commands than a glyph may make: the square is counted as 4 points + 3 per contour.
    const int savedCommands = PDFLimits().MaxGlyphCommands;
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.LoadFromData(base.Build()));
    // By the count in the comment above, the square needs 4 + 3 = 7; with a limit of 6 nothing is
    // drawn at all.
    PDFLimits().MaxGlyphCommands = 6;
    EXPECT_EQ(TrueTypeGlyphShape(parser, 0).Count(), 0);
    PDFLimits().MaxGlyphCommands = 7;
    // At exactly 7 the whole square comes out: Move, three Lines, the closing Line, Close.
    EXPECT_EQ(TrueTypeGlyphShape(parser, 0).Count(), 6);
    PDFLimits().MaxGlyphCommands = savedCommands;
}

TEST(TrueTypeOutlines, ShortLocaGivesFewerGlyphs) {
    TTrueTypeTestFont f;
    f.Glyphs = {SimpleGlyph({{{0, 0}, {10, 0}, {10, 10}}}), SimpleGlyph({{{0, 0}, {20, 0}, {20, 20}}})};
    // maxp's glyph count is not trusted over loca: the parser reports only the two glyphs that
    // loca holds offsets for.
    f.NumGlyphs = 40; // maxp claims more glyphs than loca holds
    TPDFTrueTypeParser parser;
    ASSERT_TRUE(parser.LoadFromData(f.Build()));
    EXPECT_EQ(parser.GlyphCount(), 2);
    EXPECT_EQ(TrueTypeGlyphShape(parser, 1).Count(), 5);
    // Glyph 30 lies inside maxp's count but past loca, so it gives an empty shape.
    EXPECT_EQ(TrueTypeGlyphShape(parser, 30).Count(), 0);
}

TEST(TrueTypeOutlines, TruncatedFontsLoadWithoutReadingOutside) {
    TTrueTypeTestFont f;
    f.Names = {".notdef", "A"};
    f.Cmaps = {{{3, 1}, CmapFormat4({{65, 65, -64}})}};
    f.Glyphs = {SimpleGlyph({{{0, 0}, {10, 0}, {10, 10}}}), SimpleGlyph({{{0, 0}, {20, 0}, {20, 20}}})};
    const std::string font = f.Build();
    // Every prefix of the file parses (or is refused) and draws within its bytes.
    for (std::size_t n = 0; n <= font.size(); n += 7) {
        auto producer = CreateTrueTypeProducer(font.substr(0, n));
        // Refusing a truncated font is allowed; only reading past its bytes is not.
        if (!producer) continue;
        PathRecorder canvas;
        // One key of each form, so every lookup path (name, glyph index, code point, CID,
        // PostScript name, uniXXXX) runs on each truncated font.
        for (const char* key : {"A", "GID:1", "U+0041", "CID:65", "PS:A", "uni0041"})
            producer->DrawGlyph(0, 0, key, TPDFMatrix{}, canvas);
    }
    SUCCEED();
}

TEST(TrueTypeOutlines, ProducerDrawsThroughTheCacheAndTheGlyphMatrix) {
    TTrueTypeTestFont f;
    f.UnitsPerEm = 2000;
    // With 2000 units the point (2000, 0) becomes 1000 in the 1000-unit em.
    f.Glyphs = {SimpleGlyph({{{0, 0}, {2000, 0}, {2000, 2000}}})};
    auto producer = CreateTrueTypeProducer(f.Build());
    ASSERT_NE(producer, nullptr);
    PathRecorder canvas;
    // 1000 em units -> 0.01, then the origin (5, 7) before the matrix's own offset.
    EXPECT_TRUE(producer->DrawGlyph(5, 7, "GID:0", TPDFMatrix{0.01, 0, 0, 0.01, 1, 2}, canvas));
    EXPECT_TRUE(producer->DrawGlyph(5, 7, "GID:0", TPDFMatrix{0.01, 0, 0, 0.01, 1, 2}, canvas));
    // Two draws of five commands each (Move, two Lines, the closing Line, Close) give 10 calls;
    // Calls[6] is the same Line from the second draw.
    ASSERT_EQ(canvas.Calls.size(), 10u);
    EXPECT_EQ(canvas.Calls[0].Kind, ShapeCommand::Move);
    EXPECT_DOUBLE_EQ(canvas.Calls[1].V[0], 0.01 * 1005 + 1);
    EXPECT_DOUBLE_EQ(canvas.Calls[6].V[0], 0.01 * 1005 + 1);
    // Two draws but one cached shape: the second draw reused the outline built by the first.
    EXPECT_EQ(static_cast<TPDFTrueTypeRasterizer2&>(*producer).CachedShapes(), 1u);
    // A font with no glyphs draws nothing and says so.
    TTrueTypeTestFont empty;
    auto none = CreateTrueTypeProducer(empty.Build());
    ASSERT_NE(none, nullptr);
    // DrawGlyph reports false when the font has no glyph to draw.
    EXPECT_FALSE(none->DrawGlyph(0, 0, "GID:0", TPDFMatrix{}, canvas));
}

TEST(TrueTypeOutlines, DataThatIsNotTrueType) {
    // Four zero bytes followed by text and an empty string both give no producer.
    EXPECT_EQ(CreateTrueTypeProducer(std::string("\0\0\0\0garbage", 11)), nullptr);
    EXPECT_EQ(CreateTrueTypeProducer(std::string()), nullptr);
    // A Type 1 program under /FontFile2 goes to the Type 1 producer (which may refuse it).
    auto type1 = CreateTrueTypeProducer(std::string("%!PS-AdobeFont-1.0: Test\n"));
    // Only the type is checked here: whatever producer comes back, it is not the TrueType
    // rasterizer.
    EXPECT_EQ(dynamic_cast<TPDFTrueTypeRasterizer2*>(type1.get()), nullptr);
}

TEST(TrueTypeOutlines, FirstFaceOfACollection) {
    TTrueTypeTestFont f;
    f.Glyphs = {SimpleGlyph({{{0, 0}, {30, 0}, {30, 30}}})};
    const std::string face = f.Build();
    // 'ttcf' header with one member at offset 16; the member's table offsets are relative to
    // the collection, so they move by 16.
    std::string ttc = "ttcf";
    // Collection header: version, one member font, and that member's offset, 16, which is the size
    // of this header.
    PutU32(ttc, 0x00010000);
    PutU32(ttc, 1);
    PutU32(ttc, 16);
    std::string member = face;
    // The member's table count is read from bytes 4 and 5 of its own header.
    const int tables = (std::uint8_t(face[4]) << 8) | std::uint8_t(face[5]);
    for (int i = 0; i < tables; ++i) {
        // Table records start after the 12-byte header and are 16 bytes each; the offset field
        // sits 8 bytes into a record.
        std::size_t at = 12 + 16 * std::size_t(i) + 8;
        std::uint32_t offset = (std::uint8_t(face[at]) << 24) | (std::uint8_t(face[at + 1]) << 16) |
                               (std::uint8_t(face[at + 2]) << 8) | std::uint8_t(face[at + 3]);
        std::string moved;
        // Each offset moves by 16, since the member now starts 16 bytes into the collection.
        PutU32(moved, offset + 16);
        member.replace(at, 4, moved);
    }
    ttc += member;
    auto producer = CreateTrueTypeProducer(ttc);
    ASSERT_NE(producer, nullptr);
    const TPDFGenericShape* shape = producer->GlyphShape("GID:0");
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->Count(), 5);
    // x = 30 comes only from the member's glyph, so its tables were found at the shifted offsets.
    EXPECT_DOUBLE_EQ(shape->Command(1).V[0], 30);
}
