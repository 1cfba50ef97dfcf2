// TrueType glyphs to outlines, glyph-key routing, and the producer over a parsed file.
#include "fonts/VarnelPDFLibraryFontConst.h"
#include "fonts/VarnelPDFLibraryTrueType.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <charconv>

namespace corvane {

namespace {

struct TOutlinePoint {
    double X, Y;
    bool On;
};

// Contours of one glyph with its components resolved, in font units.
struct TOutline {
    std::vector<TOutlinePoint> Points;
    std::vector<std::size_t> Ends; // one past each contour's last point
};

struct TGatherBudget {
    int Points = 0;
    int Components = 0;
};

// Appends glyph index's contours to out; false when a bound is crossed (the whole glyph
// is then drawn empty).
bool Gather(const TPDFTrueTypeParser& parser, int index, int depth, TGatherBudget& budget, TOutline& out) {
    TPDFTrueTypeGlyph glyph = parser.GlyphRecord(index);
    if (glyph.TooLarge) return false;
    if (glyph.Empty) return true;
    if (!glyph.IsComposite()) {
        const std::size_t n = glyph.Flags.size();
        budget.Points += static_cast<int>(n);
        if (budget.Points > parser.PointLimit()) return false;
        const std::size_t base = out.Points.size();
        for (std::size_t i = 0; i < n; ++i)
            out.Points.push_back({double(glyph.X[i]), double(glyph.Y[i]), (glyph.Flags[i] & 1) != 0});
        // End points that run backwards or past the last point are clamped.
        std::size_t previous = 0;
        for (std::uint16_t e : glyph.EndPoints) {
            std::size_t end = std::min<std::size_t>(std::size_t(e) + 1, n);
            if (end <= previous) continue;
            out.Ends.push_back(base + end);
            previous = end;
        }
        return true;
    }
    // A component that refers back to an ancestor ends here at the depth bound.
    if (depth >= PDFLimits().MaxCompositeDepth) return false;
    for (const TPDFTrueTypeComponent& c : glyph.Components) {
        if (++budget.Components > PDFLimits().MaxGlyphComponents) return false;
        TOutline part;
        if (!Gather(parser, c.GlyphIndex, depth + 1, budget, part)) return false;
        double a = 1, b = 0, cc = 0, d = 1;
        if (c.Flags & kTTWeHaveATwoByTwo) {
            a = c.XScale;
            b = c.Scale01;
            cc = c.Scale10;
            d = c.YScale;
        } else if (c.Flags & (kTTWeHaveAScale | kTTWeHaveAnXAndYScale)) {
            a = c.XScale;
            d = c.YScale;
        }
        for (auto& p : part.Points) {
            const double x = p.X, y = p.Y;
            p.X = a * x + cc * y;
            p.Y = b * x + d * y;
        }
        double dx = 0, dy = 0;
        if (c.Flags & kTTArgsAreXYValues) {
            dx = c.Arg1;
            dy = c.Arg2;
            if (c.Flags & kTTScaledComponentOffset) {
                dx = a * c.Arg1 + cc * c.Arg2;
                dy = b * c.Arg1 + d * c.Arg2;
            }
        } else {
            // Point matching: the component's point Arg2 lands on the glyph's point Arg1.
            const auto p1 = static_cast<std::size_t>(c.Arg1), p2 = static_cast<std::size_t>(c.Arg2);
            if (p1 < out.Points.size() && p2 < part.Points.size()) {
                dx = out.Points[p1].X - part.Points[p2].X;
                dy = out.Points[p1].Y - part.Points[p2].Y;
            }
        }
        const std::size_t base = out.Points.size();
        for (const auto& p : part.Points) out.Points.push_back({p.X + dx, p.Y + dy, p.On});
        for (std::size_t e : part.Ends) out.Ends.push_back(base + e);
    }
    return true;
}

// One contour as quadratic segments: consecutive off-curve points imply an on-curve
// point at their midpoint; a contour starting off-curve starts at its last point when that
// is on-curve, else at the midpoint of its last and first points.
void EmitContour(const TOutlinePoint* p, std::size_t n, double scale, TPDFGenericShape& shape) {
    if (n == 0) return;
    auto mid = [](const TOutlinePoint& u, const TOutlinePoint& v) {
        return TOutlinePoint{(u.X + v.X) / 2, (u.Y + v.Y) / 2, true};
    };
    TOutlinePoint start;
    std::size_t first, count; // the points walked after the start
    if (p[0].On) {
        start = p[0];
        first = 1;
        count = n - 1;
    } else if (p[n - 1].On) {
        start = p[n - 1];
        first = 0;
        count = n - 1;
    } else {
        start = mid(p[n - 1], p[0]);
        first = 0;
        count = n;
    }
    shape.AddMoveTo(start.X * scale, start.Y * scale);
    TOutlinePoint current = start;
    const TOutlinePoint* pending = nullptr; // the previous off-curve point
    auto onCurve = [&](const TOutlinePoint& q) {
        if (pending)
            shape.AddQuadCurveTo(pending->X * scale, pending->Y * scale, q.X * scale, q.Y * scale);
        else if (q.X != current.X || q.Y != current.Y || &q != &start)
            shape.AddLineTo(q.X * scale, q.Y * scale);
        pending = nullptr;
        current = q;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const TOutlinePoint& q = p[first + k];
        if (q.On) {
            onCurve(q);
        } else {
            if (pending) {
                TOutlinePoint m = mid(*pending, q);
                shape.AddQuadCurveTo(pending->X * scale, pending->Y * scale, m.X * scale, m.Y * scale);
                current = m;
            }
            pending = &q;
        }
    }
    onCurve(start);
    shape.AddClosePath();
}

bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// The decimal number after the prefix; false when it is not one.
bool DecimalAfter(const std::string& key, std::size_t prefix, std::int64_t& value) {
    const char* b = key.data() + prefix;
    const char* e = key.data() + key.size();
    value = 0;
    auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && end == e && b != e;
}

std::uint32_t HexAfter(const std::string& key, std::size_t prefix) {
    std::uint32_t value = 0;
    const char* b = key.data() + prefix;
    auto [end, ec] = std::from_chars(b, key.data() + key.size(), value, 16);
    return ec == std::errc() ? value : 0;
}

} // namespace

TPDFGenericShape TrueTypeGlyphShape(const TPDFTrueTypeParser& parser, int glyphIndex) {
    TPDFGenericShape shape;
    TOutline outline;
    TGatherBudget budget;
    if (!Gather(parser, glyphIndex, 0, budget, outline)) return shape;
    // Each point gives at most one segment; each contour adds a move, a closing segment and a close.
    if (outline.Points.size() + 3 * outline.Ends.size() > static_cast<std::size_t>(PDFLimits().MaxGlyphCommands))
        return shape;
    const double scale = 1000.0 / parser.UnitsPerEm();
    std::size_t begin = 0;
    for (std::size_t end : outline.Ends) {
        if (end > outline.Points.size() || end <= begin) continue;
        EmitContour(outline.Points.data() + begin, end - begin, scale, shape);
        begin = end;
    }
    return shape;
}

// ---- the producer

bool TPDFTrueTypeRasterizer2::LoadFromData(std::shared_ptr<const std::string> data, int face) {
    FShapes = TPDFGlyphShapeCache();
    return FParser.LoadFromData(std::move(data), face);
}

int TPDFTrueTypeRasterizer2::GlyphIndexOfKey(const std::string& key) const {
    const TPDFTrueTypeParser& p = FParser;
    const bool hasNames = p.GlyphNameCount() > 0;
    const TPDFTrueTypeEncoding* unicode = p.Encoding(p.FindEncoding(3, 1));
    if (!unicode) {
        // A Unicode-platform subtable stands in for a missing (3,1) one.
        for (int i = 0; i < p.EncodingCount() && !unicode; ++i)
            if (p.Encoding(i)->PlatformID == 0 && p.Encoding(i)->PairCount() > 0) unicode = p.Encoding(i);
    }
    const TPDFTrueTypeEncoding* mac = p.Encoding(p.FindEncoding(1, 0));
    const TPDFTrueTypeEncoding* symbol = p.Encoding(p.FindEncoding(3, 0));
    // A Unicode value through the Unicode cmap, then the names the 'post' table may use for it.
    auto ofUnicode = [&](std::uint32_t v) -> int {
        if (v == 0) return -1;
        if (unicode) {
            std::int32_t g = unicode->GlyphOfCode(v);
            if (g >= 0) return g;
        }
        if (!hasNames) return -1;
        int g = -1;
        if (const TPDFLatinGlyph* latin = LatinGlyphOfUnicode(v)) g = p.GlyphIndexOfName(latin->Name);
        if (g < 0) {
            std::string_view name = SymbolGlyphOfUnicode(v);
            if (!name.empty()) g = p.GlyphIndexOfName(name);
        }
        if (g < 0) {
            char uni[16];
            std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(v));
            g = p.GlyphIndexOfName(uni);
        }
        return g;
    };

    int g = -1;
    if (StartsWith(key, "U+")) g = ofUnicode(HexAfter(key, 2));
    if (g < 0 && StartsWith(key, "PS:") && hasNames) g = p.GlyphIndexOfName(std::string_view(key).substr(3));
    std::int64_t n = 0;
    if (StartsWith(key, "GID:")) {
        if (!DecimalAfter(key, 4, n) || n < 0 || n > 0xFFFF) n = 0;
        return static_cast<int>(n);
    }
    const bool cidKey = StartsWith(key, "CID:") && DecimalAfter(key, 4, n);
    if (g < 0 && FSymbolic && cidKey && n >= 0 && n <= 255) {
        for (const TPDFTrueTypeEncoding* e : {symbol, mac, p.Encoding(p.FindEncoding(3, 1))}) {
            if (g >= 0) break;
            if (e) g = e->GlyphOfLowByte(static_cast<std::uint8_t>(n));
        }
    }
    if (g < 0 && unicode) {
        std::uint32_t v = UnicodeOfGlyphName(key);
        if (v) g = unicode->GlyphOfCode(v);
    }
    if (g < 0 && mac && mac->PairCount() == 256) {
        const TPDFLatinGlyph* latin = FindLatinGlyph(key);
        if (latin && latin->MacRoman >= 1 && latin->MacRoman <= 255) g = mac->GlyphOfCode(latin->MacRoman);
    }
    if (g < 0 && hasNames) g = p.GlyphIndexOfName(key);
    if (g < 0 && (StartsWith(key, "uni") || StartsWith(key, "a"))) {
        std::uint32_t v = StartsWith(key, "uni") ? HexAfter(key, 3) : GlyphListUnicode(key);
        g = ofUnicode(v);
    }
    // A font without any cmap: a code is taken as the glyph index.
    if (g < 0 && cidKey && p.EncodingCount() == 0 && n >= 0 && n <= 0xFFFF) g = static_cast<int>(n);
    return g;
}

const TPDFGenericShape* TPDFTrueTypeRasterizer2::GlyphShape(const std::string& glyphKey) {
    if (!FParser.Loaded() || FParser.GlyphCount() < 1) return nullptr;
    if (const TPDFGenericShape* cached = FShapes.Find(glyphKey)) return cached;
    const int g = GlyphIndexOfKey(glyphKey);
    return FShapes.Store(glyphKey, g >= 0 ? TrueTypeGlyphShape(FParser, g) : TPDFGenericShape());
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(double originX, double originY, const std::string& glyphKey,
                                        const TPDFMatrix& glyphMatrix, TPDFGenericCanvas& canvas) {
    const TPDFGenericShape* shape = GlyphShape(glyphKey);
    if (!shape) return false;
    DrawGlyphShape(canvas, *shape, originX, originY, glyphMatrix);
    return true;
}

bool TPDFTrueTypeRasterizer2::AdvanceOfGlyphName(const std::string& name, double& width) const {
    int g = FParser.GlyphIndexOfName(name);
    // Fonts without 'post' names (version 3) still know their glyphs through the cmaps.
    if (g < 0 && !StartsWith(name, "GID:") && !StartsWith(name, "CID:")) g = GlyphIndexOfKey(name);
    if (g < 0 || FParser.Advance(g) < 0) return false;
    width = FParser.Advance(g);
    return true;
}

std::unique_ptr<TPDFFontRasterizer> CreateTrueTypeProducer(std::shared_ptr<const std::string> data, int face) {
    if (!data) return nullptr;
    const std::string& d = *data;
    // Type 1 programs are sometimes stored under /FontFile2.
    if (d.compare(0, 2, "%!") == 0 || (d.size() >= 2 && std::uint8_t(d[0]) == 0x80 && d[1] == 0x01))
        return CreateType1Producer(TPDFFontProgram::Type1, d, 0, 0, 0);
    auto producer = std::make_unique<TPDFTrueTypeRasterizer2>();
    if (!producer->LoadFromData(std::move(data), face)) return nullptr;
    return producer;
}

std::unique_ptr<TPDFFontRasterizer> CreateTrueTypeProducer(std::string data) {
    return CreateTrueTypeProducer(std::make_shared<const std::string>(std::move(data)), 0);
}

} // namespace corvane
