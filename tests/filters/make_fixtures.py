#!/usr/bin/env python3
"""Writes the filter test fixtures: data encoded by independent code (Python's zlib and
base64, and a plain LZW encoder), each beside the bytes it must decode to.

Run from anywhere: python3 tests/filters/make_fixtures.py
Output: tests/filters/fixtures/<name>.in (encoded) and <name>.out (expected), plus
predictors.txt, one line per predictor case: name predictor colors bpc columns.
"""
import base64
import os
import random
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def write(name, encoded, expected):
    with open(os.path.join(HERE, name + ".in"), "wb") as f:
        f.write(encoded)
    with open(os.path.join(HERE, name + ".out"), "wb") as f:
        f.write(expected)


# ---------------------------------------------------------------- predictors

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_encode(rows, bpp, types):
    out = bytearray()
    prev = bytes(len(rows[0]))
    for r, row in enumerate(rows):
        t = types[r % len(types)]
        enc = bytearray()
        for i, x in enumerate(row):
            left = row[i - bpp] if i >= bpp else 0
            up = prev[i]
            ul = prev[i - bpp] if i >= bpp else 0
            pred = [0, left, up, (left + up) // 2, paeth(left, up, ul)][t]
            enc.append((x - pred) & 0xFF)
        out.append(t)
        out += enc
        prev = row
    return bytes(out)


def get_sample(row, i, bpc):
    if bpc == 8:
        return row[i]
    if bpc == 16:
        return (row[2 * i] << 8) | row[2 * i + 1]
    bit = i * bpc
    return (row[bit // 8] >> (8 - bpc - bit % 8)) & ((1 << bpc) - 1)


def set_sample(row, i, bpc, v):
    if bpc == 8:
        row[i] = v
    elif bpc == 16:
        row[2 * i], row[2 * i + 1] = v >> 8, v & 0xFF
    else:
        bit = i * bpc
        shift = 8 - bpc - bit % 8
        mask = ((1 << bpc) - 1) << shift
        row[bit // 8] = (row[bit // 8] & ~mask) | (v << shift)


def tiff_encode(rows, colors, bpc, columns):
    out = bytearray()
    for row in rows:
        enc = bytearray(row)
        for i in range(colors * columns - 1, colors - 1, -1):
            d = (get_sample(row, i, bpc) - get_sample(row, i - colors, bpc)) % (1 << bpc)
            set_sample(enc, i, bpc, d)
        out += enc
    return bytes(out)


def random_rows(rng, nrows, colors, bpc, columns):
    rowbytes = (colors * bpc * columns + 7) // 8
    rows = []
    for _ in range(nrows):
        row = bytearray(rowbytes)
        for i in range(colors * columns):
            # Smooth-ish samples so that differences matter.
            set_sample(row, i, bpc, (i * 7 + rng.randrange(1 << min(bpc, 4))) % (1 << bpc))
        rows.append(bytes(row))
    return rows


def predictors(rng):
    lines = []
    png_cases = [  # name, predictor, row types, colors, bpc, columns
        ("png10_none", 10, [0], 3, 8, 9),
        ("png11_sub", 11, [1], 3, 8, 9),
        ("png12_up", 12, [2], 3, 8, 9),
        ("png13_average", 13, [3], 3, 8, 9),
        ("png14_paeth", 14, [4], 3, 8, 9),
        ("png15_mixed", 15, [0, 1, 2, 3, 4], 3, 8, 9),
        ("png15_mixed_gray16", 15, [0, 1, 2, 3, 4], 1, 16, 11),
        ("png15_mixed_rgb4", 15, [4, 3, 2, 1, 0], 3, 4, 5),
        ("png15_mixed_bw1", 15, [1, 2, 3, 4, 0], 1, 1, 21),
    ]
    for name, pred, types, colors, bpc, columns in png_cases:
        rows = random_rows(rng, 10, colors, bpc, columns)
        bpp = max(1, (colors * bpc + 7) // 8)
        write(name, zlib.compress(png_encode(rows, bpp, types)), b"".join(rows))
        lines.append(f"{name} {pred} {colors} {bpc} {columns}")
    for colors in (1, 3):
        for bpc in (1, 2, 4, 8, 16):
            columns = 7
            name = f"tiff2_c{colors}_b{bpc}"
            rows = random_rows(rng, 6, colors, bpc, columns)
            write(name, zlib.compress(tiff_encode(rows, colors, bpc, columns)), b"".join(rows))
            lines.append(f"{name} 2 {colors} {bpc} {columns}")
    with open(os.path.join(HERE, "predictors.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- LZW

class BitWriter:
    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, code, width):
        self.acc = (self.acc << width) | code
        self.n += width
        while self.n >= 8:
            self.n -= 8
            self.out.append((self.acc >> self.n) & 0xFF)

    def finish(self):
        if self.n:
            self.out.append((self.acc << (8 - self.n)) & 0xFF)
        return bytes(self.out)


def lzw_encode(data, early, eod=True, clear_when_full=True):
    w_out = BitWriter()
    width = 9

    def reset():
        return {bytes([i]): i for i in range(256)}, 258

    table, nxt = reset()
    w_out.put(256, width)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        w_out.put(table[w], width)
        if nxt < 4096:
            table[wc] = nxt
            if nxt + early == (1 << width) and width < 12:
                width += 1
            nxt += 1
        if nxt == 4096 and clear_when_full:
            w_out.put(256, width)
            table, nxt = reset()
            width = 9
        w = bytes([c])
    if w:
        w_out.put(table[w], width)
    if eod:
        # The decoder makes one more entry on reading the last code.
        if 258 < nxt < 4096 and nxt + 1 + early == (1 << width) and width < 12:
            width += 1
        w_out.put(257, width)
    return w_out.finish()


def text_data(rng, size):
    words = ["stream", "endobj", "0 0 1 rg", "BT", "ET", "/F1 12 Tf", "Tj", "q", "Q", "re f",
             "1 0 0 1", "cm", "m", "l", "S", "(Hello)", "[(W)80(orld)]TJ"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.15:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 6)))
        else:
            out += rng.choice(words).encode() + b" " + str(rng.randrange(1000)).encode() + b"\n"
    return bytes(out[:size])


def lzw(rng):
    big = text_data(rng, 16000)
    small = text_data(rng, 3000)
    write("lzw_early1", lzw_encode(big, 1), big)
    write("lzw_early0", lzw_encode(big, 0), big)
    write("lzw_early1_no_eod", lzw_encode(small, 1, eod=False), small)
    write("lzw_early0_no_eod", lzw_encode(small, 0, eod=False), small)
    # Table full and never cleared: later codes only read the table.
    write("lzw_full_no_clear", lzw_encode(big, 1, clear_when_full=False), big)
    # TIFF predictor under LZW: 3 colours, 8 bits, 7 columns.
    rows = random_rows(rng, 6, 3, 8, 7)
    write("lzw_tiff2_c3_b8_w7", lzw_encode(tiff_encode(rows, 3, 8, 7), 1), b"".join(rows))


# ---------------------------------------------------------------- ASCII85

def ascii85(rng):
    data = bytes(rng.randrange(256) for _ in range(997)) + bytes(12) + b"tail"
    text = base64.a85encode(data, wrapcol=64)  # "z" for every zero group
    write("a85_random", text + b"\n~>", data)


def main():
    os.makedirs(HERE, exist_ok=True)
    rng = random.Random(20240611)
    predictors(rng)
    lzw(rng)
    ascii85(rng)


if __name__ == "__main__":
    main()
