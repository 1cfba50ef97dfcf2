#include "canvas/VarnelPDFLibraryPicasso.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "platform/VarnelPDFLibraryCairo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace corvane {

// Coverage masks of glyphs. A shape is known by its stamp (a font's shapes can be freed and
// their address reused, a full shape cache refills one slot) and kept as a copy of its
// commands; a mask by the shape, the linear part of its matrix and its sub-pixel position.
struct TPDFPicasso::TGlyphMasks {
    // Sub-pixel positions per pixel, each way: an outline moves at most 1/8 pixel.
    static constexpr int Phases = 4;
    static constexpr std::size_t MaxBytes = std::size_t(4) << 20;
    static constexpr std::size_t MaxEntries = 16384;

    struct TShape {
        std::vector<ShapeCommand> Commands;
    };
    struct TMaskKey {
        std::uint32_t Shape;
        double A, B, C, D;
        int PhaseX, PhaseY;
        bool operator==(const TMaskKey& o) const {
            return Shape == o.Shape && A == o.A && B == o.B && C == o.C && D == o.D && PhaseX == o.PhaseX &&
                   PhaseY == o.PhaseY;
        }
    };
    struct TMaskHash {
        std::size_t operator()(const TMaskKey& k) const {
            std::uint64_t h = 1469598103934665603ull ^ k.Shape;
            auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
            for (double d : {k.A, k.B, k.C, k.D}) {
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                mix(bits);
            }
            mix(static_cast<std::uint64_t>(k.PhaseX * 16 + k.PhaseY));
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    struct TMask {
        TMaskKey Key;
        bool Made = false; // Coverage is set, or null when the outline is too large for a mask
        std::unique_ptr<TPDFCoverageMask> Coverage;
    };

    std::unordered_map<std::uint64_t, std::uint32_t> ShapeIndex; // by stamp
    std::vector<TShape> Shapes;
    std::unordered_map<TMaskKey, std::uint32_t, TMaskHash> MaskIndex;
    std::vector<TMask> Masks;
    std::size_t Bytes = 0;
    // What the masks were made with.
    TPDFAntialias Antialias = TPDFAntialias::Gray;
    double Offset = 0;

    bool Full() const { return Bytes > MaxBytes || Shapes.size() >= MaxEntries || Masks.size() >= MaxEntries; }
    void Clear() {
        ShapeIndex.clear();
        Shapes.clear();
        MaskIndex.clear();
        Masks.clear();
        Bytes = 0;
    }
};

struct TPDFPicasso::TClipNode {
    int Parent = -1; // -1: the unclipped page
    int Depth = 1;   // number of intersections down to the page
    TPDFFillRule Rule = TPDFFillRule::NonZero;
    TPDFDevicePath Path;
};

namespace {

// Chains deeper than this are not mirrored by Cairo save levels; going back into
// them replays the intersections from that depth.
constexpr int MirroredClipDepth = 1024;

// Alpha as an 8-bit value, as the original colours carry it: 0.5 gives 128 / 255.
double QuantizedAlpha(double alpha) {
    return RoundHalfEven(ClampDouble(alpha, 0, 1) * 255.0) / 255.0;
}

std::uint32_t Byte(double c) {
    return static_cast<std::uint32_t>(RoundHalfEven(ClampDouble(c, 0, 1) * 255.0));
}

TPDFDeviceMatrix ToDevice(const TPDFMatrix& m) {
    return {m.A, m.B, m.C, m.D, m.E, m.F};
}

struct TQuality {
    TPDFAntialias Antialias;
    TPDFImageFilter Filter;
    double Offset; // 0: pixel centres at half coordinates (Cairo's own grid)
};

// The modes of the original service and their nearest Cairo settings:
//   smoothing none / high speed -> no anti-aliasing; anti-alias -> gray;
//   high quality and the 8x4, 8x8 modes -> best.
//   interpolation nearest -> nearest; bilinear and low -> bilinear; bicubic and
//   high-quality bilinear -> good; high quality and HQ bicubic -> best.
//   pixel offset half and high quality -> Cairo's grid; none and high speed put
//   pixel centres on integers, i.e. half a pixel up and left of Cairo's.
void ApplySmoothing(TQuality& q, int mode) {
    if (mode == 1 || mode == 3)
        q.Antialias = TPDFAntialias::None;
    else if (mode == 4)
        q.Antialias = TPDFAntialias::Gray;
    else if (mode == 2 || mode == 5 || mode == 6)
        q.Antialias = TPDFAntialias::Best;
}

void ApplyInterpolation(TQuality& q, int mode) {
    if (mode == 5)
        q.Filter = TPDFImageFilter::Nearest;
    else if (mode == 1 || mode == 3)
        q.Filter = TPDFImageFilter::Bilinear;
    else if (mode == 4 || mode == 6)
        q.Filter = TPDFImageFilter::Good;
    else if (mode == 2 || mode == 7)
        q.Filter = TPDFImageFilter::Best;
}

void ApplyPixelOffset(TQuality& q, int mode) {
    if (mode == 1 || mode == 3)
        q.Offset = 0.5;
    else if (mode == 2 || mode == 4)
        q.Offset = 0;
}

void ApplyOverrides(TQuality& q, const TGDIPlusSettings& s) {
    if (s.HighQuality) return;
    if (s.SmoothingOverride > 0) ApplySmoothing(q, s.SmoothingOverride);
    if (s.InterpolationOverride > 0) ApplyInterpolation(q, s.InterpolationOverride);
    if (s.PixelOffsetOverride > 0) ApplyPixelOffset(q, s.PixelOffsetOverride);
}

TQuality VectorQuality(const TGDIPlusSettings& s) {
    TQuality q;
    if (s.HighQuality)
        q = {TPDFAntialias::Best, TPDFImageFilter::Best, 0};
    else if (s.SmoothEdges)
        q = {TPDFAntialias::Gray, TPDFImageFilter::Good, 0};
    else
        q = {TPDFAntialias::None, TPDFImageFilter::Nearest, 0};
    ApplyOverrides(q, s);
    return q;
}

TQuality ImageQuality(const TGDIPlusSettings& s) {
    TQuality q = VectorQuality(s); // high quality changes nothing for images
    if (s.HighQuality) return q;
    if (s.SmoothImages)
        q = {TPDFAntialias::Best, TPDFImageFilter::Good, 0};
    else if (s.SmoothEdges)
        q = {TPDFAntialias::None, TPDFImageFilter::Nearest, 0};
    else
        q = {TPDFAntialias::Best, TPDFImageFilter::Good, 0};
    ApplyOverrides(q, s);
    return q;
}

// ---------------------------------------------------------------- pixel grid adjustment
//
// Frames, table rules and bars are drawn on whole pixels, as the reference renderers
// draw them: a half-pixel line otherwise shows as two pale rows instead of one dark
// one. Only paths made of horizontal and vertical lines are moved, by less than a pixel.

// Lines shorter than this in the other direction count as horizontal or vertical.
constexpr double GridSlack = 0.05;
// Pens wider than this are left alone: their edges move too little to matter.
constexpr double GridPenLimit = 16;

enum : std::uint8_t { SnapX = 1, SnapY = 2 };

// Per point of the path: which coordinates lie on a horizontal (SnapY) or vertical
// (SnapX) line. False when the path has a curve or a slanted line.
bool GridLines(const TPDFDevicePath& path, std::vector<std::uint8_t>& snap) {
    snap.assign(path.PointCount(), 0);
    if (path.Ops.empty() || path.Ops[0] != TPDFDevicePath::OpMove) return false;
    const double* v = path.Coords.data();
    std::size_t point = 0, start = 0, last = 0;
    auto edge = [&](std::size_t a, std::size_t b) {
        const double dx = std::fabs(v[2 * a] - v[2 * b]), dy = std::fabs(v[2 * a + 1] - v[2 * b + 1]);
        if (!(dx < GridSlack) && !(dy < GridSlack)) return false; // slanted, or not finite
        if (dx < GridSlack && dy < GridSlack) return true;        // a dot: no direction
        const std::uint8_t flag = dx < GridSlack ? SnapX : SnapY;
        snap[a] |= flag;
        snap[b] |= flag;
        return true;
    };
    for (TPDFDevicePath::TOp op : path.Ops) {
        switch (op) {
        case TPDFDevicePath::OpMove:
            start = last = point++;
            break;
        case TPDFDevicePath::OpLine:
            if (!edge(last, point)) return false;
            last = point++;
            break;
        case TPDFDevicePath::OpClose:
            if (!edge(last, start)) return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// The centre of a line of the given width once its edges are rounded to pixel edges,
// drawn with a pen of whole pixels (at least one).
double SnappedCentre(double c, double width, double pen, double offset) {
    return std::floor(c + offset - width / 2 + 0.5) + pen / 2 - offset;
}

// The path of a stroke moved onto the pixel grid, and its whole-pixel pen. width is the
// width asked for, drawn the width the pen would have had (a hairline's is wider).
bool GridStroke(const TPDFDevicePath& path, double width, double drawn, double offset, TPDFDevicePath& out,
                double& pen) {
    if (!(width >= 0 && drawn <= GridPenLimit)) return false;
    std::vector<std::uint8_t> snap;
    if (!GridLines(path, snap)) return false;
    if (width <= 1 && drawn > 1) width = drawn; // a minimum pen set by the caller
    if (width <= 0) width = 1;                   // a hairline: the pixel row it passes through
    pen = std::max(1.0, std::floor(width + 0.5));
    out = path;
    for (std::size_t i = 0; i < snap.size(); ++i) {
        if (snap[i] & SnapX) out.Coords[2 * i] = SnappedCentre(path.Coords[2 * i], width, pen, offset);
        if (snap[i] & SnapY) out.Coords[2 * i + 1] = SnappedCentre(path.Coords[2 * i + 1], width, pen, offset);
    }
    // A line of no length stays one (the end a lone line is given would otherwise become a
    // short tail across the pen, with a join).
    std::size_t point = 0;
    for (TPDFDevicePath::TOp op : path.Ops) {
        if (op == TPDFDevicePath::OpClose) continue;
        if (op == TPDFDevicePath::OpLine && path.Coords[2 * point] == path.Coords[2 * point - 2] &&
            path.Coords[2 * point + 1] == path.Coords[2 * point - 1]) {
            out.Coords[2 * point] = out.Coords[2 * point - 2];
            out.Coords[2 * point + 1] = out.Coords[2 * point - 1];
        }
        ++point;
    }
    return true;
}

// Edges rounded to the nearest pixel edge; a side thinner than a pixel keeps one pixel.
void RoundSpan(double& lo, double& hi, double offset) {
    double a = std::floor(lo + offset + 0.5), b = std::floor(hi + offset + 0.5);
    if (a == b) b = a + 1;
    lo = a - offset;
    hi = b - offset;
}

// Edges moved out to the pixel edges around them (a clip keeps every pixel it touches).
void WidenSpan(double& lo, double& hi, double offset) {
    lo = std::floor(lo + offset + GridSlack) - offset;
    hi = std::ceil(hi + offset - GridSlack) - offset;
    if (hi <= lo) hi = lo + 1;
}

// When every subpath is an axis-aligned rectangle: the path with each rectangle's edges
// on pixel edges, rounded (widen false) or moved outwards (widen true). The corners keep
// their order, so holes stay holes.
bool GridRectangles(const TPDFDevicePath& path, double offset, bool widen, TPDFDevicePath& out) {
    std::vector<std::uint8_t> snap;
    if (!GridLines(path, snap)) return false;
    out = path;
    const double* v = path.Coords.data();
    double* w = out.Coords.data();
    std::size_t point = 0, i = 0;
    const std::size_t n = path.Ops.size();
    while (i < n) {
        // One subpath: a move, three or four lines, perhaps a close.
        const std::size_t first = point++;
        std::size_t lines = 0;
        ++i;
        while (i < n && path.Ops[i] == TPDFDevicePath::OpLine) {
            ++lines;
            ++point;
            ++i;
        }
        if (i < n && path.Ops[i] == TPDFDevicePath::OpClose) ++i;
        if (lines < 3 || lines > 4) return false;
        double x0 = v[2 * first], y0 = v[2 * first + 1], x1 = x0, y1 = y0;
        int xs = 0, ys = 0; // corners off the first corner's x, and off its y
        for (std::size_t k = first; k < point; ++k) {
            const double x = v[2 * k], y = v[2 * k + 1];
            xs += std::fabs(x - v[2 * first]) >= GridSlack;
            ys += std::fabs(y - v[2 * first + 1]) >= GridSlack;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        if (lines == 4) { // the fourth line must come back to the start
            if (std::fabs(v[2 * (point - 1)] - v[2 * first]) >= GridSlack ||
                std::fabs(v[2 * (point - 1) + 1] - v[2 * first + 1]) >= GridSlack)
                return false;
        }
        if (xs != 2 || ys != 2) return false;
        double nx0 = x0, nx1 = x1, ny0 = y0, ny1 = y1;
        if (widen) {
            WidenSpan(nx0, nx1, offset);
            WidenSpan(ny0, ny1, offset);
        } else {
            RoundSpan(nx0, nx1, offset);
            RoundSpan(ny0, ny1, offset);
        }
        for (std::size_t k = first; k < point; ++k) {
            w[2 * k] = v[2 * k] - x0 < x1 - v[2 * k] ? nx0 : nx1;
            w[2 * k + 1] = v[2 * k + 1] - y0 < y1 - v[2 * k + 1] ? ny0 : ny1;
        }
    }
    return point > 0;
}

} // namespace

TPDFPicasso::TPDFPicasso() : CurrentPath(std::make_unique<TPDFDevicePath>()) {}

TPDFPicasso::~TPDFPicasso() = default; // the painter writes the bitmap as it goes

void TPDFPicasso::Detach(const TGDIPlusSettings& settings) {
    AppendDeferredGlyphs(); // the path outlives the painter; the masks do not
    Settings = settings;
    CollectPathPoints = settings.CollectPathPoints != 0;
    Painter.reset();
    Target = nullptr;
    BackEnd = BackEndNone;
    ClipNodes.clear();
    SavedClipNodes.clear();
    CurrentClipNode = -1;
    CurrentClipId = 0;
    ClipPointsKept = 0;
    GlyphMasks.reset(); // masks follow the painter's anti-aliasing and pixel offset
    PathGlyphs.clear();
    GlyphPathOps = CurrentPath->Ops.empty() ? 0 : std::numeric_limits<std::size_t>::max();
}

void TPDFPicasso::AttachGdiPlus(TPDFBitmap& target, const TGDIPlusSettings& settings) {
    Detach(settings);
    const bool surface = target.BitsPerPixel() == 32 && target.AlphaIgnored();
    if ((target.BitsPerPixel() != 24 && !surface) || target.Empty()) return;
    Painter = std::make_unique<TPDFCairoPainter>(target);
    Target = &target;
    BackEnd = BackEndGdiPlus;
    ApplyVectorQuality();
}

void TPDFPicasso::AttachVectorPage(TPDFVectorDocument& document, double resolution, double originX,
                                   double originY, const TGDIPlusSettings& settings) {
    Detach(settings);
    if (!document.PageOpen()) return;
    Painter = std::make_unique<TPDFCairoPainter>(document, resolution, originX, originY);
    BackEnd = BackEndGdiPlus;
    ApplyVectorQuality();
}

void TPDFPicasso::Flush() {
    if (Painter) Painter->Flush();
}

void TPDFPicasso::TakeGlyphMaskStore(std::shared_ptr<TGlyphMasks> store) {
    if (!store || !Target || !Painter || !Painter->DrawsRaster() || !PathGlyphs.empty()) return;
    const TQuality q = VectorQuality(Settings);
    if (store->Antialias != q.Antialias || store->Offset != q.Offset) return;
    GlyphMasks = std::move(store);
}

bool TPDFPicasso::BackEndHealthy() const {
    return !Painter || Painter->Healthy();
}

void TPDFPicasso::ApplyVectorQuality() {
    if (!Painter) return;
    const TQuality q = VectorQuality(Settings);
    Painter->SetAntialias(q.Antialias);
    Painter->SetPixelOffset(q.Offset, q.Offset);
}

// ---------------------------------------------------------------- path

void TPDFPicasso::TrackPoint(double x, double y) {
    if (std::fabs(x) > ClipUsableRange || std::fabs(y) > ClipUsableRange) PathUsableAsClip = false;
}

// The path operations call these, never the virtual ones, so that a descendant sees
// only the calls made from outside.
void TPDFPicasso::ResetPath() {
    CurrentPath->Clear();
    PathGlyphs.clear();
    GlyphPathOps = 0;
    GlyphsDeferred = false;
    // Past the budget the masks go; the glyphs of later text are made anew.
    if (GlyphMasks && GlyphMasks->Full()) GlyphMasks->Clear();
    PathOpen = false;
    PathUsableAsClip = true;
}

void TPDFPicasso::NewPath() {
    ResetPath();
}

// Calls with coordinates that are not finite are dropped: they would poison the path.
static bool Finite(std::initializer_list<double> v) {
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

void TPDFPicasso::MoveTo(double x, double y) {
    AppendDeferredGlyphs();
    AddMove(x, y);
}

void TPDFPicasso::AddMove(double x, double y) {
    if (!Finite({x, y})) return;
    CurrentPath->MoveTo(x, y);
    PathOpen = true;
    CurrentPointX = SubpathStartX = x;
    CurrentPointY = SubpathStartY = y;
    TrackPoint(x, y);
}

void TPDFPicasso::LineTo(double x, double y) {
    AppendDeferredGlyphs();
    if (!Finite({x, y})) return;
    if (!PathOpen) AddMove(CurrentPointX, CurrentPointY); // a segment starts at the current point
    CurrentPath->LineTo(x, y);
    CurrentPointX = x;
    CurrentPointY = y;
    TrackPoint(x, y);
}

void TPDFPicasso::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    AppendDeferredGlyphs();
    AddCurve(x1, y1, x2, y2, x3, y3);
}

void TPDFPicasso::AddCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!Finite({x1, y1, x2, y2, x3, y3})) return;
    if (!PathOpen) AddMove(CurrentPointX, CurrentPointY);
    CurrentPath->CurveTo(x1, y1, x2, y2, x3, y3);
    CurrentPointX = x3;
    CurrentPointY = y3;
    TrackPoint(x3, y3);
}

void TPDFPicasso::QuadCurveTo(double xc, double yc, double x, double y) {
    AppendDeferredGlyphs();
    if (!Finite({xc, yc, x, y})) return;
    TPDFPoint c1, c2;
    QuadraticToCubic({CurrentPointX, CurrentPointY}, {xc, yc}, {x, y}, c1, c2);
    AddCurve(c1.X, c1.Y, c2.X, c2.Y, x, y);
}

void TPDFPicasso::ClosePath() {
    AppendDeferredGlyphs();
    if (!PathOpen) return;
    CurrentPath->Close();
    // As PDF means it: after closing, the current point is where the subpath began
    // (the original left it at the last segment's end).
    CurrentPointX = SubpathStartX;
    CurrentPointY = SubpathStartY;
}

// ---------------------------------------------------------------- painting

double TPDFPicasso::EffectiveStrokeWidth() const {
    double w = FiniteOr(PenWidth, 1);
    if (w < 0) w = 0;
    if (Settings.ThinLinePixels > 0 && w <= 1) w = Settings.ThinLinePixels;
    // A zero-width line is one pixel wide. Other thin lines keep their width down to half
    // a pixel: widened to a full pixel, slanted strokes (map coasts, curves of charts)
    // come out darker and bolder than the other readers draw them. Horizontal and
    // vertical rules are put on whole pixels in Paint.
    if (w <= 0) return 1.0;
    return std::max(w, 0.5);
}

bool TPDFPicasso::MakeFillPaint(TPDFPaint& paint) const {
    const TPDFPatternBrush* brush = FillPattern;
    if (!brush) {
        paint.Kind = TPDFPaint::TKind::Solid;
        paint.Rgb = static_cast<std::uint32_t>(FillRGB) & 0xFFFFFF;
        paint.Alpha = QuantizedAlpha(FillAlpha);
        return paint.Alpha > 0;
    }
    if (brush->BrushKind == TPDFPatternBrush::BrushAxial) {
        const auto& s = brush->GradientSamples;
        if (s.empty()) return false;
        TPDFMatrix m;
        ConcatMatrix(m, brush->PatternTransform, UserMatrix);
        const TPDFPoint a = TransformPoint(m, {brush->AxisPoints[0], brush->AxisPoints[1]});
        const TPDFPoint b = TransformPoint(m, {brush->AxisPoints[2], brush->AxisPoints[3]});
        paint.Kind = TPDFPaint::TKind::LinearGradient;
        paint.X0 = a.X;
        paint.Y0 = a.Y;
        paint.X1 = b.X;
        paint.Y1 = b.Y;
        paint.Stops.clear();
        // Opaque samples spread evenly (a preset blend when there are three or more).
        // More stops than the axis has pixels show nothing more: every k-th is taken.
        const std::size_t n = s.size();
        const double axisPixels = std::hypot(b.X - a.X, b.Y - a.Y);
        std::size_t step = 1;
        if (n > 2 && std::isfinite(axisPixels) && axisPixels + 1 < static_cast<double>(n))
            step = static_cast<std::size_t>(std::ceil(static_cast<double>(n - 1) / std::max(axisPixels, 1.0)));
        for (std::size_t i = 0; i < std::max<std::size_t>(n, 2); i += step) {
            const TPDFGradientSample& c = s[std::min(i, n - 1)];
            const double at =
                n <= 2 ? static_cast<double>(i) : static_cast<double>(i) / static_cast<double>(n - 1);
            paint.Stops.push_back({at, Byte(c.R) | (Byte(c.G) << 8) | (Byte(c.B) << 16)});
        }
        if (n > 2 && paint.Stops.back().Offset < 1) {
            const TPDFGradientSample& c = s[n - 1];
            paint.Stops.push_back({1.0, Byte(c.R) | (Byte(c.G) << 8) | (Byte(c.B) << 16)});
        }
        return true;
    }
    if (brush->BrushKind == TPDFPatternBrush::BrushTiling) {
        if (!brush->CellImage || brush->CellImage->Empty()) return false;
        TPDFMatrix t;
        if (brush->UseCellToPattern) {
            ConcatMatrix(t, brush->CellToPattern, brush->PatternTransform);
            ConcatMatrix(t, t, UserMatrix);
        } else {
            t = brush->PatternTransform;
            if (AreaHeight > 0) t.F = AreaHeight - t.F;
            if (brush->CellScale != 1) {
                const TPDFMatrix scale{brush->CellScale, 0, 0, brush->CellScale, 0, 0};
                ConcatMatrix(t, scale, t);
            }
        }
        paint.Kind = TPDFPaint::TKind::Texture;
        paint.Texture = brush->CellImage.get();
        paint.TextureOwner = brush->CellImage;
        paint.TextureToDevice = ToDevice(t);
        paint.TextureFilter = VectorQuality(Settings).Filter;
        return true;
    }
    return false; // no brush: the area stays unpainted
}

void TPDFPicasso::Paint(bool fill, bool stroke) {
    if (fill && !stroke && !ClipPending && Painter && !PathGlyphs.empty() &&
        GlyphPathOps == CurrentPath->Ops.size() && FillGlyphMasks()) {
        ResetPath();
        return;
    }
    AppendDeferredGlyphs();
    if (Painter && !CurrentPath->Empty()) {
        // A lone line gets a zero-length line at its end, as the original does before
        // painting a two-point path (Cairo draws the same either way).
        std::size_t lines = 0, curves = 0;
        for (auto op : CurrentPath->Ops) {
            lines += op == TPDFDevicePath::OpLine;
            curves += op == TPDFDevicePath::OpCurve;
        }
        if (lines == 1 && curves == 0) CurrentPath->LineTo(CurrentPointX, CurrentPointY);

        // On a page bitmap, rectangles and straight rules land on whole pixels.
        const bool onGrid = Target != nullptr;
        const double offset = VectorQuality(Settings).Offset;
        TPDFDevicePath adjusted;
        if (fill) {
            TPDFPaint paint;
            const bool grid = onGrid && GridRectangles(*CurrentPath, offset, false, adjusted);
            if (MakeFillPaint(paint))
                Painter->Fill(grid ? adjusted : *CurrentPath,
                              FillRule == 2 ? TPDFFillRule::EvenOdd : TPDFFillRule::NonZero, paint);
        }
        if (stroke) {
            TPDFStrokeStyle style;
            style.Width = EffectiveStrokeWidth();
            double pen = style.Width;
            const double asked = PenWidth > 0 && std::isfinite(PenWidth) ? PenWidth : 0;
            const bool grid = onGrid && GridStroke(*CurrentPath, asked, style.Width, offset, adjusted, pen);
            style.Width = pen;
            style.Cap = PenCap;
            style.Join = PenJoin;
            style.MiterLimit = PenMiterLimit;
            // Dashes come in multiples of the pen width the interpreter asked for;
            // a hairline keeps dash lengths of its own width (one pixel).
            const double unit = PenWidth > 0 && std::isfinite(PenWidth) ? PenWidth : style.Width;
            for (float d : PenDashes) style.Dashes.push_back(static_cast<double>(d) * unit);
            style.DashOffset = PenDashOffset * unit;
            // Cairo's stroker is PDF's where the original pen differed, and is kept:
            // a miter past the limit becomes a bevel (the original cut it off at the
            // limit); every dash gets the line's own caps (the original gave square-
            // capped lines flat dash ends); zero-length dashes with round caps are dots
            // (the original drew nothing).
            Painter->Stroke(grid ? adjusted : *CurrentPath, style, static_cast<std::uint32_t>(StrokeRGB) & 0xFFFFFF,
                            QuantizedAlpha(StrokeAlpha));
        }
        // The fill used FillRule; the clip keeps the rule W or W* gave it.
        if (ClipPending) IntersectClip(ClipRule);
    }
    ClipPending = false;
    ResetPath();
}

// ---------------------------------------------------------------- glyph masks

namespace {

// The outline of commands under m, as the path calls would append it to an empty path.
void OutlineOf(const std::vector<ShapeCommand>& commands, const TPDFMatrix& m, TPDFDevicePath& out) {
    out.Clear();
    TPDFPoint cur, start;
    auto at = [&m](const ShapeCommand& c, int i) { return TransformPoint(m, {c.V[i], c.V[i + 1]}); };
    for (const ShapeCommand& c : commands) {
        switch (c.Kind) {
        case ShapeCommand::Move:
            cur = start = at(c, 0);
            out.MoveTo(cur.X, cur.Y);
            break;
        case ShapeCommand::Line:
            cur = at(c, 0);
            out.LineTo(cur.X, cur.Y);
            break;
        case ShapeCommand::Curve: {
            const TPDFPoint p1 = at(c, 0), p2 = at(c, 2);
            cur = at(c, 4);
            out.CurveTo(p1.X, p1.Y, p2.X, p2.Y, cur.X, cur.Y);
            break;
        }
        case ShapeCommand::QuadCurve: {
            const TPDFPoint q = at(c, 0), p = at(c, 2);
            TPDFPoint c1, c2;
            QuadraticToCubic(cur, q, p, c1, c2);
            out.CurveTo(c1.X, c1.Y, c2.X, c2.Y, p.X, p.Y);
            cur = p;
            break;
        }
        case ShapeCommand::Close:
            out.Close();
            cur = start;
            break;
        default:
            break;
        }
    }
}

// Whole pixel and phase (0 .. phases - 1) of a coordinate.
void SplitPosition(double v, int phases, int& whole, int& phase) {
    double w = std::floor(v);
    phase = static_cast<int>(RoundHalfAway((v - w) * phases));
    if (phase == phases) {
        w += 1;
        phase = 0;
    }
    whole = static_cast<int>(w);
}

} // namespace

void TPDFPicasso::AppendShape(const TPDFGenericShape& shape, const TPDFMatrix& m) {
    if (shape.Items().empty()) return;
    // A path of glyphs alone keeps their outlines back: a mask fill never needs them.
    const bool onlyGlyphs = GlyphPathOps == CurrentPath->Ops.size();
    if (onlyGlyphs && (GlyphsDeferred || CurrentPath->Empty()) && NoteGlyph(shape, m)) {
        GlyphsDeferred = true;
        return;
    }
    AppendDeferredGlyphs();
    const std::size_t before = CurrentPath->Ops.size();
    const bool stillGlyphs = GlyphPathOps == before;
    TPDFGenericCanvas::AppendShape(shape, m);
    if (!stillGlyphs || CurrentPath->Ops.size() == before) return;
    GlyphPathOps = NoteGlyph(shape, m) ? CurrentPath->Ops.size() : std::numeric_limits<std::size_t>::max();
}

void TPDFPicasso::AppendDeferredGlyphs() {
    if (!GlyphsDeferred) return;
    GlyphsDeferred = false;
    const TGlyphMasks& cache = *GlyphMasks;
    for (const TPlacedGlyph& g : PathGlyphs)
        ReplayShapeCommands(*this, cache.Shapes[cache.Masks[g.Mask].Key.Shape].Commands, g.M);
    GlyphPathOps = CurrentPath->Ops.size();
}

// Notes shape under m as one of the current path's glyphs; false when it cannot be drawn from
// a mask (the path is then filled as an outline).
bool TPDFPicasso::NoteGlyph(const TPDFGenericShape& shape, const TPDFMatrix& m) {
    if (!Target || !Painter || !Painter->DrawsRaster()) return false;
    if (!MatrixIsFinite(m) || std::fabs(m.E) > 1e6 || std::fabs(m.F) > 1e6) return false;
    if (!GlyphMasks) {
        GlyphMasks = std::make_shared<TGlyphMasks>();
        const TQuality q = VectorQuality(Settings);
        GlyphMasks->Antialias = q.Antialias;
        GlyphMasks->Offset = q.Offset;
    }
    TGlyphMasks& cache = *GlyphMasks;

    std::uint32_t shapeIndex;
    auto found = cache.ShapeIndex.find(shape.Stamp());
    if (found != cache.ShapeIndex.end()) {
        shapeIndex = found->second;
    } else {
        const std::vector<ShapeCommand>& items = shape.Items();
        // An outline of its own: it starts a subpath and paints nothing.
        if (items.empty() || items.front().Kind != ShapeCommand::Move) return false;
        for (const ShapeCommand& c : items)
            if (c.Kind < ShapeCommand::Move || c.Kind > ShapeCommand::Close) return false;
        if (cache.Full()) return false;
        shapeIndex = static_cast<std::uint32_t>(cache.Shapes.size());
        cache.Shapes.push_back({items});
        cache.Bytes += items.size() * sizeof(ShapeCommand) + sizeof(TGlyphMasks::TShape);
        cache.ShapeIndex.emplace(shape.Stamp(), shapeIndex);
    }

    int x, y, px, py;
    SplitPosition(m.E, TGlyphMasks::Phases, x, px);
    SplitPosition(m.F, TGlyphMasks::Phases, y, py);
    const TGlyphMasks::TMaskKey key{shapeIndex, m.A, m.B, m.C, m.D, px, py};
    std::uint32_t maskIndex;
    auto known = cache.MaskIndex.find(key);
    if (known != cache.MaskIndex.end()) {
        maskIndex = known->second;
    } else {
        if (cache.Full()) return false;
        maskIndex = static_cast<std::uint32_t>(cache.Masks.size());
        cache.Masks.push_back({});
        cache.Masks.back().Key = key;
        cache.MaskIndex.emplace(key, maskIndex);
    }
    PathGlyphs.push_back({maskIndex, x, y, m});
    return true;
}

// Fills the current path (glyphs only) from their masks; false, drawing nothing, when a
// glyph has no mask (too large) or the fill is not what masks give: glyphs painted one by
// one equal one fill of them all only for an opaque solid colour and the non-zero rule
// (even-odd would empty where two glyphs overlap, translucency would darken there twice).
bool TPDFPicasso::FillGlyphMasks() {
    if (FillPattern || QuantizedAlpha(FillAlpha) != 1 || FillRule == 2 || !GlyphMasks) return false;
    TGlyphMasks& cache = *GlyphMasks;
    TPDFDevicePath outline;
    for (const TPlacedGlyph& g : PathGlyphs) {
        TGlyphMasks::TMask& mask = cache.Masks[g.Mask];
        if (mask.Made) {
            if (!mask.Coverage) return false;
            continue;
        }
        if (cache.Bytes > TGlyphMasks::MaxBytes) return false; // the outline is filled; ResetPath clears
        const TGlyphMasks::TMaskKey& k = mask.Key;
        const TPDFMatrix local{k.A, k.B, k.C, k.D, static_cast<double>(k.PhaseX) / TGlyphMasks::Phases,
                               static_cast<double>(k.PhaseY) / TGlyphMasks::Phases};
        OutlineOf(cache.Shapes[k.Shape].Commands, local, outline);
        mask.Coverage = Painter->MakeCoverageMask(outline, TPDFFillRule::NonZero);
        mask.Made = true;
        if (!mask.Coverage) return false;
        cache.Bytes += mask.Coverage->Bytes();
    }
    const auto rgb = static_cast<std::uint32_t>(FillRGB) & 0xFFFFFF;
    MaskPlacements.clear();
    for (const TPlacedGlyph& g : PathGlyphs)
        MaskPlacements.push_back({cache.Masks[g.Mask].Coverage.get(), g.X, g.Y});
    Painter->FillCoverageMasks(MaskPlacements, rgb);
    return true;
}

void TPDFPicasso::StrokePath() {
    Paint(false, true);
}
void TPDFPicasso::FillPath() {
    Paint(true, false);
}
void TPDFPicasso::FillStrokePath() {
    Paint(true, true);
}

void TPDFPicasso::EndPathNoPaint() {
    AppendDeferredGlyphs();
    if (Painter && ClipPending && Settings.ClipOnEndPath && PathUsableAsClip) IntersectClip(ClipRule);
    ClipPending = false;
    ResetPath();
}

// ---------------------------------------------------------------- clipping

void TPDFPicasso::SetClipPending(std::uint8_t rule) {
    ClipPending = true;
    ClipRule = rule == 2 ? 2 : 1;
    ClipDirty = true;
}

void TPDFPicasso::IntersectClip(std::uint8_t rule) {
    const std::size_t points = CurrentPath->PointCount() + 1;
    if (ClipPointsKept + points > PDFLimits().MaxClipPathPoints)
        throw EPDFLimitExceeded("too many clip paths on one page");
    ClipPointsKept += points;
    TClipNode node;
    node.Parent = CurrentClipNode;
    node.Depth = CurrentClipNode < 0 ? 1 : ClipNodes[static_cast<std::size_t>(CurrentClipNode)].Depth + 1;
    node.Rule = rule == 2 ? TPDFFillRule::EvenOdd : TPDFFillRule::NonZero;
    // A rectangular clip on the page bitmap keeps every pixel it touches.
    if (!(Target && GridRectangles(*CurrentPath, VectorQuality(Settings).Offset, true, node.Path)))
        node.Path = *CurrentPath;
    Painter->PushClip(node.Path, node.Rule, node.Depth <= MirroredClipDepth);
    ClipNodes.push_back(std::move(node));
    CurrentClipNode = static_cast<int>(ClipNodes.size()) - 1;
    CurrentClipId = -1;
    ClipDirty = true;
}

int TPDFPicasso::SaveClip() {
    if (!Painter) return 0;
    if (CurrentClipId < 0) {
        SavedClipNodes.push_back(CurrentClipNode);
        CurrentClipId = static_cast<int>(SavedClipNodes.size());
    }
    ClipDirty = false;
    return CurrentClipId;
}

void TPDFPicasso::RestoreClip(int id) {
    if (!Painter || id == CurrentClipId) return;
    if (id < 0 || static_cast<std::size_t>(id) > SavedClipNodes.size()) return;
    MoveClipTo(id == 0 ? -1 : SavedClipNodes[static_cast<std::size_t>(id) - 1]);
    CurrentClipId = id;
}

// Brings the painter's clip from the current node to target: back to the deepest
// node both chains share, then forward along target's chain. Restores need not nest,
// so this is not a plain pop.
void TPDFPicasso::MoveClipTo(int target) {
    if (target == CurrentClipNode) return;
    auto depth = [this](int n) { return n < 0 ? 0 : ClipNodes[static_cast<std::size_t>(n)].Depth; };
    auto parent = [this](int n) { return ClipNodes[static_cast<std::size_t>(n)].Parent; };
    int a = CurrentClipNode, b = target;
    while (depth(a) > depth(b)) a = parent(a);
    while (depth(b) > depth(a)) b = parent(b);
    while (a != b) {
        a = parent(a);
        b = parent(b);
    }
    const int base = std::min(depth(a), MirroredClipDepth - 1);
    Painter->PopClips(std::min(depth(CurrentClipNode), MirroredClipDepth) - base);
    std::vector<int> forward;
    for (int n = target; depth(n) > base; n = parent(n)) forward.push_back(n);
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) {
        const TClipNode& node = ClipNodes[static_cast<std::size_t>(*it)];
        Painter->PushClip(node.Path, node.Rule, node.Depth <= MirroredClipDepth);
    }
    CurrentClipNode = target;
}

void TPDFPicasso::FillClipWithPattern() {
    if (!Painter) return;
    double x0, y0, x1, y1;
    if (!Painter->ClipBounds(x0, y0, x1, y1)) return;
    TPDFDevicePath rect;
    rect.MoveTo(x0, y0);
    rect.LineTo(x1, y0);
    rect.LineTo(x1, y1);
    rect.LineTo(x0, y1);
    rect.Close();
    TPDFPaint paint;
    if (MakeFillPaint(paint)) Painter->Fill(rect, TPDFFillRule::NonZero, paint);
}

// ---------------------------------------------------------------- images

void TPDFPicasso::DrawBitmapOnPoints(const TPDFBitmap& bitmap, bool keyed, std::uint32_t keyLow,
                                     std::uint32_t keyHigh, double x0, double y0, double x1, double y1,
                                     double x2, double y2, TPDFBitmap* givenUp) {
    if (!Painter || bitmap.Empty() || !Finite({x0, y0, x1, y1, x2, y2})) return;
    const double w = bitmap.Width(), h = bitmap.Height();
    TPDFImageDraw how;
    how.ImageToDevice = {(x1 - x0) / w, (y1 - y0) / w, (x2 - x0) / h, (y2 - y0) / h, x0, y0};
    const TQuality q = ImageQuality(Settings);
    how.Filter = q.Filter;
    how.EdgeAntialias = q.Antialias;
    how.ColorKey = keyed;
    how.KeyLow = keyLow & 0xFFFFFF;
    how.KeyHigh = keyHigh & 0xFFFFFF;
    // Image quality holds for this one draw; the vector settings are untouched.
    if (givenUp)
        Painter->DrawImageInPlace(*givenUp, how);
    else
        Painter->DrawImage(bitmap, how);
}

void TPDFPicasso::DrawImagePoints(const TPDFBitmap& bitmap, double x0, double y0, double x1, double y1,
                                  double x2, double y2) {
    DrawBitmapOnPoints(bitmap, false, 0, 0, x0, y0, x1, y1, x2, y2);
}

void TPDFPicasso::DrawImagePointsTaking(TPDFBitmap& bitmap, double x0, double y0, double x1, double y1,
                                        double x2, double y2) {
    DrawBitmapOnPoints(bitmap, false, 0, 0, x0, y0, x1, y1, x2, y2, &bitmap);
}

void TPDFPicasso::DrawBitmapKeyed(const TPDFBitmap& bitmap, std::uint32_t keyLow, std::uint32_t keyHigh,
                                  double x0, double y0, double x1, double y1, double x2, double y2) {
    DrawBitmapOnPoints(bitmap, true, keyLow, keyHigh, x0, y0, x1, y1, x2, y2);
}

bool TPDFPicasso::DecodeStream(std::string_view stream, TPDFBitmap& out) {
    if (stream.size() >= 2 && stream[0] == 'B' && stream[1] == 'M')
        return TPDFBitmap::LoadFromBMP(stream, out);
    if (stream.substr(0, 4) == "\x89PNG") return DecodePNGBytes(stream, out);
    if (OnDecodeImage) {
        try {
            return OnDecodeImage(stream, out);
        } catch (const EPDFError&) {
            return false; // an image that cannot be loaded is skipped
        }
    }
    return false;
}

void TPDFPicasso::DrawImageStream(std::string_view stream, double x0, double y0, double x1, double y1,
                                  double x2, double y2) {
    if (!Painter) return;
    TPDFBitmap bitmap;
    if (DecodeStream(stream, bitmap)) DrawImagePoints(bitmap, x0, y0, x1, y1, x2, y2);
}

void TPDFPicasso::DrawImageStreamKeyed(std::string_view stream, std::int32_t width, std::int32_t height,
                                       std::uint32_t keyLow, std::uint32_t keyHigh, double x0, double y0,
                                       double x1, double y1, double x2, double y2) {
    if (!Painter) return;
    TPDFBitmap bitmap;
    if (!DecodeStream(stream, bitmap)) return;
    // Only the source rectangle 0, 0, width, height is drawn.
    if (width > 0 && height > 0 && (width < bitmap.Width() || height < bitmap.Height()) &&
        (bitmap.BitsPerPixel() == 24 || bitmap.BitsPerPixel() == 32)) {
        const std::int32_t w = std::min(width, bitmap.Width()), h = std::min(height, bitmap.Height());
        TPDFBitmap part(w, h, bitmap.BitsPerPixel());
        const std::size_t bytes =
            static_cast<std::size_t>(w) * static_cast<std::size_t>(bitmap.BitsPerPixel() / 8);
        for (std::int32_t y = 0; y < h; ++y) std::copy_n(bitmap.ScanLine(y), bytes, part.ScanLine(y));
        bitmap = std::move(part);
    }
    DrawBitmapKeyed(bitmap, keyLow, keyHigh, x0, y0, x1, y1, x2, y2);
}

void TPDFPicasso::DrawBitmapRect(const TPDFBitmap& bitmap, double x, double y, double width, double height) {
    DrawImagePoints(bitmap, x, y, x + width, y, x, y + height);
}

void TPDFPicasso::DrawImageStreamRect(std::string_view stream, bool useColorManagement, int frame, double x,
                                      double y, double width, double height) {
    (void)useColorManagement;
    (void)frame;
    if (!Painter) return;
    TPDFBitmap bitmap;
    if (DecodeStream(stream, bitmap)) DrawBitmapRect(bitmap, x, y, width, height);
}

// ---------------------------------------------------------------- state

void TPDFPicasso::SetMatrix(const TPDFMatrix& m) {
    UserMatrix = m;
}
TPDFMatrix TPDFPicasso::GetMatrix() const {
    return UserMatrix;
}

void TPDFPicasso::SetFillColor(std::int32_t rgb) {
    FillRGB = rgb & 0xFFFFFF;
    FillPattern = nullptr;
}
void TPDFPicasso::SetStrokeColor(std::int32_t rgb) {
    StrokeRGB = rgb & 0xFFFFFF;
    StrokePattern = nullptr;
}
void TPDFPicasso::SetFillPattern(const TPDFPatternBrush* pattern) {
    FillPattern = pattern;
}
void TPDFPicasso::SetStrokePattern(const TPDFPatternBrush* pattern) {
    StrokePattern = pattern;
}
void TPDFPicasso::SetFillAlpha(double alpha) {
    FillAlpha = ClampDouble(alpha, 0, 1);
}
void TPDFPicasso::SetStrokeAlpha(double alpha) {
    StrokeAlpha = ClampDouble(alpha, 0, 1);
}
void TPDFPicasso::SetPenWidth(double width) {
    PenWidth = FiniteOr(width, 1);
}
void TPDFPicasso::SetPenCap(int cap) {
    PenCap = cap >= 0 && cap <= 2 ? cap : 0;
}
void TPDFPicasso::SetPenJoin(int join) {
    PenJoin = join >= 0 && join <= 2 ? join : 0;
}
void TPDFPicasso::SetPenMiterLimit(double limit) {
    PenMiterLimit = FiniteOr(limit, 10);
}
void TPDFPicasso::SetPenDashes(const std::vector<float>& dashes, double offset) {
    PenDashes = dashes;
    PenDashOffset = FiniteOr(offset, 0);
}
void TPDFPicasso::SetBlendMode(std::uint8_t mode) {
    BlendMode = mode;
}
void TPDFPicasso::SetFillRule(std::uint8_t rule) {
    FillRule = rule == 2 ? 2 : 1;
}
void TPDFPicasso::SetAreaHeight(double height) {
    AreaHeight = FiniteOr(height, 0);
}
void TPDFPicasso::SetCollectPathPoints(bool on) {
    CollectPathPoints = on;
}

} // namespace corvane
