#!/usr/bin/python3
"""Writes the benchmark inputs: photographic-looking JPEGs, screenshot-like
PNGs and a mix of small BMP, GIF, palette PNG, RGBA PNG and JPEG files.

Every picture comes from a numpy generator seeded from its workload and
index, so two runs with the same scale write the same bytes.

    make_inputs.py OUTDIR SCALE
"""
import os
import sys

import numpy as np
from PIL import Image

PHOTO_QUALITY = 90
SUBSAMPLING_420 = 2
MIN_SIDE = 8


def scaled(n, scale):
    return max(MIN_SIDE, int(round(n * scale)))


def smooth_field(rng, width, height, cells):
    """A low-frequency field in 0..1: a few random values per axis,
    upsampled with bicubic interpolation."""
    gw = max(2, cells)
    gh = max(2, cells * height // max(width, 1) + 1)
    grid = rng.random((gh, gw), dtype=np.float32)
    small = Image.fromarray(grid, mode="F")
    return np.asarray(small.resize((width, height), Image.BICUBIC), dtype=np.float32)


def photo(rng, width, height):
    """Smooth colour fields, a few sharp-edged shapes and fine sensor noise."""
    base = np.empty((height, width, 3), dtype=np.float32)
    tint = rng.random(3, dtype=np.float32) * 0.6 + 0.2
    for c in range(3):
        coarse = smooth_field(rng, width, height, 4)
        fine = smooth_field(rng, width, height, 24)
        detail = smooth_field(rng, width, height, max(2, width // 12))
        base[:, :, c] = 255.0 * (0.5 * coarse + 0.2 * fine + 0.1 * detail + 0.2 * tint[c])
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    for _ in range(6):
        cx, cy = rng.random(2) * (width, height)
        rx, ry = (rng.random(2) * 0.25 + 0.05) * (width, height)
        inside = ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 <= 1.0
        colour = rng.random(3, dtype=np.float32) * 255.0
        base[inside] = 0.35 * base[inside] + 0.65 * colour
    for _ in range(3):
        # A straight edge across the picture: one side darker.
        angle = rng.random() * np.pi
        offset = rng.random() * (width + height) * 0.5
        side = (xx * np.cos(angle) + yy * np.sin(angle)) > offset
        base[side] *= 0.8
    base += rng.normal(0.0, 6.0, size=base.shape).astype(np.float32)
    return np.clip(base, 0, 255).astype(np.uint8)


UI_COLOURS = np.array([
    (255, 255, 255), (240, 240, 240), (250, 250, 252), (232, 236, 241),
    (45, 45, 48), (30, 30, 30), (0, 120, 215), (66, 133, 244),
    (221, 221, 221), (255, 243, 205), (40, 167, 69), (220, 53, 69),
], dtype=np.uint8)
TEXT_COLOURS = np.array([(0, 0, 0), (33, 37, 41), (90, 90, 90), (255, 255, 255), (0, 90, 170)],
                        dtype=np.uint8)


def glyph_atlas(rng, count=64, gw=5, gh=7):
    return rng.random((count, gh, gw)) < 0.45


def draw_text(img, rng, glyphs, x0, y0, x1, y1, colour, scale):
    """Lines of glyph-like marks in the box, words separated by blanks."""
    count, gh, gw = glyphs.shape
    cw, ch = (gw + 1) * scale, gh * scale
    line_h = ch + 3 * scale
    y = y0
    while y + ch <= y1:
        n = (x1 - x0) // cw
        if n <= 0:
            return
        n = int(n * (0.4 + 0.6 * rng.random()))
        idx = rng.integers(0, count, size=n)
        blank = rng.random(n) < 0.18
        cells = np.zeros((n, gh, gw + 1), dtype=bool)
        cells[:, :, :gw] = glyphs[idx]
        cells[blank] = False
        row = cells.transpose(1, 0, 2).reshape(gh, n * (gw + 1))
        if scale > 1:
            row = row.repeat(scale, axis=0).repeat(scale, axis=1)
        region = img[y:y + row.shape[0], x0:x0 + row.shape[1]]
        region[row[:region.shape[0], :region.shape[1]]] = colour
        y += line_h


def screenshot(rng, width, height):
    """Flat UI colours: a title bar, panels, buttons and text lines."""
    img = np.empty((height, width, 3), dtype=np.uint8)
    img[:] = UI_COLOURS[rng.integers(0, 4)]
    glyphs = glyph_atlas(rng)
    scale = 1 if height < 1400 else 2
    bar = max(4, height // 36)
    img[:bar] = UI_COLOURS[rng.integers(4, 8)]
    draw_text(img, rng, glyphs, 8, bar // 4, width // 3, bar, TEXT_COLOURS[3], 1)
    side = width // 6
    img[bar:, :side] = UI_COLOURS[rng.integers(1, 4)]
    draw_text(img, rng, glyphs, 6, bar + 6, side - 6, height - 4, TEXT_COLOURS[rng.integers(0, 3)], scale)
    for _ in range(int(rng.integers(10, 21))):
        x0 = int(rng.integers(side + 4, max(side + 5, width - 40)))
        y0 = int(rng.integers(bar + 4, max(bar + 5, height - 30)))
        x1 = min(width - 2, x0 + int(rng.integers(40, max(41, width // 2))))
        y1 = min(height - 2, y0 + int(rng.integers(20, max(21, height // 3))))
        img[y0:y1, x0:x1] = UI_COLOURS[rng.integers(0, len(UI_COLOURS))]
        img[y0, x0:x1] = img[y1 - 1, x0:x1] = (160, 160, 160)
        img[y0:y1, x0] = img[y0:y1, x1 - 1] = (160, 160, 160)
        pick = rng.integers(0, len(TEXT_COLOURS))
        draw_text(img, rng, glyphs, x0 + 4, y0 + 4, x1 - 4, y1 - 4, TEXT_COLOURS[pick], scale)
    for _ in range(int(rng.integers(2, 6))):
        bw, bh = int(rng.integers(60, 140)), max(6, bar - 4)
        x0 = int(rng.integers(side, max(side + 1, width - bw)))
        y0 = int(rng.integers(bar, max(bar + 1, height - bh)))
        img[y0:y0 + bh, x0:x0 + bw] = UI_COLOURS[rng.integers(6, 8)]
    return img


def seeded(workload, index):
    return np.random.default_rng([0x50A1, workload, index])


def save_jpeg(pixels, path):
    Image.fromarray(pixels, "RGB").save(path, "JPEG", quality=PHOTO_QUALITY,
                                        subsampling=SUBSAMPLING_420, optimize=False)


def make_w1(out, scale):
    for i in range(8):
        save_jpeg(photo(seeded(1, i), scaled(3000, scale), scaled(2000, scale)),
                  os.path.join(out, f"photo{i:02d}.jpg"))


def make_w2(out, scale):
    for i in range(6):
        pixels = screenshot(seeded(2, i), scaled(1920, scale), scaled(1080, scale))
        Image.fromarray(pixels, "RGB").save(os.path.join(out, f"screen{i:02d}.png"), "PNG")


KINDS = ("bmp", "gif", "palette.png", "rgba.png", "jpg")


def make_w3(out, scale):
    for i in range(24):
        rng = seeded(3, i)
        w = scaled(int(rng.integers(300, 801)), scale)
        h = scaled(int(rng.integers(300, 801)), scale)
        kind = KINDS[i % len(KINDS)]
        pixels = photo(rng, w, h) if i % 2 == 0 else screenshot(rng, w, h)
        path = os.path.join(out, f"mix{i:02d}.{kind}")
        img = Image.fromarray(pixels, "RGB")
        if kind == "bmp":
            img.save(path, "BMP")
        elif kind == "gif":
            img.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(path, "GIF")
        elif kind == "palette.png":
            img.quantize(64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(path, "PNG")
        elif kind == "rgba.png":
            alpha = (smooth_field(rng, w, h, 3) * 255).astype(np.uint8)
            rgba = np.dstack([pixels, alpha])
            Image.fromarray(rgba, "RGBA").save(path, "PNG")
        else:
            save_jpeg(pixels, path)


def make_w4(out, scale):
    for i in range(40):
        save_jpeg(photo(seeded(4, i), scaled(1200, scale), scaled(800, scale)),
                  os.path.join(out, f"shot{i:02d}.jpg"))


def make_w5(out, scale):
    for i in range(12):
        save_jpeg(photo(seeded(5, i), scaled(6000, scale), scaled(4000, scale)),
                  os.path.join(out, f"big{i:02d}.jpg"))


def make_w6(out, scale):
    # Today's photo formats: lossy WebP and LZW-compressed TIFF, alternating.
    for i in range(8):
        img = Image.fromarray(photo(seeded(6, i), scaled(3000, scale), scaled(2000, scale)), "RGB")
        if i % 2 == 0:
            img.save(os.path.join(out, f"shot{i:02d}.webp"), "WEBP", quality=80)
        else:
            img.save(os.path.join(out, f"shot{i:02d}.tif"), "TIFF", compression="tiff_lzw")


def main():
    out, scale = sys.argv[1], float(sys.argv[2])
    for name, make in (("W1", make_w1), ("W2", make_w2), ("W3", make_w3), ("W4", make_w4),
                       ("W5", make_w5), ("W6", make_w6)):
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        make(folder, scale)
        print(f"{name}: {len(os.listdir(folder))} files in {folder}", flush=True)


if __name__ == "__main__":
    main()
