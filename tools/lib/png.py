"""The one PNG encoder of the tree's pictures (icons and cursors, the gain curves, the demo's
trail, the program icon's largest image): 8-bit RGB or RGBA, no filter, one compressed data
chunk. Enough for what we draw, and the same bytes for the same pixels every time, so a
checked-in picture can be compared byte for byte."""

import struct
import zlib


def encode(width, height, rgb_rows, alpha=False):
    """rgb_rows: `height` rows of width*3 bytes (or byte values), top row first; with alpha,
    width*4 (red, green, blue, opacity)."""
    raw = b"".join(b"\x00" + bytes(row) for row in rgb_rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, width, height, rgb_rows):
    with open(path, "wb") as f:
        f.write(encode(width, height, rgb_rows))
