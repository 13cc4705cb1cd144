#!/usr/bin/env python3
"""Parses every generated icon and cursor and fails on anything the resources do not expect.

    check_images.py IMAGE_DIR [SOURCE_DIR]

Reads the files with its own parser, not the generator's writer, and holds them against the
table below: the sizes each file holds, headers, colour depth, palette, hotspots at every size,
the PNG of a 256-pixel icon image, and for the animated cursor the RIFF structure, the "anih"
header and every frame at every size. With SOURCE_DIR it also compares every decoded pixel
with the picture sources. Prints one line per fault; exit status 1 if any.
"""

import math
import os
import struct
import sys
import zlib

import pictures

# What the notification area asks for at 100, 125, 150, 200 and 300 %; the program icon also
# for Explorer's views up to its largest.
TRAY_SIZES = [16, 20, 24, 32, 48]
APP_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def cursor(at32, at48):
    """A cursor's hotspots at 32, 48 and 64 pixels: the 64 is the 32 doubled."""
    return {32: at32, 48: at48, 64: (at32[0] * 2, at32[1] * 2)}


# What the program loads: file, kind, and the sizes held (for cursors with each hotspot).
EXPECTED = {
    "app.ico": ("icon", dict.fromkeys(APP_SIZES)),
    "touchpanel_mode.ico": ("icon", dict.fromkeys(TRAY_SIZES)),
    "touchpad_mode.ico": ("icon", dict.fromkeys(TRAY_SIZES)),
    "scroll_vertical.cur": ("cursor", cursor((12, 15), (16, 20))),
    "long_press.ani": ("animation", cursor((15, 15), (22, 22))),
    "drag_normal.cur": ("cursor", cursor((10, 13), (16, 20))),
    "scroll_horizontal.cur": ("cursor", cursor((15, 11), (22, 16))),
    "drag_sizenesw.cur": ("cursor", cursor((7, 13), (10, 18))),
    "drag_sizenwse.cur": ("cursor", cursor((7, 13), (10, 18))),
    "drag_sizewe.cur": ("cursor", cursor((10, 13), (16, 16))),
    "drag_sizens.cur": ("cursor", cursor((5, 13), (8, 16))),
    "drag_ibeam.cur": ("cursor", cursor((5, 9), (8, 14))),
    "drag_cross.cur": ("cursor", cursor((5, 12), (8, 18))),
}
BPP = {"icon": 8, "cursor": 4, "animation": 4}
# Stored as a PNG with an alpha channel; every smaller image as a bitmap.
PNG_SIZE = 256
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The animated cursor: 8 frames played in stored order, 6 jiffies (100 ms) each, frames
# stored as cursors (flag 1, no "seq " chunk).
ANI_FRAMES = 8
ANI_RATE = 6
ANI_FLAGS = 1
ANIH_SIZE = 36
CONTACT_SHEET = "contact_sheet.png"


class Faults:
    def __init__(self):
        self.lines = []

    def add(self, where, message):
        self.lines.append("%s: %s" % (where, message))

    def expect(self, where, what, actual, wanted):
        if actual != wanted:
            self.add(where, "%s is %r, expected %r" % (what, actual, wanted))
            return False
        return True


def read_icon_file(data, where, kind, hotspots, faults):
    """Checks one .ico or .cur file holding one image of each expected size; returns
    {size: pixels as rows of RRGGBB ints or None for transparent} of the images it could
    decode, or None when the directory is unreadable."""
    sizes = sorted(hotspots)
    if len(data) < 6:
        faults.add(where, "%d bytes, too short for a directory" % len(data))
        return None
    reserved, file_type, count = struct.unpack_from("<HHH", data, 0)
    faults.expect(where, "reserved word", reserved, 0)
    faults.expect(where, "file type", file_type, 1 if kind == "icon" else 2)
    if len(data) < 6 + 16 * count:
        faults.add(where, "%d bytes, too short for %d directory entries" % (len(data), count))
        return None
    entries = [struct.unpack_from("<BBBBHHII", data, 6 + 16 * i) for i in range(count)]
    held = [e[0] or 256 for e in entries]
    if not faults.expect(where, "sizes held", held, sizes):
        return None
    decoded = {}
    at = 6 + 16 * count
    for size, (width, height, colour_count, zero, field1, field2, length, offset) in zip(
            sizes, entries):
        here = "%s %dpx" % (where, size)
        png = size == PNG_SIZE
        bpp = 32 if png else BPP[kind]
        faults.expect(here, "directory height", height or 256, width or 256)
        faults.expect(here, "directory colour count", colour_count,
                      0 if bpp >= 8 else 1 << bpp)
        faults.expect(here, "directory reserved byte", zero, 0)
        if kind == "icon":
            faults.expect(here, "directory planes", field1, 1)
            faults.expect(here, "directory bit count", field2, bpp)
        else:
            faults.expect(here, "hotspot", (field1, field2), hotspots[size])
        faults.expect(here, "image offset", offset, at)
        image = data[offset:offset + length]
        if not faults.expect(here, "image bytes in the file", len(image), length):
            return decoded
        at = offset + length
        if png != image.startswith(PNG_SIGNATURE):
            faults.add(here, "stored as a %s, expected a %s"
                       % ("PNG" if not png else "bitmap", "PNG" if png else "bitmap"))
            continue
        rows = (read_png(image, size, here, faults) if png
                else read_dib(image, size, bpp, here, faults))
        if rows is not None:
            decoded[size] = rows
    faults.expect(where, "bytes after the last image", len(data) - at, 0)
    return decoded


def read_dib(image, size, bpp, where, faults):
    """One bitmap image of an icon or cursor: header, palette, colour and mask rows."""
    if len(image) < 40:
        faults.add(where, "image too short for its header")
        return None
    (header_size, dib_width, dib_height, planes, bit_count, compression, size_image,
     _, _, clr_used, clr_important) = struct.unpack_from("<IiiHHIIiiII", image, 0)
    faults.expect(where, "header size", header_size, 40)
    faults.expect(where, "bitmap width", dib_width, size)
    faults.expect(where, "bitmap height (image and mask)", dib_height, 2 * size)
    faults.expect(where, "planes", planes, 1)
    if not faults.expect(where, "bits per pixel", bit_count, bpp):
        return None
    faults.expect(where, "compression", compression, 0)
    palette_size = 1 << bpp
    if clr_used not in (0, palette_size):
        faults.add(where, "palette of %d colours, expected %d" % (clr_used, palette_size))
    faults.expect(where, "important colours", clr_important, 0)
    xor_stride = ((size * bpp + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    bits_size = (xor_stride + and_stride) * size
    if size_image not in (0, bits_size):
        faults.add(where, "image size field is %d, expected %d" % (size_image, bits_size))
    if not faults.expect(where, "image bytes", len(image), 40 + 4 * palette_size + bits_size):
        return None

    palette = []
    for i in range(palette_size):
        blue, green, red, pad = image[40 + 4 * i: 44 + 4 * i]
        if pad:
            faults.add(where, "palette entry %d has a non-zero fourth byte" % i)
        palette.append((red << 16) | (green << 8) | blue)
    xor_at = 40 + 4 * palette_size
    and_at = xor_at + xor_stride * size
    rows = []
    inverted = 0
    for y in range(size):
        stored = size - 1 - y  # rows are stored bottom-up
        line = image[xor_at + stored * xor_stride: xor_at + (stored + 1) * xor_stride]
        mask = image[and_at + stored * and_stride: and_at + (stored + 1) * and_stride]
        row = []
        for x in range(size):
            if bpp == 8:
                value = line[x]
            else:
                value = (line[x // 2] >> (4 if x % 2 == 0 else 0)) & 0x0F
            if mask[x // 8] & (0x80 >> (x % 8)):
                # Where the mask is set the colour is XORed onto the screen: anything but
                # black there inverts the screen instead of letting it show through.
                if palette[value] != 0:
                    inverted += 1
                row.append(None)
            else:
                row.append(palette[value])
        rows.append(row)
    if inverted:
        faults.add(where, "%d transparent pixels are not black and would invert the screen"
                   % inverted)
    if all(px is None for row in rows for px in row):
        faults.add(where, "the image is empty")
    return rows


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(image, size, where, faults):
    """A PNG icon image: 8-bit RGBA, not interlaced, every chunk's CRC right; pixels fully
    opaque or fully transparent."""
    at, idat, header = 8, b"", None
    while at + 12 <= len(image):
        length = struct.unpack_from(">I", image, at)[0]
        kind = image[at + 4:at + 8]
        body = image[at + 8:at + 8 + length]
        crc = image[at + 8 + length:at + 12 + length]
        if len(crc) < 4 or struct.unpack(">I", crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            faults.add(where, "PNG chunk %r is cut short or its CRC is wrong" % kind)
            return None
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None or kind != b"IEND":
        faults.add(where, "PNG without its IHDR or IEND")
        return None
    if not faults.expect(where, "PNG header (width, height, depth, colour type, compression, "
                         "filter, interlace)", header, (size, size, 8, 6, 0, 0, 0)):
        return None
    try:
        raw = zlib.decompress(idat)
    except zlib.error as e:
        faults.add(where, "PNG data does not inflate: %s" % e)
        return None
    stride = size * 4
    if not faults.expect(where, "PNG data bytes", len(raw), (stride + 1) * size):
        return None
    rows, previous, partial = [], bytes(stride), 0
    for y in range(size):
        method = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if method > 4:
            faults.add(where, "PNG row %d has filter %d" % (y, method))
            return None
        for i in range(stride if method else 0):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            if method == 1:
                predictor = a
            elif method == 2:
                predictor = b
            elif method == 3:
                predictor = (a + b) // 2
            else:
                predictor = _paeth(a, b, previous[i - 4] if i >= 4 else 0)
            line[i] = (line[i] + predictor) & 0xFF
        row = []
        for x in range(size):
            red, green, blue, alpha = line[4 * x:4 * x + 4]
            if alpha not in (0, 255):
                partial += 1
            row.append(None if alpha == 0 else (red << 16) | (green << 8) | blue)
        rows.append(row)
        previous = line
    if partial:
        faults.add(where, "%d pixels are partly transparent" % partial)
    return rows


def read_chunks(data, start, end, where, faults):
    """The RIFF chunks between start and end as (fourcc, data start, data size)."""
    chunks = []
    at = start
    while at < end:
        if end - at < 8:
            faults.add(where, "%d stray bytes after the last chunk at offset %d" % (end - at, at))
            return None
        fourcc = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        padded = size + (size & 1)
        if at + 8 + padded > end:
            faults.add(where, "chunk %r at offset %d runs past its container" % (fourcc, at))
            return None
        if size & 1 and data[at + 8 + size] != 0:
            faults.add(where, "chunk %r has a non-zero pad byte" % fourcc)
        chunks.append((fourcc, at + 8, size))
        at += 8 + padded
    return chunks


def read_ani_file(data, where, hotspots, faults):
    """Checks the animated cursor; returns {size: the pixels of each frame}, or None."""
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"ACON":
        faults.add(where, "not a RIFF form of type ACON")
        return None
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if not faults.expect(where, "RIFF size", riff_size, len(data) - 8):
        return None
    chunks = read_chunks(data, 12, len(data), where, faults)
    if chunks is None:
        return None
    names = [c[0] for c in chunks]
    if not faults.expect(where, "top-level chunks", names, [b"anih", b"LIST"]):
        return None

    _, anih_at, anih_size = chunks[0]
    if not faults.expect(where, "anih size", anih_size, ANIH_SIZE):
        return None
    fields = struct.unpack_from("<9I", data, anih_at)
    for name, actual, wanted in zip(
            ("cbSize", "frames", "steps", "width", "height", "bit count", "planes", "rate",
             "flags"),
            fields, (ANIH_SIZE, ANI_FRAMES, ANI_FRAMES, 0, 0, 0, 0, ANI_RATE, ANI_FLAGS)):
        faults.expect(where, "anih " + name, actual, wanted)

    _, list_at, list_size = chunks[1]
    if list_size < 4 or data[list_at:list_at + 4] != b"fram":
        faults.add(where, "the LIST is not of type fram")
        return None
    icons = read_chunks(data, list_at + 4, list_at + list_size, where, faults)
    if icons is None:
        return None
    if any(c[0] != b"icon" for c in icons):
        faults.add(where, "fram holds chunks other than icon: %r" % [c[0] for c in icons])
        return None
    faults.expect(where, "frames in fram", len(icons), fields[1])
    frames = {size: [] for size in hotspots}
    for n, (_, at, length) in enumerate(icons, 1):
        frame = read_icon_file(data[at:at + length], "%s frame %d" % (where, n), "animation",
                               hotspots, faults)
        if frame is None or len(frame) != len(hotspots):
            return None
        for size, rows in frame.items():
            frames[size].append(rows)
    for size, hotspot in sorted(hotspots.items()):
        check_ring(frames[size], "%s %dpx" % (where, size), hotspot, faults)
    return frames


def blobs(rows):
    """Groups of 4-connected opaque pixels, each as a list of (x, y)."""
    size = len(rows)
    seen = set()
    groups = []
    for y in range(size):
        for x in range(size):
            if rows[y][x] is None or (x, y) in seen:
                continue
            group, todo = [], [(x, y)]
            seen.add((x, y))
            while todo:
                px, py = todo.pop()
                group.append((px, py))
                for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if (0 <= nx < size and 0 <= ny < size and rows[ny][nx] is not None
                            and (nx, ny) not in seen):
                        seen.add((nx, ny))
                        todo.append((nx, ny))
            groups.append(group)
    return groups


def check_ring(frames, where, hotspot, faults):
    """Frame n shows n light-blue dots: the dots of frame n-1 unchanged and one more, 45
    degrees clockwise from the last, starting straight above the hotspot."""
    previous = None
    for n, rows in enumerate(frames, 1):
        here = "%s frame %d" % (where, n)
        dots = blobs(rows)
        if not faults.expect(here, "dots", len(dots), n):
            return
        for dot in dots:
            # Judge the dot by its middle; an outline may frame it.
            mx = round(sum(x for x, _ in dot) / len(dot))
            my = round(sum(y for _, y in dot) / len(dot))
            colour = rows[my][mx]
            if colour is None:
                faults.add(here, "a dot is hollow at (%d, %d)" % (mx, my))
                continue
            red, green, blue = colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF
            if not (blue >= 200 and red < blue - 60 and green < blue):
                faults.add(here, "a dot is #%06x, not light blue" % colour)
        if previous is not None:
            kept = all(rows[y][x] == previous[y][x]
                       for y, line in enumerate(previous) for x, px in enumerate(line)
                       if px is not None)
            if not kept:
                faults.add(here, "does not keep the dots of frame %d" % (n - 1))
                return
        new = [d for d in dots if previous is None or all(previous[y][x] is None for x, y in d)]
        if len(new) != 1:
            faults.add(here, "adds %d dots, expected one" % len(new))
            return
        cx = sum(x for x, _ in new[0]) / len(new[0]) - hotspot[0]
        cy = sum(y for _, y in new[0]) / len(new[0]) - hotspot[1]
        angle = math.degrees(math.atan2(cx, -cy)) % 360  # clockwise from straight up
        wanted = 45 * (n - 1)
        off = (angle - wanted + 180) % 360 - 180
        if abs(off) > 12:
            faults.add(here, "new dot at %.0f degrees clockwise from the top, expected %d"
                       % (angle, wanted))
        previous = rows


def check_png(data, faults):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        faults.add(CONTACT_SHEET, "not a PNG")


def check_dir(image_dir, source_dir=None):
    """Every fault found in image_dir, as printable lines."""
    faults = Faults()
    decoded = {}
    for name, (kind, hotspots) in sorted(EXPECTED.items()):
        path = os.path.join(image_dir, name)
        if not os.path.exists(path):
            faults.add(name, "missing")
            continue
        with open(path, "rb") as f:
            data = f.read()
        if kind == "animation":
            by_size = read_ani_file(data, name, hotspots, faults)
        else:
            images = read_icon_file(data, name, kind, hotspots, faults)
            by_size = None if images is None else {s: [rows] for s, rows in images.items()}
        if by_size is not None:
            decoded[name] = by_size
    sheet = os.path.join(image_dir, CONTACT_SHEET)
    if os.path.exists(sheet):
        with open(sheet, "rb") as f:
            check_png(f.read(), faults)
    else:
        faults.add(CONTACT_SHEET, "missing")

    if source_dir is not None:
        extension = {"icon": ".ico", "cursor": ".cur", "animation": ".ani"}
        sources = {}
        try:
            for pic in pictures.load_all(source_dir):
                sources[pic.name + extension[pic.kind]] = pic
        except pictures.PictureError as e:
            faults.add("sources", str(e))
        for name in sorted(set(sources) - set(EXPECTED)):
            faults.add(name, "has a source but no entry in the checker's table")
        for name, by_size in sorted(decoded.items()):
            if name not in sources:
                faults.add(name, "has no source picture")
                continue
            for size, frames in sorted(by_size.items()):
                if size not in sources[name].sizes:
                    faults.add(name, "holds %d pixels, its source does not" % size)
                    continue
                wanted = sources[name].frames(size)
                if len(wanted) != len(frames):
                    continue  # already reported as a frame count
                for n, (got, want) in enumerate(zip(frames, wanted), 1):
                    diff = [(x, y) for y in range(size) for x in range(size)
                            if got[y][x] != want[y][x]]
                    if diff:
                        faults.add(name, "%dpx frame %d differs from its source at %d pixels, "
                                   "first at (%d, %d)" % ((size, n, len(diff)) + diff[0]))
    return faults.lines


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    lines = check_dir(argv[1], argv[2] if len(argv) == 3 else None)
    for line in lines:
        print(line)
    if lines:
        print("check_images: %d faults" % len(lines))
        return 1
    print("check_images: %d files as expected" % len(EXPECTED))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
