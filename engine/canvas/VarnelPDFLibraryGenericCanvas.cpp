/*
 * Provides affine matrix helpers and a recorded path shape that is replayed onto a canvas. Points
 * are treated as row vectors: x' = A x + C y + E and y' = B x + D y + F. A shape collects commands
 * through its Add methods, and each change gives it a new stamp from one counter shared by all
 * threads. A move hands the stamp to the target and gives the source a new one. DrawShape and
 * AppendShape both go through ReplayShapeCommands, which transforms each coordinate pair by the
 * matrix and calls the canvas path methods in command order.
 */
#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <atomic>
#include <cmath>

namespace corvane {

// The result applies a first, then b. For example, a translating by (10, 0) followed by b scaling
// by 2 gives E = 20.
void ConcatMatrix(TPDFMatrix& result, const TPDFMatrix& a, const TPDFMatrix& b) {
    TPDFMatrix r;
    r.A = a.A * b.A + a.B * b.C;
    r.B = a.A * b.B + a.B * b.D;
    r.C = a.C * b.A + a.D * b.C;
    r.D = a.C * b.B + a.D * b.D;
    r.E = a.E * b.A + a.F * b.C + b.E;
    r.F = a.E * b.B + a.F * b.D + b.F;
    result = r; // computed aside: result may be a or b
}

TPDFPoint TransformPoint(const TPDFMatrix& m, TPDFPoint p) {
    return {m.A * p.X + m.C * p.Y + m.E, m.B * p.X + m.D * p.Y + m.F};
}

bool MatrixIsFinite(const TPDFMatrix& m) {
    return std::isfinite(m.A) && std::isfinite(m.B) && std::isfinite(m.C) && std::isfinite(m.D) &&
           std::isfinite(m.E) && std::isfinite(m.F);
}

// Leaves out unchanged and returns false when m is not finite, its determinant is zero or not
// finite, or the inverse overflows. For example, A = D = 2 and E = 10 gives A = D = 0.5 and E =
// -5.
bool InvertMatrix(const TPDFMatrix& m, TPDFMatrix& out) {
    if (!MatrixIsFinite(m)) return false;
    const double det = m.A * m.D - m.B * m.C;
    if (det == 0 || !std::isfinite(det)) return false;
    TPDFMatrix r;
    r.A = m.D / det;
    r.B = -m.B / det;
    r.C = -m.C / det;
    r.D = m.A / det;
    r.E = (m.C * m.F - m.D * m.E) / det;
    r.F = (m.B * m.E - m.A * m.F) / det;
    if (!MatrixIsFinite(r)) return false;
    out = r;
    return true;
}

// Raises a quadratic curve to a cubic by placing each control point two thirds of the way from an
// end point toward q. For example, (0,0), (3,3), (6,0) gives c1 = (2,2) and c2 = (4,2).
void QuadraticToCubic(TPDFPoint p0, TPDFPoint q, TPDFPoint p, TPDFPoint& c1, TPDFPoint& c2) {
    c1 = {p0.X + 2.0 / 3.0 * (q.X - p0.X), p0.Y + 2.0 / 3.0 * (q.Y - p0.Y)};
    c2 = {q.X + 1.0 / 3.0 * (p.X - q.X), q.Y + 1.0 / 3.0 * (p.Y - q.Y)};
}

namespace {

std::uint64_t NewShapeStamp() {
    // Relaxed order is enough because only distinct values matter. Counting starts at 1, so a
    // fresh stamp is never 0.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// Every new shape gets its own stamp and starts with room for CapacityStep commands.
TPDFGenericShape::TPDFGenericShape() : StampValue(NewShapeStamp()) {
    Commands.reserve(CapacityStep);
}

TPDFGenericShape::TPDFGenericShape(TPDFGenericShape&& other) noexcept
    : Commands(std::move(other.Commands)), CapacityCount(other.CapacityCount), StampValue(other.StampValue) {
    other.Commands.clear();
    // The source is left empty with a new stamp, so it never shares a stamp with the shape that
    // now holds its commands.
    other.StampValue = NewShapeStamp();
}

TPDFGenericShape& TPDFGenericShape::operator=(TPDFGenericShape&& other) noexcept {
    // The guard keeps a self-move from clearing the commands it just kept.
    if (this != &other) {
        Commands = std::move(other.Commands);
        CapacityCount = other.CapacityCount;
        StampValue = other.StampValue;
        other.Commands.clear();
        other.StampValue = NewShapeStamp();
    }
    return *this;
}

void TPDFGenericShape::Add(const ShapeCommand& command) {
    Commands.push_back(command);
    // Each added command changes the stamp, so a stamp names one exact command list.
    StampValue = NewShapeStamp();
    // Capacity() reports steps of 20; the storage itself grows geometrically, since reserving
    // 20 more each time made a glyph of n commands cost n^2 / 40 copies.
    if (Count() >= CapacityCount) CapacityCount += CapacityStep;
}

void TPDFGenericShape::AddMoveTo(double x, double y) {
    ShapeCommand c;
    c.Kind = ShapeCommand::Move;
    c.V[0] = x;
    c.V[1] = y;
    Add(c);
}

void TPDFGenericShape::AddLineTo(double x, double y) {
    ShapeCommand c;
    c.Kind = ShapeCommand::Line;
    c.V[0] = x;
    c.V[1] = y;
    Add(c);
}

void TPDFGenericShape::AddCurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    ShapeCommand c;
    c.Kind = ShapeCommand::Curve;
    c.V[0] = x1;
    c.V[1] = y1;
    c.V[2] = x2;
    c.V[3] = y2;
    c.V[4] = x3;
    c.V[5] = y3;
    Add(c);
}

// Stores the control point and the end point only. The start point is the current point when the
// shape is replayed.
void TPDFGenericShape::AddQuadCurveTo(double xc, double yc, double x, double y) {
    ShapeCommand c;
    c.Kind = ShapeCommand::QuadCurve;
    c.V[0] = xc;
    c.V[1] = yc;
    c.V[2] = x;
    c.V[3] = y;
    Add(c);
}

void TPDFGenericShape::AddClosePath() {
    ShapeCommand c;
    c.Kind = ShapeCommand::Close;
    Add(c);
}

void DrawShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, const TPDFMatrix& m) {
    canvas.AppendShape(shape, m);
}

void TPDFGenericCanvas::AppendShape(const TPDFGenericShape& shape, const TPDFMatrix& m) {
    ReplayShapeCommands(*this, shape.Items(), m);
}

void ReplayShapeCommands(TPDFGenericCanvas& canvas, const std::vector<ShapeCommand>& commands,
                         const TPDFMatrix& m) {
    // Transforms the coordinate pair V[i], V[i+1] by m; callers pass i = 0, 2 or 4.
    auto at = [&m](const ShapeCommand& c, int i) { return TransformPoint(m, {c.V[i], c.V[i + 1]}); };
    for (const ShapeCommand& c : commands) {
        switch (c.Kind) {
        // NewPath, Close, Stroke, Fill and FillStroke carry no coordinates and go straight to the
        // canvas.
        case ShapeCommand::NewPath:
            canvas.NewPath();
            break;
        case ShapeCommand::Move: {
            auto p = at(c, 0);
            canvas.MoveTo(p.X, p.Y);
            break;
        }
        case ShapeCommand::Line: {
            auto p = at(c, 0);
            canvas.LineTo(p.X, p.Y);
            break;
        }
        case ShapeCommand::Curve: {
            auto p1 = at(c, 0), p2 = at(c, 2), p3 = at(c, 4);
            canvas.CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
            break;
        }
        case ShapeCommand::QuadCurve: {
            auto q = at(c, 0), p = at(c, 2);
            canvas.QuadCurveTo(q.X, q.Y, p.X, p.Y);
            break;
        }
        case ShapeCommand::Close:
            canvas.ClosePath();
            break;
        case ShapeCommand::Stroke:
            canvas.StrokePath();
            break;
        case ShapeCommand::Fill:
            canvas.FillPath();
            break;
        case ShapeCommand::FillStroke:
            canvas.FillStrokePath();
            break;
        default:
            break; // unknown kinds are skipped
        }
    }
}

} // namespace corvane
