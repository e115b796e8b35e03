#!/usr/bin/python3
"""The Pillow peer: pastes the inputs onto a white canvas, side by side
(top-aligned) or one under another (left-aligned), and saves JPEG or PNG.

    pil_join.py h|v QUALITY OUT IN...
"""
import sys

from PIL import Image


def main():
    direction, quality, out, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    sizes = []
    for p in paths:
        with Image.open(p) as im:
            sizes.append(im.size)
    if direction == "h":
        canvas = (sum(w for w, _ in sizes), max(h for _, h in sizes))
    else:
        canvas = (max(w for w, _ in sizes), sum(h for _, h in sizes))
    joined = Image.new("RGB", canvas, (255, 255, 255))
    offset = 0
    for p in paths:
        with Image.open(p) as im:
            # The alpha channel is dropped, not blended: the colour samples
            # are placed as they are.
            rgb = im.convert("RGB")
            joined.paste(rgb, (offset, 0) if direction == "h" else (0, offset))
            offset += rgb.width if direction == "h" else rgb.height
    if out.lower().endswith(".jpg"):
        joined.save(out, "JPEG", quality=quality, optimize=False)
    else:
        joined.save(out, "PNG")


if __name__ == "__main__":
    main()
