// Device paths and their cutting to a rectangle, for the painter's fills and strokes far
// off the surface.
#include "platform/VarnelPDFLibraryCairo.h"

#include <algorithm>
#include <cmath>

namespace corvane {
// ---------------------------------------------------------------- device path

void TPDFDevicePath::MoveTo(double x, double y) {
    Ops.push_back(OpMove);
    Coords.push_back(x);
    Coords.push_back(y);
    // Remembered so that a segment added after Close can reopen a subpath here, as LineTo and
    // CurveTo do.
    StartX = x;
    StartY = y;
    AfterClose = false;
}

void TPDFDevicePath::LineTo(double x, double y) {
    // After Close the next segment first inserts a move back to the closed subpath's start, so
    // ForEachSubpath sees a new subpath: MoveTo(0,0), LineTo(5,0), Close, LineTo(5,5) stores
    // Move(0,0) Line(5,0) Close Move(0,0) Line(5,5).
    if (AfterClose) MoveTo(StartX, StartY);
    Ops.push_back(OpLine);
    Coords.push_back(x);
    Coords.push_back(y);
}

void TPDFDevicePath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (AfterClose) MoveTo(StartX, StartY);
    Ops.push_back(OpCurve);
    Coords.insert(Coords.end(), {x1, y1, x2, y2, x3, y3});
}

void TPDFDevicePath::Close() {
    // A Close on an empty path, or right after another Close, is dropped, so a subpath ends in at
    // most one OpClose, which CutPathForStroke tests as its last operation.
    if (Ops.empty() || AfterClose) return;
    Ops.push_back(OpClose);
    AfterClose = true;
}

void TPDFDevicePath::Clear() {
    Ops.clear();
    Coords.clear();
    // Clearing AfterClose stops the next segment from reading the stored start.
    AfterClose = false;
}

// ---------------------------------------------------------------- guard cutting

namespace {

struct TPt {
    double X, Y;
};

struct TRect {
    double X0, Y0, X1, Y1;
    bool Contains(TPt p) const { return p.X >= X0 && p.X <= X1 && p.Y >= Y0 && p.Y <= Y1; }
};

struct TBox {
    double X0, Y0, X1, Y1;
};

// Bounding box of n points; n must be at least 1, since p[0] seeds it.
TBox BoxOf(const TPt* p, int n) {
    TBox b{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (int i = 1; i < n; ++i) {
        b.X0 = std::min(b.X0, p[i].X);
        b.Y0 = std::min(b.Y0, p[i].Y);
        b.X1 = std::max(b.X1, p[i].X);
        b.Y1 = std::max(b.Y1, p[i].Y);
    }
    return b;
}

// Both tests include the rectangle's borders: a box touching a border counts as inside and not as
// disjoint.
bool BoxInside(const TBox& b, const TRect& r) {
    return b.X0 >= r.X0 && b.X1 <= r.X1 && b.Y0 >= r.Y0 && b.Y1 <= r.Y1;
}
bool BoxDisjoint(const TBox& b, const TRect& r) {
    return b.X1 < r.X0 || b.X0 > r.X1 || b.Y1 < r.Y0 || b.Y0 > r.Y1;
}

// An edge of a subpath: a line or (only when wholly inside the rectangle) a curve.
struct TEdge {
    bool Curve;
    TPt C1, C2, End;
};

// Curve splitting stops after 24 halvings, or once both control points lie within 0.05 pixel of
// the chord.
constexpr int MaxSubdivision = 24;
constexpr double FlatTolerance = 0.05;

double DistToChord(TPt p, TPt a, TPt b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len = std::hypot(dx, dy);
    // A chord of zero length (a curve looping back to its start) measures the plain distance to
    // its start point instead.
    if (len == 0) return std::hypot(p.X - a.X, p.Y - a.Y);
    return std::fabs((p.X - a.X) * dy - (p.Y - a.Y) * dx) / len;
}

// Splits a cubic into pieces that are inside the rectangle (kept as curves), away from
// it (replaced by their chord: the curve and the chord then bound a region outside
// the rectangle, so winding numbers inside do not change) or flat (chords).
template <typename Emit>
void SplitCurve(TPt p0, TPt p1, TPt p2, TPt p3, const TRect& r, int depth, Emit&& emit) {
    const TPt pts[4] = {p0, p1, p2, p3};
    const TBox box = BoxOf(pts, 4);
    // The order matters: a curve whose control box is inside is kept whole; otherwise one that is
    // off the rectangle, too deep or flat becomes a line to p3.
    if (BoxInside(box, r)) {
        emit(TEdge{true, p1, p2, p3});
        return;
    }
    if (BoxDisjoint(box, r) || depth >= MaxSubdivision ||
        std::max(DistToChord(p1, p0, p3), DistToChord(p2, p0, p3)) <= FlatTolerance) {
        emit(TEdge{false, {}, {}, p3});
        return;
    }
    // De Casteljau split at t = 0.5: m is on the curve and both halves share it, so the emitted
    // edges stay connected.
    auto mid = [](TPt a, TPt b) { return TPt{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    const TPt a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
    const TPt ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    SplitCurve(p0, a, ab, m, r, depth + 1, emit);
    SplitCurve(m, bc, c, p3, r, depth + 1, emit);
}

// Edges of one subpath [from, to) with coordinates from index c; closeCycle adds the
// edge back to the start.
void SubpathEdges(const TPDFDevicePath& path, std::size_t from, std::size_t to, std::size_t c, const TRect& r,
                  bool closeCycle, TPt& start, std::vector<TEdge>& edges) {
    const double* v = path.Coords.data();
    // The subpath's first coordinate pair is its move; edges store only their end points, each one
    // starting where the previous one ended.
    start = {v[c], v[c + 1]};
    c += 2;
    TPt cur = start;
    edges.clear();
    for (std::size_t k = from + 1; k < to; ++k) {
        switch (path.Ops[k]) {
        case TPDFDevicePath::OpLine:
            cur = {v[c], v[c + 1]};
            edges.push_back({false, {}, {}, cur});
            c += 2;
            break;
        case TPDFDevicePath::OpCurve: {
            const TPt p1{v[c], v[c + 1]}, p2{v[c + 2], v[c + 3]}, p3{v[c + 4], v[c + 5]};
            SplitCurve(cur, p1, p2, p3, r, 0, [&edges](const TEdge& e) { edges.push_back(e); });
            cur = p3;
            c += 6;
            break;
        }
        // OpClose has no coordinates and adds no edge here; the closing edge comes from
        // closeCycle.
        default:
            break;
        }
    }
    // Added only when the last point differs from the start, so in a cycle the last edge always
    // ends at the start, which ClipCycle uses as the first edge's beginning.
    if (closeCycle && (cur.X != start.X || cur.Y != start.Y)) edges.push_back({false, {}, {}, start});
}

// One Sutherland-Hodgman pass against the half-plane side(p) >= 0.
template <typename Side, typename Cut>
void ClipCycle(const std::vector<TEdge>& in, std::vector<TEdge>& out, Side&& side, Cut&& cut) {
    out.clear();
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Each edge begins at the previous edge's end, the first at the last edge's end, so the
        // list is treated as a closed cycle.
        const TPt p = in[(i + n - 1) % n].End;
        const TEdge& e = in[i];
        if (e.Curve) { // only curves wholly inside the rectangle remain
            out.push_back(e);
            continue;
        }
        // A point on the boundary (side 0) counts as inside; an edge going out emits its crossing,
        // one coming in emits its crossing and then itself, and one wholly outside emits nothing.
        const bool inP = side(p) >= 0, inQ = side(e.End) >= 0;
        if (inP && inQ) {
            out.push_back(e);
        } else if (inP) {
            out.push_back({false, {}, {}, cut(p, e.End)});
        } else if (inQ) {
            out.push_back({false, {}, {}, cut(p, e.End)});
            out.push_back(e);
        }
    }
}

TPt CutX(TPt a, TPt b, double x) {
    // Only called for an edge whose ends lie on opposite sides of x, so b.X - a.X is not zero.
    const double t = (x - a.X) / (b.X - a.X);
    return {x, a.Y + t * (b.Y - a.Y)};
}
TPt CutY(TPt a, TPt b, double y) {
    const double t = (y - a.Y) / (b.Y - a.Y);
    return {a.X + t * (b.X - a.X), y};
}

void EmitEdge(TPDFDevicePath& out, const TEdge& e) {
    if (e.Curve)
        out.CurveTo(e.C1.X, e.C1.Y, e.C2.X, e.C2.Y, e.End.X, e.End.Y);
    else
        out.LineTo(e.End.X, e.End.Y);
}

double EdgeLength(TPt from, const TEdge& e) {
    if (!e.Curve) return std::hypot(e.End.X - from.X, e.End.Y - from.Y);
    // Between the chord and the control polygon: close enough for dash phases.
    const double chord = std::hypot(e.End.X - from.X, e.End.Y - from.Y);
    const double poly = std::hypot(e.C1.X - from.X, e.C1.Y - from.Y) +
                        std::hypot(e.C2.X - e.C1.X, e.C2.Y - e.C1.Y) +
                        std::hypot(e.End.X - e.C2.X, e.End.Y - e.C2.Y);
    // The chord is never longer than the curve and the control polygon never shorter, so their
    // mean lies near the true length; for a straight curve both are exact.
    return (chord + poly) / 2;
}

} // namespace

void CutPathForFill(const TPDFDevicePath& path, double x0, double y0, double x1, double y1,
                    TPDFDevicePath& out) {
    out.Clear();
    const TRect r{x0, y0, x1, y1};
    // a and b swap roles over the four half-plane passes (left, right, top, bottom), so the result
    // ends in a.
    std::vector<TEdge> a, b;
    TPt start;
    path.ForEachSubpath([&](std::size_t from, std::size_t to, std::size_t c) {
        SubpathEdges(path, from, to, c, r, true, start, a);
        // A subpath of only a move has no edges and is dropped.
        if (a.empty()) return;
        // For example a square from (-10,-10) to (10,10) cut to 0..100 becomes the square from
        // (0,0) to (10,10), two of its sides lying on the rectangle's borders.
        ClipCycle(
            a, b, [&](TPt p) { return p.X - x0; }, [&](TPt p, TPt q) { return CutX(p, q, x0); });
        ClipCycle(
            b, a, [&](TPt p) { return x1 - p.X; }, [&](TPt p, TPt q) { return CutX(p, q, x1); });
        ClipCycle(
            a, b, [&](TPt p) { return p.Y - y0; }, [&](TPt p, TPt q) { return CutY(p, q, y0); });
        ClipCycle(
            b, a, [&](TPt p) { return y1 - p.Y; }, [&](TPt p, TPt q) { return CutY(p, q, y1); });
        // Fewer than two edges enclose no area, so the subpath is dropped.
        if (a.size() < 2) return;
        // The move goes to the last edge's end, which in the cycle is where the first edge begins.
        const TPt s = a.back().End;
        out.MoveTo(s.X, s.Y);
        for (const TEdge& e : a) EmitEdge(out, e);
        out.Close();
    });
}

void CutPathForStroke(const TPDFDevicePath& path, double x0, double y0, double x1, double y1,
                      TPDFDevicePath& out, std::vector<double>& pieceStarts) {
    out.Clear();
    pieceStarts.clear();
    const TRect r{x0, y0, x1, y1};
    struct TPiece {
        double Start;
        TPt From;
        std::vector<TEdge> Edges;
    };
    std::vector<TEdge> edges;
    std::vector<TPiece> pieces;
    // Length along the whole path, carried across subpaths, so each piece's start gives its dash
    // phase as on the uncut path.
    double travelled = 0;
    path.ForEachSubpath([&](std::size_t from, std::size_t to, std::size_t c) {
        TPt start;
        // Only a closed subpath gets the edge back to its start added and stroked.
        const bool closed = to > from && path.Ops[to - 1] == TPDFDevicePath::OpClose;
        SubpathEdges(path, from, to, c, r, closed, start, edges);
        pieces.clear();
        // open: the last piece can take the next edge; cut: some part of this subpath was hidden.
        bool open = false, cut = false;
        TPt cur = start;
        for (const TEdge& e : edges) {
            const double len = EdgeLength(cur, e);
            // Curves reaching here lie wholly inside the rectangle (SplitCurve made the rest
            // lines), so they join the open piece uncut.
            if (e.Curve) {
                if (!open) {
                    pieces.push_back({travelled, cur, {}});
                    open = true;
                }
                pieces.back().Edges.push_back(e);
            } else {
                // Liang-Barsky on the line cur -> e.End.
                double t0 = 0, t1 = 1;
                const double dx = e.End.X - cur.X, dy = e.End.Y - cur.Y;
                const double pv[4] = {-dx, dx, -dy, dy};
                const double qv[4] = {cur.X - x0, x1 - cur.X, cur.Y - y0, y1 - cur.Y};
                bool visible = true;
                for (int k = 0; k < 4 && visible; ++k) {
                    // A line parallel to a border and outside it is wholly hidden.
                    if (pv[k] == 0) {
                        if (qv[k] < 0) visible = false;
                    } else {
                        const double t = qv[k] / pv[k];
                        if (pv[k] < 0)
                            t0 = std::max(t0, t);
                        else
                            t1 = std::min(t1, t);
                    }
                }
                if (visible && t0 > t1) visible = false;
                if (!visible) {
                    open = false;
                    cut = true;
                } else {
                    const TPt a{cur.X + t0 * dx, cur.Y + t0 * dy}, b{cur.X + t1 * dx, cur.Y + t1 * dy};
                    // Entering at t0 > 0 starts a new piece after the hidden part: a line from
                    // (-10,5) to (10,5) against x0 = 0 gives t0 = 0.5, so the piece starts 10
                    // pixels further along.
                    if (t0 > 0) {
                        open = false;
                        cut = true;
                    }
                    if (!open) {
                        pieces.push_back({travelled + t0 * len, a, {}});
                        open = true;
                    }
                    pieces.back().Edges.push_back({false, {}, {}, b});
                    // Leaving at t1 < 1 ends the piece, so the next visible edge begins another
                    // one.
                    if (t1 < 1) {
                        open = false;
                        cut = true;
                    }
                }
            }
            // Hidden edges count too, so dash phases after a gap match the uncut path.
            travelled += len;
            cur = e.End;
        }
        // A closed subpath that is wholly visible stays closed, so its start point gets a join
        // rather than two caps.
        if (closed && !cut && pieces.size() == 1) {
            const TPiece& p = pieces[0];
            pieceStarts.push_back(p.Start);
            out.MoveTo(p.From.X, p.From.Y);
            for (const TEdge& e : p.Edges) EmitEdge(out, e);
            out.Close();
            return;
        }
        // A cut closed subpath whose start is visible joins its last piece to its first.
        if (closed && pieces.size() >= 2 && pieces.front().From.X == start.X &&
            pieces.front().From.Y == start.Y && pieces.back().Edges.back().End.X == start.X &&
            pieces.back().Edges.back().End.Y == start.Y) {
            // The merged piece keeps the last piece's start point and length, running on through
            // the start along the first piece as one stroke.
            auto& last = pieces.back().Edges;
            last.insert(last.end(), pieces.front().Edges.begin(), pieces.front().Edges.end());
            pieces.erase(pieces.begin());
        }
        // The remaining pieces stay open, so the stroke caps them where they were cut; pieceStarts
        // gets one entry per emitted move, in order.
        for (const TPiece& p : pieces) {
            pieceStarts.push_back(p.Start);
            out.MoveTo(p.From.X, p.From.Y);
            for (const TEdge& e : p.Edges) EmitEdge(out, e);
        }
    });
}

} // namespace corvane
