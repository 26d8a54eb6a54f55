#!/usr/bin/env python3
"""Draws the program's icon (quorlink.ico: 32 x 32, 256 colours) and banner
(banner.bmp: 338 x 98, 8 bits per pixel, uncompressed, 256-colour palette).

ImageMagick draws and reduces each picture to at most 256 colours; this
script then writes the files itself, so the formats are exactly the ones
the resource compiler and the dialog expect. The output is committed: the
build does not run this script. Run it from anywhere: python3 res/make_art.py
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_BOLD = "DejaVu-Sans-Bold"
FONT = "DejaVu-Sans"


def render(width, height, draw_args):
    """Returns the picture as rows of (r, g, b), top row first."""
    cmd = ["convert", "-size", f"{width}x{height}"] + draw_args + [
        "+dither", "-colors", "256", "-depth", "8", "ppm:-"]
    ppm = subprocess.run(cmd, check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    pos += 1
    assert fields[0] == b"P6" and int(fields[1]) == width and int(fields[2]) == height
    data = ppm[pos:]
    return [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def render_with_alpha(width, height, draw_args):
    """Rows of (r, g, b) or None where the picture is transparent."""
    cmd = ["convert", "-size", f"{width}x{height}"] + draw_args + [
        "-channel", "A", "-threshold", "50%", "+channel",
        "+dither", "-colors", "255", "-depth", "8", "rgba:-"]
    data = subprocess.run(cmd, check=True, capture_output=True).stdout
    assert len(data) == width * height * 4
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b, a = data[(y * width + x) * 4:(y * width + x) * 4 + 4]
            row.append((r, g, b) if a >= 128 else None)
        rows.append(row)
    return rows


def palette_of(rows):
    """A 256-entry palette (unused entries black) and the rows as indices."""
    colours = sorted({c for row in rows for c in row})
    if len(colours) > 256:
        sys.exit(f"make_art: {len(colours)} colours, at most 256 fit")
    index = {c: i for i, c in enumerate(colours)}
    palette = colours + [(0, 0, 0)] * (256 - len(colours))
    return palette, [[index[c] for c in row] for row in rows]


def dib(rows, height_factor=1):
    """BITMAPINFOHEADER, palette and 8-bit rows, bottom row first."""
    height, width = len(rows), len(rows[0])
    palette, indices = palette_of(rows)
    stride = (width + 3) & ~3
    pixels = b"".join(bytes(r) + b"\0" * (stride - width) for r in reversed(indices))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * height_factor, 1, 8, 0,
                         len(pixels), 2835, 2835, 256, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return header + table + pixels


def write_bmp(path, rows):
    body = dib(rows)
    offset = 14 + 40 + 256 * 4
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, offset) + body)


def write_ico(path, rows):
    """Pixels that are None become transparent."""
    size = len(rows)
    # The image's height counts the colour rows and the AND mask's rows. A
    # set mask bit (1 bit per pixel, rows padded to 32 bits, bottom row
    # first) keeps the screen; the colour there must then be black.
    stride = ((size + 31) // 32) * 4
    mask = bytearray(stride * size)
    for y, row in enumerate(reversed(rows)):
        for x, colour in enumerate(row):
            if colour is None:
                mask[y * stride + x // 8] |= 0x80 >> (x % 8)
    colours = [[(0, 0, 0) if c is None else c for c in row] for row in rows]
    image = dib(colours, height_factor=2) + bytes(mask)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 6 + 16))
        f.write(image)


def banner():
    return render(338, 98, [
        "gradient:#0d2b52-#1f6f8b", "-rotate", "-90", "-rotate", "90",
        # a thin band of light along the bottom edge
        "-fill", "#7fd3e6", "-draw", "rectangle 0,92 337,93",
        # the link: three rings on a line, at the left
        "-stroke", "#ffffff", "-strokewidth", "4", "-fill", "none",
        "-draw", "circle 38,49 38,33", "-draw", "circle 62,49 62,33",
        "-stroke", "#7fd3e6", "-draw", "circle 86,49 86,33",
        "-stroke", "none", "-fill", "#ffffff",
        "-font", FONT_BOLD, "-pointsize", "30", "-draw", "text 118,50 'Quorlink'",
        "-fill", "#cdeef6", "-font", FONT, "-pointsize", "15",
        "-draw", "text 120,74 'Optimization Utility'",
    ])


def icon():
    return render_with_alpha(32, 32, [
        "xc:none",
        "-fill", "#0d2b52", "-stroke", "#7fd3e6", "-strokewidth", "1",
        "-draw", "roundrectangle 1,1 30,30 6,6",
        "-stroke", "#ffffff", "-strokewidth", "3", "-fill", "none",
        "-draw", "circle 12,16 12,8", "-stroke", "#7fd3e6", "-draw", "circle 20,16 20,8",
    ])


def main():
    write_bmp(os.path.join(HERE, "banner.bmp"), banner())
    write_ico(os.path.join(HERE, "quorlink.ico"), icon())


if __name__ == "__main__":
    main()
