#!/usr/bin/python3
# Outlines of TrueType glyphs as fontTools draws them, for the outline tests.
# Usage: truetype_outlines.py FONT GLYPHNAME...
# Prints per glyph "glyph GID", then per contour "contour" and its segments in a
# 1000-unit em: "L x0 y0 x1 y1" or "Q x0 y0 cx cy x1 y1" (the closing line included).
import sys

from fontTools.pens.basePen import decomposeQuadraticSegment
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyf = font["glyf"]
scale = 1000.0 / font["head"].unitsPerEm
order = font.getGlyphOrder()


class Glyph:
    # The glyph drawn straight from 'glyf' (no hmtx side-bearing shift); components
    # are drawn by the pen through this set.
    def __init__(self, name):
        self.name = name

    def draw(self, pen):
        glyf[self.name].draw(pen, glyf)


glyphs = {name: Glyph(name) for name in order}


def pt(p):
    return "%.6f %.6f" % (p[0] * scale, p[1] * scale)


for name in sys.argv[2:]:
    pen = DecomposingRecordingPen(glyphs)
    glyphs[name].draw(pen)
    print("glyph", order.index(name))
    start = current = None
    for op, args in pen.value:
        if op == "moveTo":
            print("contour")
            start = current = args[0]
        elif op == "lineTo":
            print("L", pt(current), pt(args[0]))
            current = args[0]
        elif op == "qCurveTo":
            points = list(args)
            if points[-1] is None:  # a contour of off-curve points only
                points = points[:-1]
                implied = ((points[-1][0] + points[0][0]) / 2, (points[-1][1] + points[0][1]) / 2)
                print("contour")
                start = current = implied
                points.append(implied)
            for control, end in decomposeQuadraticSegment(points):
                print("Q", pt(current), pt(control), pt(end))
                current = end
        elif op in ("closePath", "endPath"):
            if current != start:
                print("L", pt(current), pt(start))
            current = start
