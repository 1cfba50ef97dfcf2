/*
 * Checks the glyph-shape path: DrawGlyphShape replays a stored shape onto a recording canvas,
 * adding the origin before applying the glyph matrix. TPDFGlyphShapeCache keeps no more shapes
 * than the limits allow.
 */
#include "support/LimitsGuard.h"
#include "fonts/VarnelPDFLibraryFontRasterizer.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include "GlyphTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::PathRecorder;

TEST(GlyphShapeCache, ReplaysThroughOriginThenGlyphMatrix) {
    TPDFGenericShape shape;
    shape.AddMoveTo(0, 0);
    shape.AddLineTo(1000, 0);
    shape.AddQuadCurveTo(1000, 1000, 0, 1000);
    shape.AddClosePath();
    PathRecorder canvas;
    // Origin (10, 20) moves first, then a 0.01 scale with an offset.
    DrawGlyphShape(canvas, shape, 10, 20, TPDFMatrix{0.01, 0, 0, 0.01, 5, 7});
    ASSERT_EQ(canvas.Calls.size(), 4u);
    EXPECT_EQ(canvas.Calls[0].Kind, ShapeCommand::Move);
    // The move to (0, 0) becomes ((0 + 10) * 0.01 + 5, (0 + 20) * 0.01 + 7) = (5.1, 7.2), and the
    // line end at 1000 gives 1010 * 0.01 + 5 = 15.1.
    EXPECT_DOUBLE_EQ(canvas.Calls[0].V[0], 5.1);
    EXPECT_DOUBLE_EQ(canvas.Calls[0].V[1], 7.2);
    EXPECT_DOUBLE_EQ(canvas.Calls[1].V[0], 15.1);
    EXPECT_EQ(canvas.Calls[3].Kind, ShapeCommand::Close);
}

TEST(GlyphShapeCache, StopsKeepingShapesAtTheBound) {
    corvane::testing::TLimitsGuard limits;
    PDFLimits().MaxGlyphShapesPerFont = 2;
    TPDFGlyphShapeCache cache;
    for (int i = 0; i < 5; ++i) {
        TPDFGenericShape s;
        s.AddMoveTo(i, i);
        // Past the bound of two, Store still hands back a usable shape, but Find sees only the
        // first two keys.
        const TPDFGenericShape* stored = cache.Store("GID:" + std::to_string(i), std::move(s));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->Command(0).V[0], i);
    }
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_NE(cache.Find("GID:1"), nullptr);
    EXPECT_EQ(cache.Find("GID:4"), nullptr);
}
