#!/usr/bin/env python3
"""Builds the icons and cursors from the picture sources, and a contact sheet to review them.

    make_images.py SOURCE_DIR OUTPUT_DIR

Writes OUTPUT_DIR/<name>.ico, .cur or .ani for every SOURCE_DIR/<name>.txt (see pictures.py),
and OUTPUT_DIR/contact_sheet.png.
"""

import os
import struct
import sys

import pictures

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
import png  # noqa: E402  (tools/lib: the tree's one PNG encoder)

# Bits per pixel of each kind: 256-colour icons, 16-colour cursors and animation frames.
BPP = {"icon": 8, "cursor": 4, "animation": 4}
EXTENSION = {"icon": ".ico", "cursor": ".cur", "animation": ".ani"}
BLACK = 0x000000


def palette_for(pic):
    """Black first: transparent pixels take index 0, so the screen shows through unchanged
    where the AND mask is set. The rest in order of first use, padded with black."""
    colours = [BLACK] + [c for c in pic.colours() if c != BLACK]
    limit = 1 << BPP[pic.kind]
    if len(colours) > limit:
        raise pictures.PictureError("%s: %d colours, a %s has room for %d"
                                    % (pic.path, len(colours), pic.kind, limit))
    return colours + [BLACK] * (limit - len(colours))


def dib(rows, palette, bpp):
    """The image as stored in icon and cursor files: a BITMAPINFOHEADER of double height
    (colour image and mask), the palette, then the colour rows and the AND mask rows, each
    bottom-up and padded to 32 bits."""
    size = len(rows)
    index = {colour: i for i, colour in reversed(list(enumerate(palette)))}
    xor_stride = ((size * bpp + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_bits = bytearray()
    and_bits = bytearray()
    for row in reversed(rows):
        line = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, px in enumerate(row):
            if px is pictures.TRANSPARENT:
                value = 0
                mask[x // 8] |= 0x80 >> (x % 8)
            else:
                value = index[px]
            if bpp == 8:
                line[x] = value
            else:
                line[x // 2] |= value << (4 if x % 2 == 0 else 0)
        xor_bits += line
        and_bits += mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 0, 0)
    quads = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                     for c in palette)
    return header + quads + bytes(xor_bits) + bytes(and_bits)


def png_image(rows):
    """The 256-pixel icon image: a PNG with an alpha channel, as Windows reads it from an icon
    since Vista (a 256-colour bitmap that size would be 70 KB)."""
    def rgba(px):
        return (0, 0, 0, 0) if px is pictures.TRANSPARENT else (px >> 16, (px >> 8) & 0xFF,
                                                                 px & 0xFF, 255)
    return png.encode(len(rows), len(rows), (bytes(c for px in row for c in rgba(px))
                                             for row in rows), alpha=True)


def icon_file(images, palette, bpp, icon):
    """An .ico or .cur file holding one image of each size: images as (rows, hotspot)."""
    colour_count = len(palette) if len(palette) < 256 else 0
    directory = struct.pack("<HHH", 0, 1 if icon else 2, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for rows, hotspot in images:
        size = len(rows)
        if size == pictures.LARGEST:
            image = png_image(rows)
            field1, field2, colours = 1, 32, 0
        else:
            image = dib(rows, palette, bpp)
            field1, field2 = (1, bpp) if icon else hotspot  # planes and bit count
            colours = colour_count
        # A byte holds the size: 0 stands for 256.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0,
                                 field1, field2, len(image), offset + len(body))
        body += image
    return directory + body


def chunk(fourcc, data):
    """A RIFF chunk; odd-sized data gets a pad byte that the size does not count."""
    return fourcc + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def ani_file(pic, palette):
    # Frame n of every size, each frame a cursor holding all the sizes.
    by_size = [(pic.frames(size), pic.hotspot(size)) for size in pic.sizes]
    count = len(by_size[0][0])
    frames = [[(frames[n], hotspot) for frames, hotspot in by_size] for n in range(count)]
    # Frames stored as cursors (flag 1), no "seq " or "rate" chunk: they play in order.
    anih = struct.pack("<9I", 36, count, count, 0, 0, 0, 0, pic.rate, 1)
    icons = b"".join(chunk(b"icon", icon_file(f, palette, BPP[pic.kind], False))
                     for f in frames)
    body = b"ACON" + chunk(b"anih", anih) + chunk(b"LIST", b"fram" + icons)
    return chunk(b"RIFF", body)


def encode(pic):
    palette = palette_for(pic)
    if pic.kind == "animation":
        return ani_file(pic, palette)
    return icon_file([(pic.frames(size)[0], pic.hotspot(size)) for size in pic.sizes],
                     palette, BPP[pic.kind], pic.kind == "icon")


# --- Contact sheet -------------------------------------------------------------------------

# A 3x5 font for the labels: each glyph is five rows of three bits, top row first.
FONT = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011",
    "D": "110101101101110", "E": "111100110100111", "F": "111100110100100",
    "G": "011100101101011", "H": "101101111101101", "I": "111010010010111",
    "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010",
    "P": "110101110100100", "Q": "010101101110011", "R": "110101110101101",
    "S": "011100010001110", "T": "111010010010010", "U": "101101101101111",
    "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111", "0": "111101101101111",
    "1": "010110010010111", "2": "110001010100111", "3": "110001010001110",
    "4": "101101111001001", "5": "111100110001110", "6": "011100111101111",
    "7": "111001010010010", "8": "111101111101111", "9": "111101111001110",
    "_": "000000000000111", " ": "000000000000000", "(": "010100100100010",
    ")": "010001001001010", ",": "000000000010100", "-": "000000111000000",
    "/": "001001010100100", ".": "000000000000010",
}

ZOOM = 4                   # of the drawings
LABEL_W = 196              # pixels left of a band for its label
GAP = 12
BACKGROUND = (236, 236, 236)
CHECK_LIGHT, CHECK_DARK = (255, 255, 255), (204, 204, 204)
HOTSPOT = (230, 0, 160)
TEXT = (32, 32, 32)


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        # Rows of RGB bytes, so the sheet (a few million pixels) is quick to fill and encode.
        self.px = [bytearray(bytes(colour) * width) for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][3 * x:3 * x + 3] = bytes(colour)

    def rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def text(self, x, y, s, zoom=2):
        for ch in s.upper():
            bits = FONT.get(ch, FONT[" "])
            for i, bit in enumerate(bits):
                if bit == "1":
                    self.rect(x + (i % 3) * zoom, y + (i // 3) * zoom, zoom, zoom, TEXT)
            x += 4 * zoom

    def picture(self, x, y, rows, zoom):
        """Draws a picture over a checkerboard, so transparent pixels are plain to see."""
        for py, row in enumerate(rows):
            for yy in range(zoom):
                sy = y + py * zoom + yy
                line = bytearray()
                for px, colour in enumerate(row):
                    if colour is pictures.TRANSPARENT:
                        for xx in range(zoom):
                            light = ((px * zoom + xx) // 8 + (sy - y) // 8) % 2 == 0
                            line += bytes(CHECK_LIGHT if light else CHECK_DARK)
                    else:
                        line += bytes((colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF)) * zoom
                self.px[sy][3 * x:3 * x + len(line)] = line

    def hotspot(self, x, y, size, hx, hy, zoom):
        """A box around the hotspot pixel and ticks pointing at it from the frame's edges."""
        left, top = x + hx * zoom - 1, y + hy * zoom - 1
        for i in range(zoom + 2):
            for cx, cy in ((left + i, top), (left + i, top + zoom + 1),
                           (left, top + i), (left + zoom + 1, top + i)):
                self.put(cx, cy, HOTSPOT)
        mid_x, mid_y = x + hx * zoom + zoom // 2, y + hy * zoom + zoom // 2
        for i in range(1, 6):
            self.put(mid_x, y - i, HOTSPOT)
            self.put(mid_x, y + size * zoom + i - 1, HOTSPOT)
            self.put(x - i, mid_y, HOTSPOT)
            self.put(x + size * zoom + i - 1, mid_y, HOTSPOT)

    def png(self):
        return png.encode(self.width, self.height, self.px)


def contact_sheet(pics):
    """A band for every icon, cursor and animation frame: each drawing at four times its size
    with the hotspot marked, then every image the file holds at its real size, smallest
    first, hotspots marked."""
    bands = []
    for pic in sorted(pics, key=lambda p: p.res_id):
        count = len(pic.frames(pic.sizes[0]))
        for n in range(count):
            label = [str(pic.res_id), pic.res_name]
            if count > 1:
                label.append("FRAME %d/%d" % (n + 1, count))
            label.append("DRAWN " + " ".join(str(d) for d in sorted(pic.drawings)))
            bands.append((pic, n, label))

    def band_height(pic):
        drawn = max(pic.drawings) * ZOOM
        return max(drawn, max(pic.sizes) + 14, 6 * 12) + 2 * GAP

    def band_width(pic):
        return (LABEL_W + sum(d * ZOOM + GAP for d in pic.drawings)
                + sum(s + GAP for s in pic.sizes) + GAP)

    width = max(band_width(pic) for pic, _, _ in bands)
    height = sum(band_height(pic) for pic, _, _ in bands)
    sheet = Canvas(width, height, BACKGROUND)
    top = 0
    for pic, n, label in bands:
        for line_no, line in enumerate(label):
            sheet.text(12, top + GAP + line_no * 12, line)
        x = LABEL_W
        for size in sorted(pic.drawings):
            drawing = pic.drawings[size]
            sheet.picture(x, top + GAP, pic.drawn_frames(drawing)[n], ZOOM)
            if drawing.hotspot:
                sheet.hotspot(x, top + GAP, size, drawing.hotspot[0], drawing.hotspot[1], ZOOM)
            x += size * ZOOM + GAP
        for size in pic.sizes:
            sheet.picture(x, top + GAP, pic.frames(size)[n], 1)
            hotspot = pic.hotspot(size)
            if hotspot:
                sheet.put(x + hotspot[0], top + GAP + size + 3, HOTSPOT)
                sheet.put(x + hotspot[0], top + GAP + size + 4, HOTSPOT)
            sheet.text(x, top + GAP + size + 6, str(size), 1)
            x += size + GAP
        top += band_height(pic)
    return sheet.png()


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source_dir, out_dir = argv[1], argv[2]
    try:
        pics = pictures.load_all(source_dir)
        outputs = [(pic.name + EXTENSION[pic.kind], encode(pic)) for pic in pics]
    except pictures.PictureError as e:
        sys.stderr.write("make_images: %s\n" % e)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    outputs.append(("contact_sheet.png", contact_sheet(pics)))
    for name, data in outputs:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
