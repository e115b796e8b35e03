#!/usr/bin/python3
"""Builds the expected joined picture from independently decoded inputs, and
compares a written PNG with it.

JPEG inputs are decoded by djpeg with the accurate integer DCT; the others by
Pillow. Placing is plain numpy: pictures side by side top-aligned or one under
another left-aligned, the rest white, colour samples only (alpha dropped).

    reference_join.py expect h|v OUT.ppm IN...
    reference_join.py compare-png EXPECTED.ppm WRITTEN.png
"""
import subprocess
import sys

import numpy as np
from PIL import Image

JPEG_FIRST_BYTE = 0xFF


def read_ppm(data):
    """Parses a binary 8-bit PPM (P6) into an H x W x 3 array."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit P6 PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data, dtype=np.uint8, count=width * height * 3, offset=pos + 1)
    return pixels.reshape(height, width, 3)


def write_ppm(path, pixels):
    height, width, _ = pixels.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(np.ascontiguousarray(pixels).tobytes())


def decode(path):
    with open(path, "rb") as f:
        first = f.read(1)
    if first and first[0] == JPEG_FIRST_BYTE:
        ppm = subprocess.run(["djpeg", "-dct", "int", "-ppm", path],
                             check=True, stdout=subprocess.PIPE).stdout
        return read_ppm(ppm)
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def expect(direction, out, paths):
    pictures = [decode(p) for p in paths]
    if direction == "h":
        shape = (max(p.shape[0] for p in pictures), sum(p.shape[1] for p in pictures), 3)
    else:
        shape = (sum(p.shape[0] for p in pictures), max(p.shape[1] for p in pictures), 3)
    joined = np.full(shape, 255, dtype=np.uint8)
    offset = 0
    for p in pictures:
        h, w, _ = p.shape
        if direction == "h":
            joined[:h, offset:offset + w] = p
            offset += w
        else:
            joined[offset:offset + h, :w] = p
            offset += h
    write_ppm(out, joined)


def compare_png(expected_path, written_path):
    with open(expected_path, "rb") as f:
        expected = read_ppm(f.read())
    with Image.open(written_path) as im:
        mode, size = im.mode, im.size
        written = np.asarray(im.convert("RGB"))
    if mode != "RGB":
        print(f"written PNG has mode {mode}, expected RGB")
        return 1
    if written.shape != expected.shape:
        print(f"size {size[0]}x{size[1]}, expected {expected.shape[1]}x{expected.shape[0]}")
        return 1
    diff = np.argwhere(np.any(written != expected, axis=2))
    if len(diff):
        y, x = diff[0]
        print(f"{len(diff)} pixels differ; first at x={x} y={y}: "
              f"{tuple(written[y, x])} written, {tuple(expected[y, x])} expected")
        return 1
    return 0


def main():
    if sys.argv[1] == "expect":
        expect(sys.argv[2], sys.argv[3], sys.argv[4:])
        return 0
    if sys.argv[1] == "compare-png":
        return compare_png(sys.argv[2], sys.argv[3])
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
