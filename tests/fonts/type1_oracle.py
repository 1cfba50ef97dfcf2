#!/usr/bin/python3
# Glyph outlines of a Type 1, CFF or OpenType-CFF font as fontTools draws them, in the
# 1000-unit em (FontMatrix applied), one glyph after another:
#   G <key>     then   M x y | L x y | C x1 y1 x2 y2 x3 y3 | Z
# Usage: type1_oracle.py t1|cff|otf FILE [glyph ...]   (all glyphs when none are named)
# CID-keyed CFF glyphs are keyed "CID:<n>".
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen


def fmt(v):
    return "%.4f" % v


def main():
    kind, path, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    fd_matrix = None
    if kind == "t1":
        from fontTools.t1Lib import T1Font
        data = open(path, "rb").read()
        if b"cleartomark" not in data[-1024:]:
            # embedded programs often come without their trailer, which T1Font wants
            import tempfile
            tmp = tempfile.NamedTemporaryFile(suffix=".pfa", delete=False)
            tmp.write(data + b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n")
            tmp.close()
            path = tmp.name
        font = T1Font(path)
        font.parse()
        glyphs = font.getGlyphSet()
        matrix = font.font.get("FontMatrix", [0.001, 0, 0, 0.001, 0, 0])
        order = list(font.font["CharStrings"].keys())
        keys = {n: n for n in order}
    else:
        if kind == "otf":
            from fontTools.ttLib import TTFont
            cff = TTFont(path)["CFF "].cff
        else:
            from fontTools.cffLib import CFFFontSet
            cff = CFFFontSet()
            cff.decompile(open(path, "rb"), None)
        top = cff[cff.fontNames[0]]
        glyphs = top.CharStrings
        matrix = getattr(top, "FontMatrix", [0.001, 0, 0, 0.001, 0, 0])
        order = top.charset
        cid = hasattr(top, "ROS")
        keys = {}
        for n in order:
            keys[("CID:%d" % int(n[3:])) if cid and n.startswith("cid") else ("CID:0" if cid and n == ".notdef" else n)] = n
        if cid:
            fd_matrix = top
    names = wanted if wanted else list(keys.keys())
    out = []
    for key in names:
        name = keys.get(key, key)
        if name not in glyphs:
            continue
        m = matrix
        pen = DecomposingRecordingPen(glyphs)
        try:
            if fd_matrix is not None:
                _, sel = glyphs.getItemAndSelector(name)
                fdm = getattr(fd_matrix.FDArray[sel], "FontMatrix", None) if sel is not None else None
                if fdm is not None:
                    m = fdm
            glyphs[name].draw(TransformPen(pen, [v * 1000 for v in m]))
        except Exception:
            continue  # a glyph the oracle cannot draw (a font dictionary without Private)
        out.append("G " + key)
        for op, args in pen.value:
            if op == "moveTo":
                out.append("M " + " ".join(fmt(c) for p in args for c in p))
            elif op == "lineTo":
                out.append("L " + " ".join(fmt(c) for p in args for c in p))
            elif op == "curveTo":
                pts = list(args)
                # a multi-segment curveTo is a run of cubics
                for i in range(0, len(pts), 3):
                    out.append("C " + " ".join(fmt(c) for p in pts[i:i + 3] for c in p))
            elif op in ("closePath", "endPath"):
                out.append("Z")
    sys.stdout.write("\n".join(out) + "\n")


main()
