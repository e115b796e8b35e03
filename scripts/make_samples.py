#!/usr/bin/env python3
"""Writes the small sample pictures under samples/: one BMP, JPEG, PNG and
GIF each, of different sizes so a join shows the white fill. Needs only
the Python standard library and cjpeg (libjpeg-turbo-progs) for the JPEG."""
import math
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "samples")


def sunset(w, h):
    """Rows of (r, g, b): a sky gradient with a sun and a dark sea."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if y > h * 0.7:
                row.append((20, 40, 90 + (y * 50) // h))
            elif (x - w * 0.6) ** 2 + (y - h * 0.55) ** 2 < (h * 0.18) ** 2:
                row.append((255, 230, 90))
            else:
                t = y / h
                row.append((255, int(120 + 100 * t), int(60 + 40 * t)))
        rows.append(row)
    return rows


def rings(w, h):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            d = math.hypot(x - w / 2, y - h / 2)
            v = int(127 + 127 * math.cos(d / 3.0))
            row.append((40, v, 255 - v // 2))
        rows.append(row)
    return rows


def checker(w, h):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            on = ((x // 8) + (y // 8)) % 2 == 0
            row.append((30, 160, 60) if on else (230, 245, 200))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def lzw_encode(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes, bits, acc, nbits = [], min_code_size + 1, 0, 0
    out = bytearray()

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += bits
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    prefix = ()
    for k in indices:
        seq = prefix + (k,)
        if seq in table:
            prefix = seq
            continue
        emit(table[prefix])
        if next_code < 4096:
            table[seq] = next_code
            next_code += 1
            if next_code > (1 << bits) and bits < 12:
                bits += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, bits = end + 1, min_code_size + 1
        prefix = (k,)
    if prefix:
        emit(table[prefix])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, w, h):
    palette = [(230, 57, 70), (241, 250, 238), (168, 218, 220), (69, 123, 157),
               (29, 53, 87), (255, 183, 3), (251, 133, 0), (33, 158, 188)]
    indices = [((x + y) // 6) % 8 for y in range(h) for x in range(w)]
    data = lzw_encode(indices, 3)
    blocks = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks += bytes((len(part),)) + part
    blocks += b"\0"
    screen = struct.pack("<6sHHBBB", b"GIF89a", w, h, 0xF2, 0, 0)  # global table of 8
    table = b"".join(bytes(c) for c in palette)
    image = struct.pack("<BHHHHB", 0x2C, 0, 0, w, h, 0) + bytes((3,)) + bytes(blocks)
    with open(path, "wb") as f:
        f.write(screen + table + image + b";")


def write_jpeg(path, rows):
    h, w = len(rows), len(rows[0])
    with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as ppm:
        ppm.write(b"P6\n%d %d\n255\n" % (w, h))
        for row in rows:
            for px in row:
                ppm.write(bytes(px))
    try:
        with open(path, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "85", "-optimize", ppm.name], stdout=f, check=True)
    finally:
        os.unlink(ppm.name)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_bmp(os.path.join(OUT, "a-sunset.bmp"), sunset(64, 48))
    write_jpeg(os.path.join(OUT, "b-rings.jpg"), rings(64, 80))
    write_png(os.path.join(OUT, "c-checker.png"), checker(80, 48))
    write_gif(os.path.join(OUT, "d-stripes.gif"), 72, 56)


if __name__ == "__main__":
    main()
