#!/usr/bin/python3
"""Makes the seeds of fuzz_truetype and fuzz_type1 (run from the repository root with the
system Python, which has fontTools: /usr/bin/python3 fuzz/seeds/make_font_seeds.py).

Sources and licences: dejavu_subset is DejaVu Sans (fonts-dejavu-core; the Bitstream Vera
licence with DejaVu's changes in the public domain, which allows redistribution of modified
copies under another name than Bitstream or Vera) cut down to five glyphs without hinting. The
other fonts are drawn here: their glyphs are a few straight lines and curves made for these
seeds, part of this project.
The first byte of each seed holds the fuzz target's parameters (see fuzz_truetype.cpp and
fuzz_type1.cpp).
The fuzz_type1 seeds (a Type 1 font as a PFA and with /Length1 and /Length2, a bare CFF, an
OpenType-CFF) are written only with --type1."""
import io
import os
import struct
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)))


def write(target, name, data):
    with open(os.path.join(OUT, target, name), "wb") as f:
        f.write(data)


def draw_box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()


def draw_a(pen):
    pen.moveTo((100, 0))
    pen.lineTo((300, 700))
    pen.lineTo((500, 0))
    pen.lineTo((420, 0))
    pen.qCurveTo((300, 300), (180, 0)) if isinstance(pen, TTGlyphPen) else pen.curveTo((380, 200), (220, 200), (180, 0))
    pen.closePath()


GLYPHS = {".notdef": (500, lambda p: draw_box(p, 50, 0, 450, 700)), "space": (250, None),
          "A": (600, draw_a), "a": (500, lambda p: draw_box(p, 60, 0, 440, 480))}


def built(ttf, symbolic=False):
    fb = FontBuilder(1000, isTTF=ttf)
    order = list(GLYPHS)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x61: "a"})
    if ttf:
        glyphs = {}
        for name, (width, draw) in GLYPHS.items():
            pen = TTGlyphPen(None)
            if draw:
                draw(pen)
            glyphs[name] = pen.glyph()
        fb.setupGlyf(glyphs)
        metrics = {n: (w, glyphs[n].xMin if hasattr(glyphs[n], "xMin") else 0) for n, (w, _) in GLYPHS.items()}
    else:
        charstrings = {}
        for name, (width, draw) in GLYPHS.items():
            pen = T2CharStringPen(width, None)
            if draw:
                draw(pen)
            charstrings[name] = pen.getCharString()
        fb.setupCFF("CorvaneSeed", {"FullName": "Corvane Seed"}, charstrings, {})
        metrics = {n: (w, 0) for n, (w, _) in GLYPHS.items()}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Corvane Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    font = fb.font
    if symbolic:
        # A symbol font: a (3,0) table with the codes in the F0xx range.
        sub = CmapSubtable.newSubtable(4)
        sub.platformID, sub.platEncID, sub.language = 3, 0, 0
        sub.cmap = {0xF020: "space", 0xF041: "A", 0xF061: "a"}
        font["cmap"].tables = [sub]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


# ---------------------------------------------------------------- TrueType

options = subset.Options()
options.hinting = False
options.desubroutinize = True
options.layout_features = []
options.name_IDs = [1, 2]
dejavu = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=[0x20, 0x41, 0x61, 0xC4, 0x2701])
subsetter.subset(dejavu)
for table in ("GPOS", "GSUB", "GDEF", "kern", "FFTM", "gasp", "prep", "fpgm", "cvt "):
    if table in dejavu:
        del dejavu[table]
buf = io.BytesIO()
dejavu.save(buf)
write("fuzz_truetype", "dejavu_subset", b"\x00" + buf.getvalue())

plain, symbol = built(True), built(True, symbolic=True)
write("fuzz_truetype", "drawn_symbolic_cmap30", b"\x01" + symbol)
collection = TTCollection()
collection.fonts = [TTFont(io.BytesIO(plain)), TTFont(io.BytesIO(symbol))]
buf = io.BytesIO()
collection.save(buf)
write("fuzz_truetype", "drawn_collection_face1", b"\x03" + buf.getvalue())

if "--type1" not in sys.argv:
    sys.exit(0)

# ---------------------------------------------------------------- CFF and OpenType-CFF

otf = built(False)
write("fuzz_type1", "drawn_opentype_cff", b"\x02\x00\x00\x00\x00" + otf)
write("fuzz_type1", "drawn_cff", b"\x01\x00\x00\x00\x00" + TTFont(io.BytesIO(otf)).reader["CFF "])

# ---------------------------------------------------------------- Type 1


def num(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        v -= 108
        return bytes([247 + (v >> 8), v & 255])
    if -1131 <= v <= -108:
        v = -v - 108
        return bytes([251 + (v >> 8), v & 255])
    return b"\xff" + struct.pack(">i", v)


OPS = {"hstem": b"\x01", "vstem": b"\x03", "vmoveto": b"\x04", "rlineto": b"\x05", "hlineto": b"\x06",
       "vlineto": b"\x07", "rrcurveto": b"\x08", "closepath": b"\x09", "callsubr": b"\x0a", "return": b"\x0b",
       "hsbw": b"\x0d", "endchar": b"\x0e", "rmoveto": b"\x15", "hmoveto": b"\x16", "seac": b"\x0c\x06",
       "callothersubr": b"\x0c\x10", "pop": b"\x0c\x11", "setcurrentpoint": b"\x0c\x21", "div": b"\x0c\x0c"}


def charstring(program):
    out = b""
    for token in program.split():
        out += OPS[token] if token in OPS else num(int(token))
    return out


def encrypt(plain, r, skip):
    out = bytearray()
    for p in bytes(skip) + plain:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


subrs = [
    "3 0 callothersubr pop pop setcurrentpoint return",  # flex end
    "0 1 callothersubr return",                           # flex start
    "0 2 callothersubr return",                           # flex point
    "3 1 3 callothersubr pop callsubr return",            # hint replacement
    "0 480 rlineto return",
]
chars = {
    ".notdef": "0 500 hsbw endchar",
    "A": "20 600 hsbw 0 50 vstem 80 700 rmoveto 200 -700 rlineto -80 0 rlineto -40 200 -120 200 -40 0 rrcurveto "
         "-80 0 rlineto closepath endchar",
    "a": "60 500 hsbw 4 1 3 callothersubr pop 3 callsubr 0 60 rmoveto 4 callsubr 380 hlineto -480 vlineto "
         "closepath endchar",
    "dieresis": "100 300 hsbw 0 600 rmoveto 40 0 rlineto 0 40 rlineto -40 0 rlineto closepath "
                "100 -40 rmoveto 40 0 rlineto 0 40 rlineto -40 0 rlineto closepath endchar",
    "Adieresis": "20 600 hsbw 0 150 0 65 168 seac",
    "slash": "0 300 hsbw 0 0 rmoveto 600 10 div 700 rlineto closepath endchar",
}
private = b"dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n" \
          b"/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/lenIV 4 def\n" \
          b"/BlueValues [-10 0 480 490 700 710] def\n/MinFeature {16 16} def\n/password 5839 def\n"
private += b"/Subrs %d array\n" % len(subrs)
for i, s in enumerate(subrs):
    cs = encrypt(charstring(s), 4330, 4)
    private += b"dup %d %d RD " % (i, len(cs)) + cs + b" NP\n"
private += b"ND\n2 index /CharStrings %d dict dup begin\n" % len(chars)
for name, s in chars.items():
    cs = encrypt(charstring(s), 4330, 4)
    private += b"/%s %d RD " % (name.encode(), len(cs)) + cs + b" ND\n"
private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n" \
           b"mark currentfile closefile\n"
clear = (b"%!PS-AdobeFont-1.0: CorvaneSeed 001.000\n12 dict begin\n"
         b"/FontInfo 2 dict dup begin /FullName (Corvane Seed) readonly def /ItalicAngle 0 def end readonly def\n"
         b"/FontName /CorvaneSeed def\n/PaintType 0 def\n/FontType 1 def\n"
         b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
         b"/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for dup 32 /space put dup 47 /slash put "
         b"dup 65 /A put dup 97 /a put dup 168 /dieresis put dup 196 /Adieresis put readonly def\n"
         b"/FontBBox {0 -10 600 710} readonly def\ncurrentdict end\ncurrentfile eexec\n")
binary = encrypt(private, 55665, 4)
trailer = (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
hexed = b"\n".join(binary[i:i + 32].hex().encode() for i in range(0, len(binary), 32)) + b"\n"
write("fuzz_type1", "drawn_type1_pfa", b"\x00\x00\x00\x00\x00" + clear + hexed + trailer)
# As a PDF embeds it: /Length1 and /Length2 given, the encrypted part binary.
write("fuzz_type1", "drawn_type1_lengths",
      bytes([0x04]) + struct.pack(">HH", len(clear), len(binary)) + clear + binary + trailer)
