#!/usr/bin/env python3
"""Writes the CCITT fax fixtures: bilevel patterns encoded by libtiff's tiffcp (Group 3 one-
and two-dimensional, with and without fill bits, Group 4), the strip taken out of each TIFF.

Run from anywhere: python3 tests/filters/make_ccitt_fixtures.py (needs tiffcp).
Output in tests/filters/fixtures: ccitt_<pattern>.bits (rows of ceil(w/8) bytes, a set bit for
black, preceded by a line "w h") and ccitt_<pattern>_<coding>.in (the compressed strip).
"""
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
CODINGS = {"g31d": "g3:1d", "g31dfill": "g3:1d:fill", "g32d": "g3:2d", "g32dfill": "g3:2d:fill", "g4": "g4"}


def pack(row):
    b = bytearray((len(row) + 7) // 8)
    for i, v in enumerate(row):
        if v:
            b[i // 8] |= 0x80 >> (i % 8)
    return bytes(b)


def tiff(w, h, data):
    """An uncompressed single-strip white-is-zero TIFF."""
    entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 8),
               (277, 3, 1), (278, 4, h), (279, 4, len(data))]
    ifd = 8 + len(data)
    out = b"II" + struct.pack("<HI", 42, ifd) + data
    out += struct.pack("<H", len(entries))
    for tag, typ, val in entries:
        out += struct.pack("<HHII", tag, typ, 1, val)
    return out + b"\0\0\0\0"


def strip(path):
    d = open(path, "rb").read()
    assert d[:2] == b"II"
    (ifd,) = struct.unpack("<I", d[4:8])
    (n,) = struct.unpack("<H", d[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        tag, typ, cnt, val = struct.unpack("<HHII", d[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if typ == 3:
            val &= 0xFFFF
        tags[tag] = (cnt, val)
    assert tags[273][0] == 1, "one strip expected"
    return d[tags[273][1]:tags[273][1] + tags[279][1]]


def patterns():
    random.seed(5)
    w, h = 301, 97
    rows = []
    for y in range(h):
        r = [0] * w
        for x in range(w):
            if (x // 13 + y // 11) % 3 == 0:
                r[x] = 1
            if random.random() < 0.05:
                r[x] ^= 1
        rows.append(r)
    yield "blocks", w, h, rows
    # A fax page width with long runs (make-up and extended make-up codes), all-black and
    # all-white rows, and single pixels at both edges.
    w, h = 2600, 24
    rows = []
    for y in range(h):
        if y == 3:
            r = [1] * w
        elif y == 4:
            r = [0] * w
        else:
            r = [0] * w
            a = (y * 97) % 700
            for x in range(a, min(w, a + 64 * y + 1)):
                r[x] = 1
            r[0] = y & 1
            r[w - 1] = (y >> 1) & 1
        rows.append(r)
    yield "wide", w, h, rows


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, w, h, rows in patterns():
            bits = b"".join(pack(r) for r in rows)
            with open(os.path.join(HERE, "ccitt_%s.bits" % name), "wb") as f:
                f.write(b"%d %d\n" % (w, h) + bits)
            src = os.path.join(tmp, "src.tif")
            open(src, "wb").write(tiff(w, h, bits))
            for coding, option in CODINGS.items():
                dst = os.path.join(tmp, coding + ".tif")
                subprocess.run(["tiffcp", "-c", option, "-r", str(h), src, dst], check=True)
                with open(os.path.join(HERE, "ccitt_%s_%s.in" % (name, coding)), "wb") as f:
                    f.write(strip(dst))


main()
