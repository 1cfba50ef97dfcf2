/*
 * Covers the matrix helpers (concatenation order, output aliasing an operand, and inversion),
 * TPDFGenericShape capacity growth, stamps and replay through DrawShape, and TPDFRecordingCanvas
 * formatting, quadratic-to-cubic conversion, current-point tracking and state calls. It also
 * checks that the base canvas ignores SetMatrix.
 */
#include "canvas/VarnelPDFLibraryGenericCanvas.h"
#include "canvas/VarnelPDFLibraryRecordingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;

TEST(Matrix, ConcatAppliesFirstThenSecond) {
    const TPDFMatrix scale{2, 0, 0, 3, 0, 0}, move{1, 0, 0, 1, 10, 20};
    TPDFMatrix m;
    // With scale first, (1,1) becomes (2,3), then moved by (10,20) it becomes (12,23). In the
    // other order, (1,1) moves to (11,21), then scales to (22,63).
    ConcatMatrix(m, scale, move); // scale, then move
    const TPDFPoint p = TransformPoint(m, {1, 1});
    EXPECT_DOUBLE_EQ(p.X, 12);
    EXPECT_DOUBLE_EQ(p.Y, 23);
    ConcatMatrix(m, move, scale); // move, then scale
    const TPDFPoint q = TransformPoint(m, {1, 1});
    EXPECT_DOUBLE_EQ(q.X, 22);
    EXPECT_DOUBLE_EQ(q.Y, 63);
}

TEST(Matrix, ConcatMayWriteIntoAnOperand) {
    const TPDFMatrix a{1, 2, 3, 4, 5, 6}, b{7, 8, 9, 10, 11, 12};
    TPDFMatrix expected;
    ConcatMatrix(expected, a, b);
    TPDFMatrix x = a;
    ConcatMatrix(x, x, b);
    EXPECT_EQ(x, expected);
    TPDFMatrix y = b;
    ConcatMatrix(y, a, y);
    EXPECT_EQ(y, expected);
    // Worked: a then b gives 1·7+2·9=25, 1·8+2·10=28, 3·7+4·9=57, 3·8+4·10=64, 5·7+6·9+11=100 and
    // 5·8+6·10+12=112.
    EXPECT_EQ(expected, (TPDFMatrix{25, 28, 57, 64, 100, 112}));
}

TEST(Matrix, InvertRefusesSingularAndNaN) {
    TPDFMatrix out;
    // The determinant is 1·4 − 2·2 = 0.
    EXPECT_FALSE(InvertMatrix({1, 2, 2, 4, 0, 0}, out));
    EXPECT_FALSE(InvertMatrix({std::nan(""), 0, 0, 1, 0, 0}, out));
    // The inverse of a scale by (2,4) with a shift of (6,8) maps (6,8) back to the origin.
    ASSERT_TRUE(InvertMatrix({2, 0, 0, 4, 6, 8}, out));
    const TPDFPoint p = TransformPoint(out, {6, 8});
    EXPECT_DOUBLE_EQ(p.X, 0);
    EXPECT_DOUBLE_EQ(p.Y, 0);
}

TEST(Shape, CapacityGrowsInStepsOfTwenty) {
    TPDFGenericShape s;
    EXPECT_EQ(s.Capacity(), 20);
    for (int i = 1; i <= 40; ++i) {
        s.AddLineTo(i, i);
        if (i == 19) {
            // Capacity stays above the count: the twentieth item grows it to 40 and the fortieth
            // to 60.
            EXPECT_EQ(s.Capacity(), 20);
        } else if (i == 20 || i == 39) {
            EXPECT_EQ(s.Capacity(), 40);
        }
    }
    EXPECT_EQ(s.Capacity(), 60);
    EXPECT_EQ(s.Count(), 40);
}

TEST(Shape, StampsNameTheCommands) {
    // Equal stamps only where the commands are the same: the raster canvas keys glyph masks by them.
    TPDFGenericShape a;
    a.AddMoveTo(1, 2);
    const TPDFGenericShape copy = a;
    EXPECT_EQ(copy.Stamp(), a.Stamp());
    TPDFGenericShape changed = a;
    changed.AddLineTo(3, 4);
    EXPECT_NE(changed.Stamp(), a.Stamp());
    TPDFGenericShape other;
    other.AddMoveTo(1, 2); // built alike but separately: a stamp of its own is harmless
    // Stamps follow one shape's command list and its copies, not equal content.
    EXPECT_NE(other.Stamp(), a.Stamp());
    const std::uint64_t before = a.Stamp();
    TPDFGenericShape moved = std::move(a);
    EXPECT_EQ(moved.Stamp(), before);
    // A moved-from shape is empty and carries a new stamp, so it cannot be mistaken for the
    // commands it gave away.
    EXPECT_NE(a.Stamp(), before); // emptied: no longer those commands
    EXPECT_TRUE(a.Items().empty());
    TPDFGenericShape slot;
    slot = std::move(moved);
    EXPECT_EQ(slot.Stamp(), before);
    EXPECT_NE(moved.Stamp(), before);
    slot = changed;
    EXPECT_EQ(slot.Stamp(), changed.Stamp());
}

TEST(Shape, DrawShapeReplaysUnderTheMatrix) {
    TPDFGenericShape s;
    s.AddMoveTo(500, 700);
    s.AddLineTo(0, 0);
    s.AddCurveTo(100, 0, 100, 100, 0, 100);
    s.AddQuadCurveTo(1000, 0, 500, 700);
    s.AddClosePath();
    TPDFRecordingCanvas rec(3);
    // Worked: (500,700) becomes 500·0.012+100 = 106 and 700·(−0.012)+200 = 191.6.
    DrawShape(rec, s, {0.012, 0, 0, -0.012, 100, 200}); // a 12-point glyph, y down
    EXPECT_EQ(rec.Text(), "MoveTo 106.000 191.600\n"
                          "LineTo 100.000 200.000\n"
                          "CurveTo 101.200 200.000 101.200 198.800 100.000 198.800\n"
                          "QuadCurveTo 112.000 200.000 106.000 191.600\n"
                          "ClosePath\n");
}

TEST(Shape, EmptyShapeLeavesTheOpenPathAlone) {
    TPDFRecordingCanvas rec;
    rec.MoveTo(1, 2);
    rec.Clear();
    // Clear empties Calls but keeps the current point, and an empty shape emits nothing, so the
    // point from MoveTo(1,2) stays.
    DrawShape(rec, TPDFGenericShape(), TPDFMatrix::Identity());
    EXPECT_TRUE(rec.Calls.empty());
    EXPECT_EQ(rec.CurrentPointX, 1);
}

TEST(Shape, PaintKindsReplayAsPaintCalls) {
    TPDFGenericShape s;
    const std::uint8_t kinds[] = {ShapeCommand::NewPath, ShapeCommand::Stroke, ShapeCommand::Fill,
                                  ShapeCommand::FillStroke, 99};
    for (auto k : kinds) {
        ShapeCommand c;
        c.Kind = k;
        s.Add(c);
    }
    TPDFRecordingCanvas rec;
    DrawShape(rec, s, TPDFMatrix::Identity());
    EXPECT_EQ(rec.Text(), "NewPath\nStrokePath\nFillPath\nFillStrokePath\n");
}

TEST(QuadraticRule, TwoThirdsAndOneThird) {
    TPDFRecordingCanvas rec(3);
    rec.RecordQuadAsCubic = true;
    rec.MoveTo(0, 0);
    rec.QuadCurveTo(3, 3, 6, 0);
    // The controls are P0 + ⅔(Q − P0) = (2,2) and P2 + ⅔(Q − P2) = (6 − 2, 2) = (4,2).
    EXPECT_EQ(rec.Calls.back(), "CurveTo 2.000 2.000 4.000 2.000 6.000 0.000");
    EXPECT_EQ(rec.CurrentPointX, 6);
    // The next quadratic starts from the new current point.
    rec.QuadCurveTo(9, 3, 12, 0);
    // From (6,0): 6 + ⅔·3 = 8 and 12 − ⅔·3 = 10, with both heights ⅔·3 = 2.
    EXPECT_EQ(rec.Calls.back(), "CurveTo 8.000 2.000 10.000 2.000 12.000 0.000");
}

TEST(RecordingCanvas, FixedDecimalsAndNoNegativeZero) {
    TPDFRecordingCanvas rec(2);
    rec.MoveTo(-0.001, 1.005);
    rec.LineTo(1e6 / 3, -2.5);
    // −0.001 rounds to zero and prints without a sign; 1e6/3 keeps two decimals, giving 333333.33.
    EXPECT_EQ(rec.Text(), "MoveTo 0.00 1.00\nLineTo 333333.33 -2.50\n");
}

TEST(RecordingCanvas, ClosePathMovesTheCurrentPointToTheSubpathStart) {
    TPDFRecordingCanvas rec;
    rec.NewPath();
    rec.MoveTo(1, 2);
    rec.LineTo(5, 2);
    rec.LineTo(5, 7);
    rec.ClosePath();
    EXPECT_EQ(rec.CurrentPointX, 1);
    EXPECT_EQ(rec.CurrentPointY, 2);
    // so a quadratic after the close starts at the subpath's start
    rec.RecordQuadAsCubic = true;
    rec.QuadCurveTo(4, 5, 7, 2);
    // From (1,2) with control (4,5) and end (7,2): 1+2 = 3, 2+2 = 4, then 7−2 = 5, 4.
    EXPECT_EQ(rec.Calls.back(), "CurveTo 3.000 4.000 5.000 4.000 7.000 2.000");
}

TEST(RecordingCanvas, StateAndClipCalls) {
    TPDFRecordingCanvas rec(1);
    EXPECT_EQ(rec.GetMatrix(), TPDFMatrix::Zero());
    rec.SetFillColor(0x0080FF);
    rec.SetPenDashes({3, 1.5f}, 0.5);
    const int id = rec.SaveClip();
    rec.SetClipPending(2);
    rec.EndPathNoPaint();
    rec.RestoreClip(id);
    // The colour prints as six hex digits of the value given, dashes get one decimal, and the
    // first SaveClip returns id 1.
    EXPECT_EQ(rec.Text(), "SetFillColor 0080FF\nSetPenDashes [3.0 1.5] 0.5\nSaveClip 1\nSetClipPending 2\n"
                          "EndPathNoPaint\nRestoreClip 1\n");
}

TEST(GenericCanvas, BaseMatrixIsSixZeros) {
    struct TNull : TPDFGenericCanvas {
        void NewPath() override {}
        void MoveTo(double, double) override {}
        void LineTo(double, double) override {}
        void CurveTo(double, double, double, double, double, double) override {}
        void QuadCurveTo(double, double, double, double) override {}
        void ClosePath() override {}
        void StrokePath() override {}
        void FillPath() override {}
        void FillStrokePath() override {}
        void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
    } c;
    c.SetMatrix(TPDFMatrix::Identity());
    // The base class ignores SetMatrix, so GetMatrix still gives six zeros.
    EXPECT_EQ(c.GetMatrix(), TPDFMatrix::Zero());
}
