#!/usr/bin/env python3
"""Draws the installer's pictures and writes them as PNG files next to this script.

- icons/program/<size>.png: the program icon, 32-bit colour, 16 to 128 pixels.
- icons/title_icon.png: the 16 x 16 picture at the left of the title strip, 32-bit colour.
- icons/close.png: the 16 x 16 close glyph with an 8-bit palette.
- icons/program.ico: the program icon for the Windows executable's resources, the same sizes;
  bitmaps up to 64 pixels (every Windows reads them), the 128-pixel one as PNG.

Shapes are drawn in a unit square and sampled 4 x 4 times per pixel for smooth edges.
Run it again after changing a shape; the PNG files are kept in the source tree.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def write_png(path, width, height, rows, colour_type, palette=None, transparency=None):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    parts = [b"\x89PNG\r\n\x1a\n", png_chunk(b"IHDR", header)]
    if palette is not None:
        parts.append(png_chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
    if transparency is not None:
        parts.append(png_chunk(b"tRNS", bytes(transparency)))
    parts.append(png_chunk(b"IDAT", zlib.compress(raw, 9)))
    parts.append(png_chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(b"".join(parts))


def ico_bitmap(size, rows):
    """An icon image as a 32-bit bitmap: header, rows bottom-up in BGRA, then the 1-bit mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(v for x in range(size) for v in (row[4 * x + 2], row[4 * x + 1],
                                                            row[4 * x], row[4 * x + 3]))
                      for row in reversed(rows))
    # The mask only matters where alpha is not read; every pixel is drawn from the alpha.
    mask_row = bytes(((size + 31) // 32) * 4)
    return header + pixels + mask_row * size


def write_ico(path, images):
    """images: (size, data) pairs, data a bitmap from ico_bitmap or a PNG file's bytes."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + entries + blobs)


def rounded_box(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def in_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


ARROW = [(0.40, 0.16), (0.60, 0.16), (0.60, 0.44), (0.74, 0.44), (0.50, 0.68),
         (0.26, 0.44), (0.40, 0.44)]


def program_icon_colour(x, y):
    """Colour (r, g, b, a) of the program icon at a point of the unit square, or None."""
    if not rounded_box(x, y, 0.04, 0.04, 0.96, 0.96, 0.18):
        return None
    if in_polygon(x, y, ARROW):
        return (255, 255, 255, 255)
    tray = rounded_box(x, y, 0.20, 0.70, 0.80, 0.84, 0.04) and not (
        0.28 <= x <= 0.72 and y <= 0.76)
    if tray:
        return (255, 207, 132, 255)
    shade = y
    return (int(70 + 60 * (1 - shade)), int(130 + 60 * (1 - shade)), int(200 + 44 * (1 - shade)), 255)


def render_rgba(size, shape):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shape((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if colour:
                        for i in range(3):
                            total[i] += colour[i] * colour[3]
                        total[3] += colour[3]
            alpha = total[3] / (SAMPLES * SAMPLES)
            if total[3]:
                row += [round(total[i] / total[3]) for i in range(3)] + [round(alpha)]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows


def close_glyph_coverage(x, y):
    """How much of the close glyph's cross covers a point: two thick diagonal strokes."""
    half_width = 0.085
    inside = 0.22 <= x <= 0.78 and 0.22 <= y <= 0.78
    d1 = abs((x - y)) / math.sqrt(2)
    d2 = abs((x + y - 1)) / math.sqrt(2)
    return inside and (d1 <= half_width or d2 <= half_width)


def render_close_glyph(size):
    """An 8-bit palette picture: index 0 is transparent, 1..4 are shades of dark grey."""
    palette = [(255, 0, 255), (40, 40, 40), (90, 90, 90), (150, 150, 150), (200, 200, 200)]
    transparency = [0, 255, 255, 255, 255]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = sum(close_glyph_coverage((px + (sx + 0.5) / SAMPLES) / size,
                                            (py + (sy + 0.5) / SAMPLES) / size)
                       for sy in range(SAMPLES) for sx in range(SAMPLES))
            cover = hits / (SAMPLES * SAMPLES)
            if cover >= 0.75:
                row.append(1)
            elif cover >= 0.5:
                row.append(2)
            elif cover >= 0.3:
                row.append(3)
            elif cover >= 0.12:
                row.append(4)
            else:
                row.append(0)
        rows.append(row)
    return rows, palette, transparency


def main():
    icons = os.path.join(HERE, "icons")
    ico_images = []
    for size in (16, 24, 32, 48, 64, 128):
        rows = render_rgba(size, program_icon_colour)
        png = os.path.join(icons, "program", f"{size}.png")
        write_png(png, size, size, rows, 6)
        if size <= 64:
            ico_images.append((size, ico_bitmap(size, rows)))
        else:
            with open(png, "rb") as encoded:
                ico_images.append((size, encoded.read()))
    write_ico(os.path.join(icons, "program.ico"), ico_images)
    write_png(os.path.join(icons, "title_icon.png"), 16, 16, render_rgba(16, program_icon_colour), 6)
    rows, palette, transparency = render_close_glyph(16)
    write_png(os.path.join(icons, "close.png"), 16, 16, rows, 3, palette, transparency)


if __name__ == "__main__":
    main()
