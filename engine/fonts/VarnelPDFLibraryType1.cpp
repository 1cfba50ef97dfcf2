// Type 1 and CFF glyph producer: the decoder's common part (glyph lookup, commands to
// shapes, the cache), Type 1 program loading and Type 1 charstrings.
#include "fonts/VarnelPDFLibraryType1.h"

#include "fonts/VarnelPDFLibraryFontConst.h"
#include "fonts/VarnelPDFLibraryType1Internal.h"
#include "objects/VarnelPDFLibraryMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvane {

// ---------------------------------------------------------------------------------------
// Shared helpers

std::string CharNumberText(double v) {
    // Non-finite values print as "0", so a NaN or infinite operand still yields readable command
    // text.
    if (!std::isfinite(v)) return "0";
    // Whole values below 1e15 in magnitude print as plain integers, so -12.0 gives "-12" with no
    // decimal point.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        return std::string(buf, r.ptr);
    }
    // Magnitudes above 1e15 are clamped before fixed formatting, which keeps the ten-decimal text
    // inside the 64-byte buffer. For example, 1e20 prints as "1000000000000000".
    if (std::fabs(v) > 1e15) v = v < 0 ? -1e15 : 1e15;
    char buf[64];
    // The value is written with ten digits after the point, then trailing zeros and a bare point
    // are trimmed, so 0.5 becomes "0.5000000000" and then "0.5".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
    std::string s(buf, r.ptr);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value such as -1e-12 formats as "-0.0000000000", trims to "-0", and is
    // printed as "0".
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

// Maps a code to its name in the Standard encoding. Codes outside 0..255 and codes whose name is
// .notdef return a static empty string, so the reference stays valid and a name lookup on it finds
// nothing. seac uses this to resolve its base and accent codes.
const std::string& StandardEncodingName(int code) {
    static const std::string none;
    if (code < 0 || code > 255) return none;
    const std::string& n = EncodingGlyphNames(TPDFBaseEncoding::Standard)[static_cast<std::size_t>(code)];
    return n == ".notdef" ? none : n;
}

// Appends one command to Out. Its arguments go to the shared Args vector, and the command records
// where they start (First) and how many there are (Count). Cost grows by one plus half the
// argument count, so rrcurveto with six arguments costs 4. Past MaxGlyphCommands, Overflow is set
// and every later Emit is dropped; RunGlyphIndex then discards the whole list.
void TPDFType1Decoder::TRun::Emit(TPDFCharCommand::Kind op, const double* args, int count) {
    if (Overflow) return;
    Cost += 1 + count / 2;
    if (Cost > PDFLimits().MaxGlyphCommands) {
        Overflow = true;
        return;
    }
    TPDFCharCommand c;
    c.Op = op;
    c.First = static_cast<std::uint32_t>(Out->Args.size());
    c.Count = static_cast<std::uint16_t>(count);
    Out->Args.insert(Out->Args.end(), args, args + count);
    Out->Commands.push_back(c);
}

namespace {

// Text indexes this table by the command's Op, so the entries must stay in the same order as the
// TPDFCharCommand kinds.
const char* const kCommandNames[] = {
    "hsbw",      "sbw",       "rmoveto", "hmoveto",         "vmoveto", "rlineto", "hlineto", "vlineto",
    "rrcurveto", "vhcurveto", "hvcurveto", "rcurveline",    "rlinecurve", "vvcurveto", "hhcurveto",
    "closepath", "endchar",   "flex",    "t2flex",          "setcurrentpoint", "seac", "hstem", "vstem",
    "hstem3",    "vstem3",    "hstemhm", "vstemhm",         "hintmask", "cntrmask", "dotsection", "Unknown"};

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Accepts only 1 to 9 decimal digits with no sign, so the value (at most 999999999) cannot
// overflow a long. An empty string or any other byte gives false.
bool ParseCount(std::string_view s, long& v) {
    if (s.empty() || s.size() > 9) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

} // namespace

// Writes one line per command as name(args), for example "hsbw(0,500)". An unknown operator is
// written as "Unknown: " followed by the code stored as its single argument.
std::string TPDFCharCommandList::Text() const {
    std::string s;
    for (const auto& c : Commands) {
        if (c.Op == TPDFCharCommand::unknown) {
            s += "Unknown: ";
            s += c.Count ? CharNumberText(Args[c.First]) : "";
            s += '\n';
            continue;
        }
        s += kCommandNames[c.Op];
        s += '(';
        for (int i = 0; i < c.Count; ++i) {
            if (i) s += ',';
            s += CharNumberText(Args[c.First + static_cast<std::uint32_t>(i)]);
        }
        s += ")\n";
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// Decoder: common part

TPDFType1Decoder::TPDFType1Decoder() : FStore(std::make_unique<TPDFStructure>()) {
    // The encoding starts as Standard, so a font whose clear text has no Encoding array reads
    // through the Standard names.
    FEncoding = EncodingGlyphNames(TPDFBaseEncoding::Standard);
}

TPDFType1Decoder::~TPDFType1Decoder() = default;

// An index out of range returns a static empty name instead of failing.
const std::string& TPDFType1Decoder::GlyphNameAt(int index) const {
    static const std::string none;
    return index >= 0 && index < static_cast<int>(FGlyphNames.size()) ? FGlyphNames[static_cast<std::size_t>(index)]
                                                                       : none;
}

// Counts the subroutine slots of the first font dictionary only. It is 0 before any dictionary is
// loaded.
int TPDFType1Decoder::SubrCount() const {
    return FFontDicts.empty() ? 0 : static_cast<int>(FFontDicts[0]->Subrs.size());
}

// Gives false, leaving names untouched, when FHasEncoding is unset or the font is CID-keyed.
// Otherwise it copies all 256 names.
bool TPDFType1Decoder::BuiltInEncoding(std::array<std::string, 256>& names) const {
    if (!FHasEncoding || FCIDKeyed) return false;
    names = FEncoding;
    return true;
}

// Exact, case-sensitive lookup in FNameIndex. A miss gives -1.
int TPDFType1Decoder::GlyphIndexOfName(std::string_view name) const {
    auto it = FNameIndex.find(std::string(name));
    return it == FNameIndex.end() ? -1 : it->second;
}

// Resolution order: a "PS:" prefix is stripped, then the key is tried as a glyph name. A "GID:n"
// key first tries a glyph named "CID:n" and then index n when it is below the glyph count. A
// "CID:n" key is an index only in fonts that are not CID-keyed. A "U+hex" key goes through glyph
// names. Anything else gives -1.
int TPDFType1Decoder::GlyphIndexOfKey(const std::string& key) const {
    int count = static_cast<int>(FCharStrings.size());
    std::string_view k = key;
    if (StartsWith(k, "PS:")) k.remove_prefix(3);
    int gid = GlyphIndexOfName(k);
    if (gid >= 0) return gid;
    long n = 0;
    if (StartsWith(k, "GID:") && ParseCount(k.substr(4), n)) {
        gid = GlyphIndexOfName("CID:" + std::to_string(n));
        if (gid >= 0) return gid;
        return n < count ? static_cast<int>(n) : -1;
    }
    // In a CID-keyed font, a "CID:" key is resolved only by the name lookup above and falls
    // through to -1 here.
    if (StartsWith(k, "CID:") && !FCIDKeyed && ParseCount(k.substr(4), n)) return n < count ? static_cast<int>(n) : -1;
    // Accepts one to six hex digits after "U+". Any trailing non-hex byte rejects the key.
    if (StartsWith(k, "U+") && k.size() > 2 && k.size() <= 8) {
        std::uint32_t u = 0;
        auto r = std::from_chars(k.data() + 2, k.data() + k.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != k.data() + k.size()) return -1;
        // The Unicode index is built once, on the first U+ key, from every glyph name that
        // UnicodeOfGlyphName understands. emplace keeps the first glyph for a repeated value.
        if (!FUnicodeIndexBuilt) {
            FUnicodeIndexBuilt = true;
            for (int g = 0; g < static_cast<int>(FGlyphNames.size()); ++g)
                if (std::uint32_t v = UnicodeOfGlyphName(FGlyphNames[static_cast<std::size_t>(g)]))
                    FUnicodeIndex.emplace(v, g);
        }
        if (auto it = FUnicodeIndex.find(u); it != FUnicodeIndex.end()) return it->second;
        // Values the glyph names don't cover fall back to the Latin glyph name for the value, then
        // to the symbol glyph name.
        if (const TPDFLatinGlyph* latin = LatinGlyphOfUnicode(u))
            if ((gid = GlyphIndexOfName(latin->Name)) >= 0) return gid;
        std::string_view symbol = SymbolGlyphOfUnicode(u);
        return symbol.empty() ? -1 : GlyphIndexOfName(symbol);
    }
    return -1;
}

bool TPDFType1Decoder::RunGlyph(const std::string& glyphKey, TPDFCharCommandList& cmds) {
    int gid = GlyphIndexOfKey(glyphKey);
    if (gid < 0) return false;
    bool endchar = false;
    return RunGlyphIndex(gid, cmds, endchar);
}

// Clears cmds first, so a failed or out-of-range run leaves an empty list. For CID-keyed fonts the
// font dictionary comes from FDSelect; a missing entry or an out-of-range selector falls back to
// dictionary 0.
bool TPDFType1Decoder::RunGlyphIndex(int gid, TPDFCharCommandList& cmds, bool& endchar) {
    cmds.Commands.clear();
    cmds.Args.clear();
    if (gid < 0 || gid >= static_cast<int>(FCharStrings.size()) || FFontDicts.empty()) return false;
    auto run = std::make_unique<TRun>();
    run->Out = &cmds;
    std::size_t fd = 0;
    if (FCIDKeyed && static_cast<std::size_t>(gid) < FFDSelect.size()) fd = FFDSelect[static_cast<std::size_t>(gid)];
    if (fd >= FFontDicts.size()) fd = 0;
    run->FD = FFontDicts[fd].get();
    // Type 2 charstrings run with a 48-entry stack. Type 1 charstrings get a leading hsbw(0,0), so
    // each list starts with a side-bearing command; the charstring's own hsbw follows and
    // overrides it in BuildShape.
    if (FCharstringType == 2) {
        run->StackLimit = 48;
        RunType2(*run, FCharStrings[static_cast<std::size_t>(gid)], 0);
    } else {
        double zero[2] = {0, 0};
        run->Emit(TPDFCharCommand::hsbw, zero, 2);
        RunType1(*run, FCharStrings[static_cast<std::size_t>(gid)], 0);
    }
    // Ended tells the caller whether the charstring finished through endchar or seac rather than
    // by running out of bytes.
    endchar = run->Ended;
    // A run that overflowed the command budget leaves no partial outline: the list is emptied and
    // both endchar and the result become false.
    if (run->Overflow) {
        cmds.Commands.clear();
        cmds.Args.clear();
        endchar = false;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Commands to shape

namespace {

// Tracks the pen in charstring units and maps each output point through M. A subpath is opened
// lazily on the first line or curve after a move, so moves in a row leave no empty subpaths.
// Elements counts every element asked for, including refused ones. Finite turns false on any
// non-finite input coordinate.
struct TShapeBuilder {
    TPDFGenericShape& Shape;
    TPDFMatrix M;
    double X = 0, Y = 0;
    bool Open = false;
    bool Finite = true;
    long Elements = 0;

    // The finiteness check looks at the incoming coordinates, before the matrix is applied.
    TPDFPoint Map(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) Finite = false;
        return TransformPoint(M, {x, y});
    }
    // The counter grows even when the element is refused, so BuildShape can tell afterwards that
    // the limit was crossed.
    bool Room() { return ++Elements <= PDFLimits().MaxGlyphCommands; }
    void Close() {
        if (Open && Room()) Shape.AddClosePath();
        Open = false;
    }
    // Only closes any open subpath and moves the pen. The move itself is emitted by EnsureOpen
    // when a line or curve follows, so rmoveto, rmoveto, rlineto gives one move at the second
    // point.
    void MoveTo(double x, double y) {
        Close();
        X = x;
        Y = y;
    }
    void EnsureOpen() {
        if (Open) return;
        if (!Room()) return;
        TPDFPoint p = Map(X, Y);
        Shape.AddMoveTo(p.X, p.Y);
        Open = true;
    }
    void LineTo(double x, double y) {
        EnsureOpen();
        X = x;
        Y = y;
        // The pen advances even when the element is refused, so the following coordinates stay
        // consistent until BuildShape gives up.
        if (!Room()) return;
        TPDFPoint p = Map(X, Y);
        Shape.AddLineTo(p.X, p.Y);
    }
    // Relative control points.
    void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        // Each control point is relative to the one before it. From (0,0), offsets 10,0,10,10,0,10
        // give control points (10,0) and (20,10) and the end point (20,20).
        EnsureOpen();
        double x1 = X + dx1, y1 = Y + dy1;
        double x2 = x1 + dx2, y2 = y1 + dy2;
        X = x2 + dx3;
        Y = y2 + dy3;
        if (!Room()) return;
        TPDFPoint a = Map(x1, y1), b = Map(x2, y2), c = Map(X, Y);
        Shape.AddCurveTo(a.X, a.Y, b.X, b.Y, c.X, c.Y);
    }
};

} // namespace

// Walks the commands once. Commands that take a variable number of arguments are consumed in
// groups, and missing arguments read as 0. After seac the accent's own commands continue on the
// same pen. The result is an empty shape and false when any coordinate is non-finite or the
// element count passes MaxGlyphCommands.
bool TPDFType1Decoder::BuildShape(const TPDFCharCommandList& cmds, const TPDFMatrix& fontMatrix,
                                  TPDFGenericShape& shape) const {
    TShapeBuilder b{shape, fontMatrix};
    double sbx = 0, sby = 0;          // the base glyph's side bearing point
    bool accent = false;              // past a seac command
    double accentX = 0, accentY = 0;  // where the accent starts
    double offX = 0, offY = 0;        // absolute accent coordinates -> glyph coordinates
    bool afterFlex = false;
    for (const auto& c : cmds.Commands) {
        const double* a = cmds.Args.data() + c.First;
        const int n = c.Count;
        // Reading past a command's own arguments yields 0 rather than the next command's
        // arguments.
        auto arg = [a, n](int i) { return i < n ? a[i] : 0.0; };
        bool wasFlex = afterFlex;
        afterFlex = false;
        switch (c.Op) {
        case TPDFCharCommand::hsbw:
        case TPDFCharCommand::sbw: {
            double x = arg(0), y = c.Op == TPDFCharCommand::sbw ? arg(1) : 0.0;
            // Before seac, hsbw/sbw set the side-bearing point and put the pen there. After seac,
            // the accent's hsbw leaves the pen at accentX and only sets the offset used by
            // setcurrentpoint. For example, base sb 20 and adx 100 give accentX 120; an accent sbx
            // of 30 gives offX 90.
            if (!accent) {
                sbx = x;
                sby = y;
                b.X = x;
                b.Y = y;
            } else {
                offX = accentX - x;
                offY = accentY - y;
            }
            break;
        }
        case TPDFCharCommand::rmoveto:
            b.MoveTo(b.X + arg(0), b.Y + arg(1));
            break;
        case TPDFCharCommand::hmoveto:
            b.MoveTo(b.X + arg(0), b.Y);
            break;
        case TPDFCharCommand::vmoveto:
            b.MoveTo(b.X, b.Y + arg(0));
            break;
        case TPDFCharCommand::rlineto:
            // Draws one line per pair of arguments, so four arguments draw two lines. With fewer
            // than two arguments a single line is drawn using zeros.
            for (int i = 0; i + 1 < n || (i == 0 && n < 2); i += 2) b.LineTo(b.X + arg(i), b.Y + arg(i + 1));
            break;
        case TPDFCharCommand::hlineto:
        case TPDFCharCommand::vlineto: {
            bool h = c.Op == TPDFCharCommand::hlineto;
            // The direction alternates from the starting one, so hlineto 10 20 30 moves right 10,
            // up 20 and right 30. With no arguments one zero-length line is still drawn.
            for (int i = 0; i < std::max(n, 1); ++i, h = !h)
                h ? b.LineTo(b.X + arg(i), b.Y) : b.LineTo(b.X, b.Y + arg(i));
            break;
        }
        case TPDFCharCommand::rrcurveto:
            // Draws one curve per group of six arguments. Fewer than six still draw one curve,
            // padded with zeros.
            for (int i = 0; i + 5 < n || (i == 0 && n < 6); i += 6)
                b.Curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        case TPDFCharCommand::rcurveline: {
            int i = 0;
            // Curves are drawn while at least eight arguments remain from i; the last two make the
            // closing line. With 8 arguments that is one curve and a line from arguments 6 and 7;
            // with 14 it is two curves and a line from 12 and 13.
            for (; i + 5 < n - 2; i += 6) b.Curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            b.LineTo(b.X + arg(i), b.Y + arg(i + 1));
            break;
        }
        case TPDFCharCommand::rlinecurve: {
            int i = 0;
            // Lines are drawn while at least eight arguments remain from i; the last six make the
            // final curve. With 10 arguments that is lines from 0,1 and 2,3 and a curve from 4..9.
            for (; i + 1 < n - 6; i += 2) b.LineTo(b.X + arg(i), b.Y + arg(i + 1));
            b.Curve(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        }
        case TPDFCharCommand::vvcurveto:
        case TPDFCharCommand::hhcurveto: {
            bool vv = c.Op == TPDFCharCommand::vvcurveto;
            int i = 0;
            double first = 0;
            // An odd count gives the first curve a leading offset across its main axis, and it is
            // cleared after that curve. For example, vvcurveto with 5 arguments draws dx1=a0,
            // dy1=a1, dx2=a2, dy2=a3, dy3=a4.
            if (n % 2 == 1) first = arg(i++);
            for (; i + 3 < n || (i == 0 && n < 4); i += 4) {
                if (vv)
                    b.Curve(first, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
                else
                    b.Curve(arg(i), first, arg(i + 1), arg(i + 2), arg(i + 3), 0);
                first = 0;
            }
            break;
        }
        case TPDFCharCommand::vhcurveto:
        case TPDFCharCommand::hvcurveto: {
            bool h = c.Op == TPDFCharCommand::hvcurveto;
            // Each curve starts along the current axis and ends across it, and the axis flips per
            // group of four. For hvcurveto the first curve starts horizontally and the second
            // vertically.
            for (int i = 0; i + 3 < n || (i == 0 && n < 4); i += 4, h = !h) {
                // Only when exactly five arguments remain does the fifth give the last curve its
                // extra end offset; otherwise that offset is 0.
                double last = (n - i == 5) ? arg(i + 4) : 0.0;
                if (h)
                    b.Curve(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
                else
                    b.Curve(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
            }
            break;
        }
        case TPDFCharCommand::flex: {
            // A reference point, then the six points of two curves, each relative to the one
            // before; the curves start at the current point.
            double x1 = b.X + arg(0) + arg(2), y1 = b.Y + arg(1) + arg(3);
            double x2 = x1 + arg(4), y2 = y1 + arg(5);
            double x3 = x2 + arg(6), y3 = y2 + arg(7);
            double x4 = x3 + arg(8), y4 = y3 + arg(9);
            double x5 = x4 + arg(10), y5 = y4 + arg(11);
            double x6 = x5 + arg(12), y6 = y5 + arg(13);
            b.Curve(x1 - b.X, y1 - b.Y, x2 - x1, y2 - y1, x3 - x2, y3 - y2);
            b.Curve(x4 - x3, y4 - y3, x5 - x4, y5 - y4, x6 - x5, y6 - y5);
            // Marks the flex, so the setcurrentpoint that follows it is ignored: the two curves
            // already end at the flex's final point.
            afterFlex = true;
            break;
        }
        case TPDFCharCommand::t2flex:
            // Two relative curves from the first twelve arguments; any further arguments are not
            // used.
            b.Curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
            b.Curve(arg(6), arg(7), arg(8), arg(9), arg(10), arg(11));
            break;
        case TPDFCharCommand::setcurrentpoint:
            // Coordinates are absolute. Inside an accent they are shifted by the accent offset, so
            // with offX 90, x 50 puts the pen at 140.
            if (!wasFlex) {
                b.X = arg(0) + (accent ? offX : 0);
                b.Y = arg(1) + (accent ? offY : 0);
            }
            break;
        case TPDFCharCommand::closepath:
            b.Close();
            break;
        case TPDFCharCommand::seac:
            // Closes the base glyph's last contour and places the pen for the accent at the base
            // side-bearing point plus adx, ady (arguments 1 and 2 of the recorded seac).
            b.Close();
            accent = true;
            accentX = sbx + arg(1);
            accentY = sby + arg(2);
            offX = accentX;
            offY = accentY;
            b.X = accentX;
            b.Y = accentY;
            break;
        default:
            break; // stems, masks, endchar, unknown
        }
        // Stops walking commands once the element budget is exceeded; the check after the loop
        // then empties the shape.
        if (b.Elements > PDFLimits().MaxGlyphCommands) break;
    }
    b.Close();
    if (!b.Finite || b.Elements > PDFLimits().MaxGlyphCommands) {
        shape = TPDFGenericShape();
        return false;
    }
    return true;
}

// The endchar report is true only when the charstring ended through endchar or seac and the shape
// was built. The shape is drawn through the 1000-scaled matrix of the glyph's own font dictionary,
// chosen the same way as in RunGlyphIndex.
TPDFGenericShape TPDFType1Decoder::BuildGlyphShape(const std::string& glyphKey, bool* endchar) {
    TPDFGenericShape shape;
    bool ended = false;
    int gid = GlyphIndexOfKey(glyphKey);
    if (gid >= 0) {
        TPDFCharCommandList cmds;
        if (RunGlyphIndex(gid, cmds, ended)) {
            std::size_t fd = 0;
            if (FCIDKeyed && static_cast<std::size_t>(gid) < FFDSelect.size()) fd = FFDSelect[static_cast<std::size_t>(gid)];
            if (fd >= FFontDicts.size()) fd = 0;
            if (!BuildShape(cmds, FFontDicts[fd]->Matrix, shape)) ended = false;
        }
    }
    if (endchar) *endchar = ended;
    return shape;
}

const TPDFGenericShape* TPDFType1Decoder::GlyphShape(const std::string& glyphKey) {
    // Empty results are cached too, so an unknown or failing key is decoded only once.
    if (const TPDFGenericShape* s = FCache.Find(glyphKey)) return s;
    return FCache.Store(glyphKey, BuildGlyphShape(glyphKey));
}

// The shape is drawn even when it is empty. The result is false only on the call that builds the
// shape when its charstring did not reach endchar; later calls that hit the cache return true.
bool TPDFType1Decoder::DrawGlyph(double originX, double originY, const std::string& glyphKey,
                                 const TPDFMatrix& glyphMatrix, TPDFGenericCanvas& canvas) {
    bool ok = true;
    const TPDFGenericShape* shape = FCache.Find(glyphKey);
    if (!shape) {
        bool endchar = false;
        shape = FCache.Store(glyphKey, BuildGlyphShape(glyphKey, &endchar));
        ok = endchar;
    }
    DrawGlyphShape(canvas, *shape, originX, originY, glyphMatrix);
    return ok;
}

// ---------------------------------------------------------------------------------------
// Type 1 program: parts, tokens, clear text, private part

namespace {

// PostScript white space, including the NUL byte.
bool IsT1Space(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsT1Delim(unsigned char c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}';
}
bool IsHexDigit(unsigned char c) { return std::isxdigit(c) != 0; }

// Kind says how the token was read. EndPos is the offset just past it, which ParsePrivate uses to
// find where binary charstring data starts.
struct TToken {
    enum Kind { End, Word, Number, Name, String, Hex, Open, Close, ProcOpen, ProcClose, Other } K = End;
    std::string Text; // names with "/", executable words as "/ps:word", numbers and others as written
    std::size_t EndPos = 0;
};

// Pos is public so a caller can jump it past binary data read outside the tokenizer.
class TT1Tokenizer {
public:
    explicit TT1Tokenizer(std::string_view d) : D(d) {}
    std::size_t Pos = 0;

    // White space and %-comments up to the line end are skipped before each token. At the end of
    // data an End token with EndPos at the end is returned.
    TToken Next() {
        TToken t;
        for (;;) {
            while (Pos < D.size() && IsT1Space(static_cast<unsigned char>(D[Pos]))) ++Pos;
            if (Pos < D.size() && D[Pos] == '%') {
                while (Pos < D.size() && D[Pos] != '\n' && D[Pos] != '\r') ++Pos;
                continue;
            }
            break;
        }
        if (Pos >= D.size()) {
            t.EndPos = Pos;
            return t;
        }
        const unsigned char c = static_cast<unsigned char>(D[Pos]);
        if (c == '[' || c == ']' || c == '{' || c == '}') {
            t.K = c == '[' ? TToken::Open : c == ']' ? TToken::Close : c == '{' ? TToken::ProcOpen : TToken::ProcClose;
            t.Text.assign(1, static_cast<char>(c));
            t.EndPos = ++Pos;
            return t;
        }
        // Keeps the whole string, parentheses included. Nested parentheses are balanced and a
        // backslash skips the next byte. An unterminated string runs to the end of data.
        if (c == '(') {
            std::size_t start = Pos++;
            int depth = 1;
            while (Pos < D.size() && depth > 0) {
                char ch = D[Pos++];
                if (ch == '\\' && Pos < D.size()) {
                    ++Pos;
                } else if (ch == '(') {
                    ++depth;
                } else if (ch == ')') {
                    --depth;
                }
            }
            t.K = TToken::String;
            t.Text.assign(D.substr(start, Pos - start));
            t.EndPos = Pos;
            return t;
        }
        // The hex token's text omits the angle brackets. "<<" becomes an Other token instead.
        if (c == '<') {
            std::size_t start = ++Pos;
            if (Pos < D.size() && D[Pos] == '<') { // a dictionary opener: treated as a word
                ++Pos;
                t.K = TToken::Other;
                t.Text = "<<";
                t.EndPos = Pos;
                return t;
            }
            while (Pos < D.size() && D[Pos] != '>') ++Pos;
            t.K = TToken::Hex;
            t.Text.assign(D.substr(start, Pos - start));
            if (Pos < D.size()) ++Pos;
            t.EndPos = Pos;
            return t;
        }
        // A stray ')' or '>' is an Other token, and ">>" is read as one token.
        if (c == '>' || c == ')') {
            t.K = TToken::Other;
            t.Text.assign(1, static_cast<char>(c));
            if (c == '>' && Pos + 1 < D.size() && D[Pos + 1] == '>') t.Text = ">>", ++Pos;
            t.EndPos = ++Pos;
            return t;
        }
        // Names keep their leading '/'. A word that starts with a letter becomes "/ps:word", so it
        // turns into a PDF name when the clear text is rebuilt. Anything else that is not a number
        // is Other.
        std::size_t start = Pos;
        if (c == '/') ++Pos;
        while (Pos < D.size() && !IsT1Space(static_cast<unsigned char>(D[Pos])) &&
               !IsT1Delim(static_cast<unsigned char>(D[Pos])))
            ++Pos;
        std::string_view w = D.substr(start, Pos - start);
        t.EndPos = Pos;
        if (c == '/') {
            t.K = TToken::Name;
            t.Text.assign(w);
            return t;
        }
        if (IsNumber(w)) {
            t.K = TToken::Number;
            t.Text.assign(w);
            return t;
        }
        if (std::isalpha(c)) {
            t.K = TToken::Word;
            t.Text = "/ps:";
            t.Text += w;
            return t;
        }
        t.K = TToken::Other;
        t.Text.assign(w);
        if (t.Text.empty()) { // a lone delimiter byte we do not use
            t.Text.assign(1, static_cast<char>(c));
            t.EndPos = ++Pos;
        }
        return t;
    }

    // Accepts an optional sign, digits with at most one point, and an optional exponent that has
    // digits. For example, "-.5" and "1E-3" are numbers, while "1e", "." and "16#FF" are not.
    static bool IsNumber(std::string_view w) {
        std::size_t i = 0;
        if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
        bool digits = false, dot = false;
        for (; i < w.size(); ++i) {
            if (w[i] >= '0' && w[i] <= '9') {
                digits = true;
            } else if (w[i] == '.' && !dot) {
                dot = true;
            } else if ((w[i] == 'e' || w[i] == 'E') && digits) {
                std::size_t j = i + 1;
                if (j < w.size() && (w[j] == '-' || w[j] == '+')) ++j;
                if (j >= w.size()) return false;
                for (; j < w.size(); ++j)
                    if (w[j] < '0' || w[j] > '9') return false;
                return true;
            } else {
                return false;
            }
        }
        return digits;
    }

private:
    std::string_view D;
};

// from_chars rejects a leading '+', so it is skipped first. Text that does not parse reads as 0.
double TokenNumber(const std::string& s) {
    double v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc()) return 0;
    return v;
}

// eexec decryption of data starting at from; n leading plain bytes dropped.
std::string Decrypt(std::string_view data, std::uint16_t r, int n) {
    // Each plain byte is the cipher byte XOR the key's high byte, and the key then advances using
    // the cipher byte. Decrypting therefore needs the bytes in their original order from the
    // chosen start.
    std::string out;
    out.reserve(data.size());
    for (unsigned char c : data) {
        out.push_back(static_cast<char>(c ^ (r >> 8)));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    // The first n decrypted bytes are dropped, and n is clamped to the output length.
    if (n > 0) out.erase(0, std::min<std::size_t>(static_cast<std::size_t>(n), out.size()));
    return out;
}

// Hexadecimal eexec text to bytes (whitespace skipped); stops at the first other byte.
std::string HexToBinary(std::string_view d) {
    // Digits pair up high then low. An odd final digit is dropped, and decoding stops at the first
    // non-hex, non-space byte.
    std::string out;
    out.reserve(d.size() / 2);
    int hi = -1;
    for (unsigned char c : d) {
        if (IsT1Space(c)) continue;
        if (!IsHexDigit(c)) break;
        int v = std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

bool LooksHex(std::string_view d) {
    // The data reads as hexadecimal when its first four non-space bytes are all hex digits.
    // Shorter data gives false.
    std::size_t i = 0, seen = 0;
    while (i < d.size() && seen < 4) {
        unsigned char c = static_cast<unsigned char>(d[i++]);
        if (IsT1Space(c)) continue;
        if (!IsHexDigit(c)) return false;
        ++seen;
    }
    return seen == 4;
}

// The plain text of the encrypted part: hexadecimal or binary; for binary data whose start
// is uncertain (white space after "eexec"), the start whose plain text reads as a private
// dictionary.
std::string DecryptPrivate(std::string_view part) {
    // Up to four leading white-space bytes are counted. Binary data is tried from each start
    // 0..skip by decrypting 256 bytes and looking for a private-dictionary word, and the first
    // match wins. Without a match the start after the white space is used.
    std::size_t skip = 0;
    while (skip < part.size() && skip < 4 && IsT1Space(static_cast<unsigned char>(part[skip]))) ++skip;
    if (LooksHex(part.substr(skip))) return Decrypt(HexToBinary(part.substr(skip)), 55665, 4);
    for (std::size_t s = 0; s <= skip; ++s) {
        std::string plain = Decrypt(part.substr(s, 256), 55665, 4);
        if (plain.find("Private") != std::string::npos || plain.find("/lenIV") != std::string::npos ||
            plain.find("/Subrs") != std::string::npos || plain.find("/CharStrings") != std::string::npos ||
            plain.find("/RD") != std::string::npos || plain.find("/-|") != std::string::npos)
            return Decrypt(part.substr(s), 55665, 4);
    }
    return Decrypt(part.substr(skip), 55665, 4);
}

} // namespace

// PFB segments are a 128 marker, a type and a little-endian 32-bit length, so length bytes 10 00
// 00 00 mean 16. ASCII segments (type 1) before any binary one form the clear text, binary
// segments (type 2) the encrypted part, and ASCII segments after them the trailer. Type 3 ends the
// file.
bool TPDFType1Decoder::LoadPFB(std::string_view data) {
    std::size_t pos = 0;
    int segment = 0;
    std::string parts[3];
    for (;;) {
        std::uint32_t mark = 0, type = 0;
        if (!ReadU8(data, pos, mark) || mark != 128 || !ReadU8(data, pos + 1, type)) return false;
        if (type == 3) break;
        if (pos + 6 > data.size()) return false;
        std::uint32_t len = std::uint32_t(std::uint8_t(data[pos + 2])) | (std::uint32_t(std::uint8_t(data[pos + 3])) << 8) |
                            (std::uint32_t(std::uint8_t(data[pos + 4])) << 16) |
                            (std::uint32_t(std::uint8_t(data[pos + 5])) << 24);
        pos += 6;
        // A length past the remaining data rejects the whole file instead of being clipped.
        if (len > data.size() - pos) return false;
        // Consecutive segments of one kind belong to the same part.
        int part = type == 1 ? (segment == 0 ? 0 : 2) : 1;
        if (type == 2) segment = 1;
        parts[part].append(data.substr(pos, len));
        pos += len;
        // Data that ends exactly after a segment is accepted without a type 3 marker.
        if (pos == data.size()) break;
    }
    FClearText = std::move(parts[0]);
    FEncrypted = std::move(parts[1]);
    FTrailer = std::move(parts[2]);
    return !FClearText.empty();
}

// Splits the data by Length1 and Length2, clipping each to what remains; the rest is the trailer.
// The parts are filled even when false is returned. The result is true only when all three lengths
// match exactly: 100 bytes with 40/50/10 give true, while 40/50/0 give false with a 10-byte
// trailer.
bool TPDFType1Decoder::LoadFontFileStream(std::string_view data, long length1, long length2, long length3) {
    std::size_t n1 = length1 > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length1), data.size()) : 0;
    std::size_t n2 = length2 > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length2), data.size() - n1) : 0;
    FClearText.assign(data.substr(0, n1));
    FEncrypted.assign(data.substr(n1, n2));
    FTrailer.assign(data.substr(n1 + n2));
    return length1 > 0 && length2 > 0 && length3 >= 0 && static_cast<std::size_t>(length1) == n1 &&
           static_cast<std::size_t>(length2) == n2 && data.size() - n1 - n2 == static_cast<std::size_t>(length3);
}

bool TPDFType1Decoder::LoadType1Program(std::string_view data, long length1, long length2, long length3) {
    // Success means the private part yielded a /CharStrings section; the clear-text result does
    // not decide it.
    auto finish = [this]() {
        ParseClearText();
        return ParsePrivate();
    };
    // Tried in order: PFB segments, then the stream lengths, then a search for "eexec". A later
    // attempt overwrites the parts an earlier one filled.
    if (!data.empty() && static_cast<unsigned char>(data[0]) == 128 && LoadPFB(data) && finish()) return true;
    if (length1 > 0 && length2 > 0) {
        LoadFontFileStream(data, length1, length2, length3);
        if (finish()) return true;
    }
    // The part boundary after "eexec" and its line end; the trailer from the zeros before
    // "cleartomark".
    std::size_t e = data.find("eexec");
    if (e == std::string_view::npos) return false;
    const std::size_t start = e + 5;
    std::size_t end = data.size();
    std::size_t ctm = data.rfind("cleartomark");
    // Walks back from the last "cleartomark" over '0' bytes and white space. With at least 64
    // zeros the trailer starts at the first of them; otherwise the encrypted part runs to the end
    // of data.
    if (ctm != std::string_view::npos && ctm > start) {
        std::size_t z = ctm;
        int zeros = 0;
        while (z > start && (data[z - 1] == '0' || IsT1Space(static_cast<unsigned char>(data[z - 1])))) {
            if (data[z - 1] == '0') ++zeros;
            --z;
        }
        if (zeros >= 64) end = z;
    }
    // The clear text keeps the word "eexec". The tokenizer turns it into "/ps:eexec", a harmless
    // name in the rebuilt dictionary.
    FClearText.assign(data.substr(0, e + 5));
    // The white space after "eexec" stays: DecryptPrivate decides where the cipher starts.
    FEncrypted.assign(data.substr(e + 5, end - (e + 5)));
    FTrailer.assign(data.substr(end));
    return finish();
}

// Rewrites the PostScript clear text as PDF object syntax and parses it into a dictionary. "n dict
// begin" becomes "<<", "end" becomes ">>", procedures become arrays, and def, put, dup and similar
// words are dropped so key/value pairs remain. "/Encoding 256 array ... dup 32 /space put ...
// readonly def" becomes "/Encoding [ 32 /space ... ]".
bool TPDFType1Decoder::ParseClearText() {
    FEncoding = EncodingGlyphNames(TPDFBaseEncoding::Standard);
    TT1Tokenizer tz(FClearText);
    std::vector<std::string> out;
    bool skipDirectory = false, pendingBegin = false;
    int encodingState = 0; // 1: after /Encoding; 2: dropping until dup; 3: inside the array
    std::string prevText;
    for (;;) {
        TToken t = tz.Next();
        if (t.K == TToken::End) break;
        const std::string& s = t.Text;
        // Tokens from "FontDirectory" on are dropped until the next "dict" word.
        if (s == "/ps:FontDirectory") skipDirectory = true;
        if (skipDirectory && s != "/ps:dict") continue;
        if (encodingState == 1) {
            encodingState = 0;
            if (s == "/ps:StandardEncoding") {
                out.push_back("/StandardEncoding");
                continue;
            }
            // A number after /Encoding followed by "array" opens the encoding array. Tokens up to
            // the first "dup" are then dropped. A number followed by anything else is kept, and
            // the token after it is handled as usual.
            if (t.K == TToken::Number) {
                TToken u = tz.Next();
                if (u.Text == "/ps:array") {
                    out.push_back("[");
                    encodingState = 2;
                    continue;
                }
                out.push_back(s);
                if (u.K == TToken::End) break;
                // fall through with u as the current token
                t = u;
            }
        }
        const std::string& w = t.Text;
        if (encodingState == 2) {
            // Once the first "dup" is seen, the array's "def" or "readonly" closes it with "]".
            if (w == "/ps:dup") encodingState = 3;
            continue;
        }
        if (encodingState == 3 && (w == "/ps:def" || w == "/ps:readonly")) {
            out.push_back("]");
            encodingState = 0;
            continue;
        }
        if (w == "/ps:dict") {
            skipDirectory = false;
            // The token before "dict" is its size, so it is removed. The dictionary opens only
            // when "begin" follows; for example, "12 dict begin" gives "<<".
            if (!out.empty()) out.pop_back();
            pendingBegin = true;
            continue;
        }
        if (w == "/ps:begin") {
            if (pendingBegin) out.push_back("<<");
            pendingBegin = false;
            continue;
        }
        if (w == "/ps:readonly" || w == "/ps:def" || w == "/ps:currentdict" || w == "/ps:currentfile" ||
            w == "/ps:dup" || w == "/ps:put" || w == "/ps:noaccess" || w == "/ps:executeonly")
            continue;
        if (w == "/ps:end") {
            out.push_back(">>");
            continue;
        }
        if (t.K == TToken::ProcOpen) {
            out.push_back("[");
            continue;
        }
        if (t.K == TToken::ProcClose) {
            out.push_back("]");
            continue;
        }
        if (t.K == TToken::Hex) {
            out.push_back("<" + w + ">");
            continue;
        }
        // Other tokens such as "<<", ">>" or a stray ')' are dropped.
        if (t.K == TToken::Other) continue; // nothing PDF syntax could use
        out.push_back(w);
        if (w == "/Encoding") encodingState = 1;
        prevText = w;
    }
    std::string text;
    for (const auto& s : out) {
        text += s;
        text += ' ';
    }
    // Fails unless the rebuilt text parses as a dictionary. The dictionary is kept in FStore,
    // which owns the parsed objects.
    TPDFObject* obj = FStore->ParseObject(text);
    auto* dict = PDFCast<TPDFDictionary>(obj);
    if (!dict) return false;
    FFontDict = dict;
    // The bounding box is taken only when it has exactly four numbers; otherwise FBBox is left as
    // it was.
    if (auto* box = PDFCast<TPDFArray>(dict->GetValue("FontBBox")); box && box->Count() == 4 && box->AllNumeric()) {
        FBBox.clear();
        for (int i = 0; i < 4; ++i) FBBox.push_back(box->NumberAt(i));
    }
    // An Encoding array clears every code to .notdef, and each name is then stored at the last
    // number before it. "[ 32 /space 65 /A ]" fills codes 32 and 65, while a name before any
    // number, or with a number outside 0..255, is ignored.
    if (auto* enc = PDFCast<TPDFArray>(dict->GetValue("Encoding"))) {
        for (auto& n : FEncoding) n = ".notdef";
        long code = -1;
        for (int i = 0; i < enc->Count(); ++i) {
            TPDFObject* item = enc->Item(i);
            if (auto* num = PDFCast<TPDFNumeric>(item)) {
                code = TruncToInt64(num->Value());
            } else if (auto* name = PDFCast<TPDFName>(item)) {
                if (code >= 0 && code <= 255) FEncoding[static_cast<std::size_t>(code)] = name->Text();
            }
        }
    }
    if (auto* m = PDFCast<TPDFArray>(dict->GetValue("FontMatrix")); m && m->Count() == 6 && m->AllNumeric()) {
        TPDFMatrix fm{m->NumberAt(0), m->NumberAt(1), m->NumberAt(2), m->NumberAt(3), m->NumberAt(4), m->NumberAt(5)};
        // The matrix is accepted only when it is finite and neither of its first two columns is
        // all zero. FMatrixScale is A times 1000, so 0.001 gives 1, and A = 0 also gives 1.
        if (MatrixIsFinite(fm) && (fm.A != 0 || fm.B != 0) && (fm.C != 0 || fm.D != 0)) {
            FFontMatrix = fm;
            FMatrixScale = fm.A * 1000;
            if (FMatrixScale == 0) FMatrixScale = 1;
        }
    }
    // A WeightVector is read only when it is all numbers with at most 16 entries; it weights the
    // multiple-master blends in RunType1.
    if (auto* wv = PDFCast<TPDFArray>(dict->GetValue("WeightVector")); wv && wv->AllNumeric() && wv->Count() <= 16) {
        FWeightVector.clear();
        for (int i = 0; i < wv->Count(); ++i) FWeightVector.push_back(wv->NumberAt(i));
    }
    return true;
}

// Decrypts the private part and scans its tokens, learning the RD/ND/NP procedure names, lenIV,
// the subroutines and the charstrings. h holds the three previous tokens: at the RD of "dup 5 23
// RD <bytes>", h is {dup, 5, 23}. At the RD of "/A 23 RD <bytes>", h[1] is /A and h[2] is 23.
bool TPDFType1Decoder::ParsePrivate() {
    FGlyphNames.clear();
    FCharStrings.clear();
    FNameIndex.clear();
    FFontDicts.clear();
    auto fd = std::make_unique<TFontDict>();
    const std::string plain = DecryptPrivate(FEncrypted);
    std::string_view d = plain;
    TT1Tokenizer tz(d);
    // Matches the usual spellings, with or without a leading slash or "/ps:", and also the
    // procedure name learned from the font.
    auto isRD = [this](const TToken& t) {
        const std::string& s = t.Text;
        return s == "-|" || s == "/-|" || s == "RD" || s == "/RD" || s == "/ps:RD" || s == FRD || s == "/ps:" + FRD;
    };
    auto isND = [this](const TToken& t) {
        const std::string& s = t.Text;
        return s == "|-" || s == "/|-" || s == "ND" || s == "/ND" || s == "/ps:ND" || s == FND || s == "/ps:" + FND;
    };
    bool afterPrivate = false, procNamesDone = false;
    std::string procName;
    int procDepth = 0;
    enum { None, Subrs, Chars } section = None;
    long subrsRead = 0;
    bool sawCharStrings = false;
    std::vector<std::string> charData;
    TToken h[3]; // the three tokens before the current one
    std::vector<std::pair<long, std::string>> subrData;
    for (;;) {
        TToken t = tz.Next();
        if (t.K == TToken::End) break;
        // After /Private, the name before a top-level '{' names a procedure. A body containing
        // readstring makes it RD, one containing def makes it ND, and one containing put makes it
        // NP and ends the learning. For example, "/-| {string currentfile exch readstring pop}
        // executeonly def" sets FRD to "-|".
        if (!procNamesDone && t.Text == "/Private") afterPrivate = true;
        if (afterPrivate && !procNamesDone) {
            if (t.K == TToken::ProcOpen) {
                if (procDepth == 0) procName = h[2].K == TToken::Name ? h[2].Text.substr(1) : std::string();
                ++procDepth;
            } else if (t.K == TToken::ProcClose) {
                if (procDepth > 0) --procDepth;
            } else if (procDepth > 0 && !procName.empty()) {
                if (t.Text == "/ps:readstring") {
                    FRD = procName;
                    procName.clear();
                } else if (t.Text == "/ps:def") {
                    FND = procName;
                    procName.clear();
                } else if (t.Text == "/ps:put") {
                    FNP = procName;
                    procName.clear();
                    procNamesDone = true;
                }
            }
        }
        if (t.K == TToken::Number && h[2].Text == "/lenIV") {
            double v = TokenNumber(t.Text);
            // lenIV is clamped to -1..64. A negative value keeps charstrings as stored, without
            // decryption.
            FLenIV = v < -1 ? -1 : v > 64 ? 64 : static_cast<int>(v);
        }
        if (t.K == TToken::Number && h[2].Text == "/Subrs") {
            double v = TokenNumber(t.Text);
            // The declared subroutine count is clamped to 0..1000000. It bounds both the indexes
            // kept and how many entries are read before the section ends.
            fd->DeclaredSubrs = v < 0 ? 0 : v > 1e6 ? 1000000 : static_cast<long>(v);
            section = Subrs;
            subrsRead = 0;
        } else if (t.Text == "/CharStrings") {
            section = Chars;
            sawCharStrings = true;
        } else if (section == Chars && t.Text == "/ps:end") {
            section = None;
        } else if (section == Subrs && isND(t)) {
            section = None;
        } else if (isRD(t) && h[2].K == TToken::Number) {
            double lenValue = TokenNumber(h[2].Text);
            // Binary data starts one byte after the RD token, which skips the single separator.
            // Its length is clipped to the remaining data, and the tokenizer jumps past it so the
            // bytes are never tokenized.
            std::size_t start = std::min(t.EndPos + 1, d.size());
            std::size_t len = lenValue < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(lenValue), d.size() - start);
            std::string_view bytes = d.substr(start, len);
            tz.Pos = start + len;
            if (section == Subrs && h[1].K == TToken::Number && h[0].Text == "/ps:dup") {
                double idx = TokenNumber(h[1].Text);
                // Only indexes in 0..DeclaredSubrs-1 are kept. A repeated index keeps the last
                // data read, because the entries are applied in order below.
                if (idx >= 0 && idx < fd->DeclaredSubrs) subrData.emplace_back(static_cast<long>(idx), std::string(bytes));
                if (++subrsRead >= fd->DeclaredSubrs) section = None;
            } else if (section == Chars && h[1].K == TToken::Name) {
                FGlyphNames.push_back(h[1].Text.substr(1));
                charData.emplace_back(bytes);
            }
            t.EndPos = tz.Pos;
        }
        h[0] = std::move(h[1]);
        h[1] = std::move(h[2]);
        h[2] = std::move(t);
    }
    // Charstrings and subroutines are kept decrypted.
    auto plainCode = [this](const std::string& s) {
        return FLenIV < 0 ? s : Decrypt(s, 4330, FLenIV);
    };
    // Subrs is sized to the highest index kept plus one. Gaps hold empty code with HasSubr false,
    // and no kept entry means no slots.
    long maxIndex = -1;
    for (const auto& [i, s] : subrData) maxIndex = std::max(maxIndex, i);
    fd->Subrs.assign(static_cast<std::size_t>(maxIndex + 1), std::string());
    fd->HasSubr.assign(static_cast<std::size_t>(maxIndex + 1), false);
    for (auto& [i, s] : subrData) {
        fd->Subrs[static_cast<std::size_t>(i)] = plainCode(s);
        fd->HasSubr[static_cast<std::size_t>(i)] = true;
    }
    for (std::size_t i = 0; i < charData.size(); ++i) {
        FCharStrings.push_back(plainCode(charData[i]));
        // With a repeated glyph name both charstrings are kept, but emplace leaves the name
        // pointing at the first.
        FNameIndex.emplace(FGlyphNames[i], static_cast<int>(i));
    }
    const TPDFMatrix& m = FFontMatrix;
    // The stored matrix is FontMatrix times 1000, so [0.001 0 0 0.001 0 0] becomes the identity
    // and outlines come out in a 1000-unit em.
    fd->Matrix = {m.A * 1000, m.B * 1000, m.C * 1000, m.D * 1000, m.E * 1000, m.F * 1000};
    FFontDicts.push_back(std::move(fd));
    FCharstringType = 1;
    // Succeeds whenever /CharStrings was seen, even with no glyphs read. CreateType1Producer
    // rejects a font with zero glyphs.
    return sawCharStrings;
}

// ---------------------------------------------------------------------------------------
// Type 1 charstrings

void TPDFType1Decoder::RunType1(TRun& run, std::string_view code, int depth) {
    using K = TPDFCharCommand;
    // Operand bytes decode as follows: 32..246 give v-139, 247..250 give (v-247)*256+w+108,
    // 251..254 give the negative counterpart, and 255 gives a 32-bit signed value. For example,
    // 139 gives 0 and 247 followed by 0 gives 108. A truncated operand ends the run.
    std::size_t p = 0;
    auto popN = [&run](double* a, int n) {
        for (int i = n - 1; i >= 0; --i) a[i] = run.Pop();
    };
    while (p < code.size() && !run.Ended && !run.Overflow) {
        const unsigned v = static_cast<std::uint8_t>(code[p++]);
        if (v >= 32) {
            if (v <= 246) {
                run.Push(static_cast<double>(static_cast<int>(v) - 139));
            } else if (v <= 250) {
                if (p >= code.size()) break;
                run.Push((static_cast<int>(v) - 247) * 256.0 + static_cast<std::uint8_t>(code[p++]) + 108);
            } else if (v <= 254) {
                if (p >= code.size()) break;
                run.Push(-(static_cast<int>(v) - 251) * 256.0 - static_cast<std::uint8_t>(code[p++]) - 108);
            } else {
                std::uint32_t u = 0;
                if (!ReadU32(code, p, u)) break;
                p += 4;
                run.Push(static_cast<double>(static_cast<std::int32_t>(u)));
            }
            continue;
        }
        // Each operator goes through Tick first; when Tick refuses, this run stops.
        if (!run.Tick()) return;
        double a[6];
        switch (v) {
        case 1: popN(a, 2); run.Emit(K::hstem, a, 2); break;
        case 3: popN(a, 2); run.Emit(K::vstem, a, 2); break;
        case 4:
            popN(a, 1);
            // Inside a flex, moves record their point instead of drawing. vmoveto records (0, dy)
            // and hmoveto records (dx, 0).
            if (run.InFlex) {
                run.FlexPoints.push_back(0);
                run.FlexPoints.push_back(a[0]);
            } else {
                run.Emit(K::vmoveto, a, 1);
            }
            break;
        case 5: popN(a, 2); run.Emit(K::rlineto, a, 2); break;
        case 6: popN(a, 1); run.Emit(K::hlineto, a, 1); break;
        case 7: popN(a, 1); run.Emit(K::vlineto, a, 1); break;
        case 8: popN(a, 6); run.Emit(K::rrcurveto, a, 6); break;
        case 9: run.Emit(K::closepath, a, 0); break;
        case 10: {
            // Subroutine calls stop at MaxCharstringNesting. The index must lie within both the
            // stored slots and the declared count, and an out-of-range call is skipped without an
            // error.
            double idx = run.Pop();
            const TFontDict* fd = run.FD;
            if (depth + 1 > PDFLimits().MaxCharstringNesting || !fd) break;
            if (!(idx >= 0 && idx < static_cast<double>(fd->Subrs.size()) && idx < fd->DeclaredSubrs)) break;
            RunType1(run, fd->Subrs[static_cast<std::size_t>(idx)], depth + 1);
            break;
        }
        // return ends only the current subroutine, and the caller continues after its callsubr.
        case 11: return;
        case 13: popN(a, 2); run.Emit(K::hsbw, a, 2); break;
        case 14:
            run.Emit(K::endchar, a, 0);
            run.Ended = true;
            return;
        case 21:
            popN(a, 2);
            if (run.InFlex) {
                run.FlexPoints.push_back(a[0]);
                run.FlexPoints.push_back(a[1]);
            } else {
                run.Emit(K::rmoveto, a, 2);
            }
            break;
        case 22:
            popN(a, 1);
            if (run.InFlex) {
                run.FlexPoints.push_back(a[0]);
                run.FlexPoints.push_back(0);
            } else {
                run.Emit(K::hmoveto, a, 1);
            }
            break;
        case 30: popN(a, 4); run.Emit(K::vhcurveto, a, 4); break;
        case 31: popN(a, 4); run.Emit(K::hvcurveto, a, 4); break;
        case 12: {
            if (p >= code.size()) return;
            const unsigned e = static_cast<std::uint8_t>(code[p++]);
            switch (e) {
            case 0: run.Emit(K::dotsection, a, 0); break;
            case 1: popN(a, 6); run.Emit(K::vstem3, a, 6); break;
            case 2: popN(a, 6); run.Emit(K::hstem3, a, 6); break;
            case 6: {
                // seac works once per glyph. Its base and accent are Standard-encoding codes
                // looked up by glyph name, and if either is missing the command is ignored. The
                // base runs first, and Ended is cleared so the accent can run after the recorded
                // seac (asb, adx, ady). ResetForPart runs before each part.
                popN(a, 5); // asb adx ady bchar achar
                if (!run.SeacAllowed) break;
                int base = GlyphIndexOfName(StandardEncodingName(TruncToInt32(a[3])));
                int acc = GlyphIndexOfName(StandardEncodingName(TruncToInt32(a[4])));
                if (base < 0 || acc < 0) break;
                run.SeacAllowed = false;
                run.ResetForPart();
                RunType1(run, FCharStrings[static_cast<std::size_t>(base)], depth + 1);
                if (run.Overflow) return;
                run.Ended = false;
                run.Emit(K::seac, a, 3);
                run.ResetForPart();
                RunType1(run, FCharStrings[static_cast<std::size_t>(acc)], depth + 1);
                run.Ended = true;
                return;
            }
            case 7: popN(a, 4); run.Emit(K::sbw, a, 4); break;
            case 12: {
                // Division rounds to six decimals, so 1 3 div gives 0.333333. A zero divisor gives
                // 0.
                double b = run.Pop(), x = run.Pop();
                run.Push(b == 0 ? 0.0 : std::round(x / b * 1e6) / 1e6);
                break;
            }
            case 16: {
                // The argument count is clamped to 0..Top before the arguments are popped. The
                // flex protocol is: 1 starts collecting points, the moves record them, and 0 emits
                // a flex when exactly seven points (14 numbers) were gathered. It then leaves y
                // and x of the last point for the following pops.
                int other = TruncToInt32(run.Pop());
                double nv = run.Pop();
                int n = nv < 0 ? 0 : nv > run.Top ? run.Top : TruncToInt32(nv);
                std::vector<double> args(static_cast<std::size_t>(n));
                for (int i = n - 1; i >= 0; --i) args[static_cast<std::size_t>(i)] = run.Pop();
                auto arg = [&args](std::size_t i) { return i < args.size() ? args[i] : 0.0; };
                if (other == 1) {
                    run.InFlex = true;
                    run.FlexPoints.clear();
                } else if (other == 2) {
                    // the rmoveto before it recorded the point
                } else if (other == 0) {
                    if (run.InFlex && run.FlexPoints.size() == 14)
                        run.Emit(K::flex, run.FlexPoints.data(), 14);
                    run.InFlex = false;
                    run.FlexPoints.clear();
                    run.Results.clear();
                    run.Results.push_back(arg(2)); // y, popped second
                    run.Results.push_back(arg(1)); // x, popped first
                } else if (other == 3) {
                    // The result 3 is what the following pop returns.
                    run.Results.push_back(3);
                } else if (other >= 14 && other <= 18) {
                    // Multiple-master blend: k results from k x masters arguments.
                    static const int kPer[] = {1, 2, 3, 4, 6};
                    const std::size_t k = static_cast<std::size_t>(kPer[other - 14]);
                    const std::size_t masters = FWeightVector.empty() ? 1 : FWeightVector.size();
                    std::vector<double> res(k);
                    for (std::size_t i = 0; i < k; ++i) {
                        double r = arg(i);
                        for (std::size_t j = 1; j < masters; ++j) r += FWeightVector[j] * arg(k + i * (masters - 1) + j - 1);
                        res[i] = r;
                    }
                    for (std::size_t i = k; i-- > 0;) run.Results.push_back(res[i]);
                } else {
                    // Unknown: the arguments come back as results, first popped first.
                    for (std::size_t i = args.size(); i-- > 0;) run.Results.push_back(args[i]);
                }
                break;
            }
            case 17:
                // A pop with no pending results pushes 0.
                if (run.Results.empty()) {
                    run.Push(0);
                } else {
                    run.Push(run.Results.back());
                    run.Results.pop_back();
                }
                break;
            case 33: popN(a, 2); run.Emit(K::setcurrentpoint, a, 2); break;
            default: {
                // An unknown escape is recorded as 1200 plus its code, so escape 20 shows as 1220,
                // and the stack is cleared.
                double x = 1200 + e;
                run.Emit(K::unknown, &x, 1);
                run.Top = 0;
                break;
            }
            }
            break;
        }
        default: {
            double x = v;
            // An unknown one-byte operator is recorded with its own code, and the operand stack is
            // cleared.
            run.Emit(K::unknown, &x, 1);
            run.Top = 0;
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Entry point

std::unique_ptr<TPDFFontRasterizer> CreateType1Producer(TPDFFontProgram kind, std::string data, long length1,
                                                        long length2, long length3) {
    // Data starting with "%!" or a PFB marker is loaded as Type 1, and so is anything the caller
    // marks Type1. When a caller-marked Type 1 load fails and the data does not look like Type 1,
    // a fresh decoder tries CFF, so no Type 1 state carries over. Fonts with no glyphs give
    // nullptr.
    auto decoder = std::make_unique<TPDFType1Decoder>();
    std::string_view d = data;
    const bool looksType1 = d.substr(0, 2) == "%!" || (!d.empty() && static_cast<unsigned char>(d[0]) == 128);
    bool ok = false;
    if (kind == TPDFFontProgram::Type1 || looksType1) {
        ok = decoder->LoadType1Program(d, length1, length2, length3);
        // A Type 1 stream that holds a CFF program.
        if (!ok && !looksType1) {
            decoder = std::make_unique<TPDFType1Decoder>();
            ok = decoder->LoadCFF(d);
        }
    } else {
        ok = decoder->LoadCFF(d);
    }
    if (!ok || decoder->GlyphCount() == 0) return nullptr;
    return decoder;
}

} // namespace corvane
