#!/usr/bin/env python3
"""Draws the module's icon and picture and writes them as .ico and .bmp.

    make_images.py OUTPUT_FOLDER

writes OUTPUT_FOLDER/zetsfx.ico (16, 20, 24, 32, 48 and 256 px, 32-bit with
alpha; the 48 and 256 px images PNG-compressed, the smaller ones plain
bitmaps with their AND mask, which every Windows version reads) and
OUTPUT_FOLDER/picture.bmp (93x302, 16 colours).  The drawing is
a small scene in unit coordinates: an open box seen from above at an angle,
with an arrow going into it; the picture puts it on a blue gradient.  Pixels
are supersampled, then mapped to the palette with ordered dithering, so the
output depends on nothing but this file.
"""
import os
import struct
import sys
import zlib

# --- scene -----------------------------------------------------------------

OUTLINE = (16, 38, 74)
TOP = (236, 243, 250)
LEFT = (152, 190, 220)
RIGHT = (88, 136, 184)
ARROW = (244, 170, 52)
ARROW_DARK = (196, 112, 20)
WHITE = (255, 255, 255)


def box_shapes(cx, cy, w, h, d, stroke):
    """Polygons of an isometric box centred at (cx, cy) and an arrow into it."""
    t, r, b, l = (cx, cy - h), (cx + w, cy), (cx, cy + h), (cx - w, cy)
    shapes = []
    # Faces, outlined by a slightly larger copy drawn first.
    left = [l, b, (b[0], b[1] + d), (l[0], l[1] + d)]
    right = [b, r, (r[0], r[1] + d), (b[0], b[1] + d)]
    top = [t, r, b, l]
    hull = [t, r, (r[0], r[1] + d), (b[0], b[1] + d), (l[0], l[1] + d), l]
    shapes.append((grow(hull, stroke), OUTLINE))
    shapes.append((left, LEFT))
    shapes.append((right, RIGHT))
    shapes.append((shrink_towards(top, stroke * 0.6), TOP))
    # The arrow: a shaft and a head whose tip rests on the middle of the lid.
    aw = w * 0.16
    head_w = w * 0.42
    tip_y = cy + h * 0.35
    head_top = tip_y - h * 1.25
    shaft_top = head_top - h * 1.55
    shaft = [(cx - aw, shaft_top), (cx + aw, shaft_top), (cx + aw, head_top), (cx - aw, head_top)]
    head = [(cx - head_w, head_top), (cx + head_w, head_top), (cx, tip_y)]
    shapes.append((grow(shaft, stroke), ARROW_DARK))
    shapes.append((grow(head, stroke), ARROW_DARK))
    shapes.append((shaft, ARROW))
    shapes.append((head, ARROW))
    return shapes


def centroid(poly):
    n = len(poly)
    return (sum(p[0] for p in poly) / n, sum(p[1] for p in poly) / n)


def grow(poly, amount):
    """Scales a convex polygon about its centroid so its edges move out by about `amount`."""
    cx, cy = centroid(poly)
    radius = max(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 for x, y in poly)
    k = (radius + amount) / radius
    return [(cx + (x - cx) * k, cy + (y - cy) * k) for x, y in poly]


def shrink_towards(poly, amount):
    return grow(poly, -amount)


def inside(poly, x, y):
    """Even-odd rule."""
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def bbox(poly):
    xs = [p[0] for p in poly]
    ys = [p[1] for p in poly]
    return min(xs), min(ys), max(xs), max(ys)


def render(width, height, shapes, background, samples=3):
    """Returns rows of (r, g, b, coverage) with shapes in pixel coordinates;
    background(x, y) gives the colour behind them or None for transparent."""
    boxes = [bbox(p) for p, _ in shapes]
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    colour = None
                    for k in range(len(shapes) - 1, -1, -1):
                        x0, y0, x1, y1 = boxes[k]
                        if x0 <= x <= x1 and y0 <= y <= y1 and inside(shapes[k][0], x, y):
                            colour = shapes[k][1]
                            break
                    if colour is None:
                        colour = background(x, y)
                    if colour is not None:
                        covered += 1
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
            n = samples * samples
            if covered:
                row.append((acc[0] / covered, acc[1] / covered, acc[2] / covered, covered / n))
            else:
                row.append((0, 0, 0, 0.0))
        rows.append(row)
    return rows


# --- palettes and dithering ------------------------------------------------

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dist2(a, b):
    return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2


def quantise(rows, palette):
    """Ordered dithering between the two palette entries nearest each pixel."""
    out = []
    for y, row in enumerate(rows):
        line = []
        for x, (r, g, b, _) in enumerate(row):
            c = (r, g, b)
            order = sorted(range(len(palette)), key=lambda i: dist2(c, palette[i]))
            p1, p2 = order[0], order[1]
            a, z = palette[p1], palette[p2]
            span = dist2(a, z)
            t = 0.0
            if span:
                t = ((c[0] - a[0]) * (z[0] - a[0]) + (c[1] - a[1]) * (z[1] - a[1]) +
                     (c[2] - a[2]) * (z[2] - a[2])) / span
            line.append(p2 if t > (BAYER4[y % 4][x % 4] + 0.5) / 16 else p1)
        out.append(line)
    return out


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


SKY_TOP = (10, 40, 86)
SKY_BOTTOM = (40, 132, 160)


def picture_palette():
    steps = [blend(SKY_TOP, SKY_BOTTOM, i / 8) for i in range(9)]
    return steps + [OUTLINE, TOP, LEFT, RIGHT, ARROW, ARROW_DARK, WHITE]


# --- file writers ----------------------------------------------------------

def dib_rows(indices, bits):
    """Bottom-up rows of palette indices, each padded to 4 bytes."""
    data = bytearray()
    for row in reversed(indices):
        line = bytearray()
        if bits == 8:
            line.extend(row)
        else:
            for i in range(0, len(row), 2):
                hi = row[i]
                lo = row[i + 1] if i + 1 < len(row) else 0
                line.append((hi << 4) | lo)
        while len(line) % 4:
            line.append(0)
        data += line
    return bytes(data)


def mask_rows(rows):
    """The AND mask: 1 bits where the icon is transparent."""
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, len(row), 8):
            byte = 0
            for k in range(8):
                if i + k < len(row) and row[i + k][3] < 0.5:
                    byte |= 0x80 >> k
                elif i + k >= len(row):
                    byte |= 0x80 >> k
            line.append(byte)
        while len(line) % 4:
            line.append(0)
        data += line
    return bytes(data)


def palette_bytes(palette, count):
    data = bytearray()
    for r, g, b in palette[:count]:
        data += bytes((b, g, r, 0))
    return bytes(data)


def info_header(width, height, bits, image_size, colours):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_size, 0, 0, colours, 0)


def scale(poly, s, ox=0.0, oy=0.0):
    return [(ox + x * s, oy + y * s) for x, y in poly]


def icon_rgba(size):
    """Rows of (r, g, b, a) bytes of the icon drawn at size x size."""
    s = float(size)
    shapes = [(scale(p, s), c) for p, c in box_shapes(0.5, 0.58, 0.42, 0.2, 0.3, 0.045)]
    rows = render(size, size, shapes, lambda x, y: None, samples=4)
    return [[(int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))) for r, g, b, a in row]
            for row in rows]


def icon_bitmap32(size):
    """A 32-bit image with alpha: header, bottom-up BGRA rows, AND mask."""
    rgba = icon_rgba(size)
    xor = bytearray()
    for row in reversed(rgba):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a)) if a else bytes(4)
    mask = mask_rows([[(0, 0, 0, a / 255.0) for _, _, _, a in row] for row in rgba])
    header = info_header(size, size * 2, 32, len(xor) + len(mask), 0)
    return header + bytes(xor) + mask


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def icon_png(size):
    """The image as a PNG (RGBA, 8 bits), as icons of 48 px and more may be stored."""
    raw = bytearray()
    for row in icon_rgba(size):
        raw.append(0)  # filter: none
        for px in row:
            raw += bytes(px) if px[3] else bytes(4)
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) +
            png_chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + png_chunk(b'IEND', b''))


ICON_SIZES = (16, 20, 24, 32, 48, 256)


def write_ico(path):
    blobs = [icon_png(size) if size >= 48 else icon_bitmap32(size) for size in ICON_SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for size, blob in zip(ICON_SIZES, blobs):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, 'wb') as f:
        f.write(out)


def write_picture(path):
    width, height = 93, 302
    palette = picture_palette()
    box = [(scale(p, 1.0), c) for p, c in box_shapes(46.5, 214, 33, 16, 27, 2.2)]

    def sky(x, y):
        t = y / height
        # A faint diagonal sheen keeps the gradient from looking flat.
        t += 0.06 * ((x + y * 0.4) / width - 0.7)
        return blend(SKY_TOP, SKY_BOTTOM, min(max(t, 0.0), 1.0))

    rows = render(width, height, box, sky, samples=3)
    indices = quantise(rows, palette)
    pixels = dib_rows(indices, 4)
    header = info_header(width, height, 4, len(pixels), 16)
    pal = palette_bytes(palette, 16)
    offset = 14 + len(header) + len(pal)
    file_header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(file_header + header + pal + pixels)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: make_images.py OUTPUT_FOLDER\n')
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_ico(os.path.join(folder, 'zetsfx.ico'))
    write_picture(os.path.join(folder, 'picture.bmp'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
