// The canvas contract every drawing target implements, the affine matrix shared by
// the interpreter, colour and font code, and recorded shapes (glyph outlines).
//
// Coordinates reaching a canvas are already in its device space (pixels, y down, for
// the raster canvas); the caller applies its matrices. Call order: NewPath, subpaths
// (MoveTo, segments, optional ClosePath), then one paint (StrokePath, FillPath,
// FillStrokePath) or the raster canvas's EndPathNoPaint. DrawImagePoints and
// SetMatrix may come at any time.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct TPDFPoint {
    double X = 0;
    double Y = 0;
};

// [A B C D E F] maps (x, y) to (A x + C y + E, B x + D y + F).
struct TPDFMatrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    static TPDFMatrix Identity() { return {}; }
    static TPDFMatrix Zero() { return {0, 0, 0, 0, 0, 0}; }
    bool operator==(const TPDFMatrix&) const = default;
};

// result := first applies a, then b. result may alias a or b.
void ConcatMatrix(TPDFMatrix& result, const TPDFMatrix& a, const TPDFMatrix& b);
TPDFPoint TransformPoint(const TPDFMatrix& m, TPDFPoint p);
// Inverse of m; false (and out unchanged) when m is singular or not finite.
bool InvertMatrix(const TPDFMatrix& m, TPDFMatrix& out);
bool MatrixIsFinite(const TPDFMatrix& m);

// The cubic drawn for a quadratic segment from p0 with control q to p:
// c1 = p0 + 2/3 (q - p0), c2 = q + 1/3 (p - q). Every canvas uses these weights.
void QuadraticToCubic(TPDFPoint p0, TPDFPoint q, TPDFPoint p, TPDFPoint& c1, TPDFPoint& c2);

class TPDFGenericShape;

class TPDFGenericCanvas {
public:
    virtual ~TPDFGenericCanvas() = default;

    virtual void NewPath() = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void QuadCurveTo(double xc, double yc, double x, double y) = 0;
    // Closes the subpath; the current point becomes the subpath's start.
    virtual void ClosePath() = 0;
    // Each paint consumes the path.
    virtual void StrokePath() = 0;
    virtual void FillPath() = 0;
    virtual void FillStrokePath() = 0;
    // The whole bitmap with its top-left corner on (x0, y0), top-right on (x1, y1)
    // and bottom-left on (x2, y2).
    virtual void DrawImagePoints(const TPDFBitmap& bitmap, double x0, double y0, double x1, double y1,
                                 double x2, double y2) = 0;
    // The same for a bitmap the caller gives up: its pixels may be changed (a raster canvas
    // makes a large image with alpha its drawing source in place instead of converting a copy).
    virtual void DrawImagePointsTaking(TPDFBitmap& bitmap, double x0, double y0, double x1, double y1,
                                       double x2, double y2) {
        DrawImagePoints(bitmap, x0, y0, x1, y1, x2, y2);
    }
    // The current user-to-device matrix, for patterns, shadings and images.
    virtual void SetMatrix(const TPDFMatrix& m) { (void)m; }
    virtual TPDFMatrix GetMatrix() const { return TPDFMatrix::Zero(); }
    // Replays a recorded shape (a glyph outline) with every point mapped by m, through the
    // calls above. A canvas may also note which shape made its path, to draw it faster.
    virtual void AppendShape(const TPDFGenericShape& shape, const TPDFMatrix& m);
};

// Where text showing hands its runs when it extracts text instead of drawing (the text
// funnel implements it; the interpreter only knows this contract).
class TPDFTextRunTarget {
public:
    virtual ~TPDFTextRunTarget() = default;
    // One run: tm maps run space (glyph units) to page space; offsets, one per UTF-16 unit,
    // along the run's x axis; fillColour holds red, green and blue in 0..1.
    virtual void AddTextRun(const TPDFMatrix& tm, const std::u16string& text, const std::vector<double>& offsets,
                            double height, double width, double startY, double startX, double fontHeight,
                            const std::string& fontName, const std::vector<double>& fillColour) = 0;
    virtual void SetMergeAllowed(bool allowed) = 0;
};

// One recorded command; commands with fewer numbers leave the rest zero.
struct ShapeCommand {
    enum : std::uint8_t {
        NewPath = 0,
        Move = 1,      // x, y
        Line = 2,      // x, y
        Curve = 3,     // x1, y1, x2, y2, x3, y3
        QuadCurve = 4, // xc, yc, x, y
        Close = 5,
        Stroke = 6,
        Fill = 7,
        FillStroke = 8,
    };
    std::uint8_t Kind = NewPath;
    double V[6] = {0, 0, 0, 0, 0, 0};
};

// A path recorded once (a glyph outline) and replayed under any matrix. The
// shape's own appends produce kinds 1..5; DrawShape also understands 0 and 6..8.
class TPDFGenericShape {
public:
    static constexpr int CapacityStep = 20;

    TPDFGenericShape();
    // Copies keep the stamp (they hold the same commands); a shape moved from gets a new one.
    TPDFGenericShape(const TPDFGenericShape&) = default;
    TPDFGenericShape& operator=(const TPDFGenericShape&) = default;
    TPDFGenericShape(TPDFGenericShape&& other) noexcept;
    TPDFGenericShape& operator=(TPDFGenericShape&& other) noexcept;

    void AddMoveTo(double x, double y);
    void AddLineTo(double x, double y);
    void AddCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void AddQuadCurveTo(double xc, double yc, double x, double y);
    void AddClosePath();
    // Any command, for callers that build whole paint sequences.
    void Add(const ShapeCommand& command);

    int Count() const { return static_cast<int>(Commands.size()); }
    // Grows in steps of 20 slots: 20 at creation, 40 once the 20th command is in.
    int Capacity() const { return CapacityCount; }
    const ShapeCommand& Command(int index) const { return Commands[static_cast<std::size_t>(index)]; }
    const std::vector<ShapeCommand>& Items() const { return Commands; }
    // Names the commands: no shape with other commands, in this process, ever carries the
    // same stamp. Canvases that keep what they made of a shape (glyph masks) key it by this.
    std::uint64_t Stamp() const { return StampValue; }

private:
    std::vector<ShapeCommand> Commands;
    int CapacityCount = CapacityStep;
    std::uint64_t StampValue;
};

// Replays shape onto canvas with every point mapped by m (canvas.AppendShape). Neither
// starts nor paints a path unless the shape holds such commands: glyphs join the caller's
// open path.
void DrawShape(TPDFGenericCanvas& canvas, const TPDFGenericShape& shape, const TPDFMatrix& m);
// The replay itself: commands through the canvas's path and paint calls.
void ReplayShapeCommands(TPDFGenericCanvas& canvas, const std::vector<ShapeCommand>& commands,
                         const TPDFMatrix& m);

} // namespace corvane
