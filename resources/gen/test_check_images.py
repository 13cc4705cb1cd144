#!/usr/bin/env python3
"""Shows that the checker catches broken files: each case damages one generated file and
names the fault the checker must report."""

import os
import shutil
import struct
import tempfile
import unittest

import check_images
import make_images
import pictures

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "..", "images")

# Byte offsets in the files as written: the directory's entries are 16 bytes each after a
# 6-byte header, smallest size first, each giving its image's offset; an image starts with its
# 40-byte bitmap header. The animation's "anih" data starts at 20, its first frame's chunk at 68.
ANI_RIFF_SIZE, ANI_STEPS, ANI_RATE, ANI_FLAGS = 4, 28, 48, 52
ANI_LIST_SIZE, ANI_FIRST_FRAME = 60, 76


def entry(index):
    return 6 + 16 * index


def image_at(data, index, base=0):
    return base + struct.unpack_from("<I", data, base + entry(index) + 12)[0]


def put16(offset, value):
    def change(data):
        struct.pack_into("<H", data, offset, value)
    return change


def put32(offset, value):
    def change(data):
        struct.pack_into("<I", data, offset, value)
    return change


def add32(offset, amount):
    def change(data):
        struct.pack_into("<I", data, offset, struct.unpack_from("<I", data, offset)[0] + amount)
    return change


def in_image(index, at, change):
    """change(data, offset) applied at an offset into the index-th image of the file."""
    def apply(data):
        change(data, image_at(data, index) + at)
    return apply


def bit_count_4(data, at):
    struct.pack_into("<H", data, at, 4)


def clr_used_16(data, at):
    struct.pack_into("<I", data, at, 16)


def colour_under_mask(data, palette):
    # Top-left pixel of the 32-pixel image: transparent in every cursor. Rows are stored
    # bottom-up, so the top row is the last of the 4-bit colour rows. Index 1 is never black.
    data[palette + 16 * 4 + 31 * 16] = 0x10


def tint_colour_1(data, palette):
    data[palette + 4] ^= 0x01


def flip_png_byte(data, image):
    data[image + 40] ^= 0x01  # inside the IHDR or IDAT chunk: its CRC no longer holds


def without_size(size):
    """Rewrites an icon file without its image of that size, offsets kept right: a
    well-formed file that lacks one size."""
    def change(data):
        count = struct.unpack_from("<H", data, 4)[0]
        entries = [bytearray(data[entry(i):entry(i) + 16]) for i in range(count)]
        images = [bytes(data[image_at(data, i):image_at(data, i) +
                             struct.unpack_from("<I", e, 8)[0]]) for i, e in enumerate(entries)]
        kept = [(e, im) for e, im in zip(entries, images) if (e[0] or 256) != size]
        out = bytearray(data[0:4] + struct.pack("<H", len(kept)))
        offset = 6 + 16 * len(kept)
        for e, im in kept:
            struct.pack_into("<I", e, 12, offset)
            out += e
            offset += len(im)
        for _, im in kept:
            out += im
        data[:] = out
    return change


def drop_last_byte(data):
    del data[-1]


def swap_first_frames(data):
    frame = 8 + struct.unpack_from("<I", data, ANI_FIRST_FRAME - 4)[0]
    first = ANI_FIRST_FRAME - 8
    data[first:first + 2 * frame] = data[first + frame:first + 2 * frame] + data[first:first + frame]


def add_seq_chunk(data):
    data += b"seq " + struct.pack("<I", 32) + struct.pack("<8I", *range(8))
    struct.pack_into("<I", data, ANI_RIFF_SIZE, len(data) - 8)


def frame_1_hotspot_x(value):
    def change(data):
        struct.pack_into("<H", data, ANI_FIRST_FRAME + entry(0) + 4, value)
    return change


CASES = [
    # (what is broken, file, damage, text the checker must report)
    ("cursor hotspot x", "scroll_vertical.cur", put16(entry(0) + 4, 13),
     "32px: hotspot is (13, 15)"),
    ("cursor hotspot y", "drag_ibeam.cur", put16(entry(0) + 6, 10), "32px: hotspot is (5, 10)"),
    ("hotspot of the 48-pixel image", "drag_cross.cur", put16(entry(1) + 4, 9),
     "48px: hotspot is (9, 18)"),
    ("a tray icon without its 20-pixel image", "touchpad_mode.ico", without_size(20),
     "sizes held is [16, 24, 32, 48]"),
    ("the program icon without its 256-pixel image", "app.ico", without_size(256),
     "sizes held is [16, 20, 24, 32, 40, 48, 64]"),
    ("a cursor without its 64-pixel image", "drag_sizens.cur", without_size(64),
     "sizes held is [32, 48]"),
    ("icon colour depth", "app.ico", in_image(3, 14, bit_count_4), "32px: bits per pixel is 4"),
    ("icon palette size", "app.ico", in_image(0, 32, clr_used_16), "palette of 16 colours"),
    ("damaged PNG", "app.ico", in_image(7, 0, flip_png_byte), "CRC is wrong"),
    ("truncated cursor", "drag_cross.cur", drop_last_byte, "64px: image bytes in the file"),
    ("transparent pixel not black", "drag_normal.cur", in_image(0, 40, colour_under_mask),
     "invert the screen"),
    ("animation rate", "long_press.ani", put32(ANI_RATE, 5), "anih rate is 5"),
    ("animation steps", "long_press.ani", put32(ANI_STEPS, 7), "anih steps is 7"),
    ("animation flags", "long_press.ani", put32(ANI_FLAGS, 3), "anih flags is 3"),
    ("RIFF size", "long_press.ani", add32(ANI_RIFF_SIZE, 2), "RIFF size"),
    ("LIST size past the file", "long_press.ani", add32(ANI_LIST_SIZE, 2), "runs past"),
    ("sequence chunk", "long_press.ani", add_seq_chunk, "top-level chunks"),
    ("frame hotspot", "long_press.ani", frame_1_hotspot_x(16),
     "frame 1 32px: hotspot is (16, 15)"),
    ("frames out of order", "long_press.ani", swap_first_frames, "48px frame 1: dots is 2"),
    ("pixels differ from the source", "touchpanel_mode.ico", in_image(0, 40, tint_colour_1),
     "16px frame 1 differs from its source"),
]


class CheckerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.assertEqual(make_images.main(["make_images.py", SOURCES, self.dir]), 0)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_generated_files_pass(self):
        self.assertEqual(check_images.check_dir(self.dir, SOURCES), [])

    def test_damaged_files_are_reported(self):
        for what, name, damage, expected in CASES:
            with self.subTest(what):
                path = os.path.join(self.dir, name)
                with open(path, "rb") as f:
                    original = f.read()
                data = bytearray(original)
                damage(data)
                with open(path, "wb") as f:
                    f.write(data)
                try:
                    faults = check_images.check_dir(self.dir, SOURCES)
                finally:
                    with open(path, "wb") as f:
                        f.write(original)
                self.assertTrue(any(name in line and expected in line for line in faults),
                                "expected %r about %s, got %r" % (expected, name, faults))

    def test_missing_file_is_reported(self):
        os.remove(os.path.join(self.dir, "drag_sizens.cur"))
        self.assertIn("drag_sizens.cur: missing", check_images.check_dir(self.dir, SOURCES))


class SourceTest(unittest.TestCase):
    """Faults in a picture source stop the build with the file and line."""

    def write_source(self, text):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "bad.txt"), "w") as f:
            f.write(text)
        return folder

    def header(self, colours, sizes="32"):
        return ("id: 120 IDC_BAD\nkind: cursor\nsizes: %s\ncolours:\n  .  none\n" % sizes
                + "".join("  %s  %06x\n" % (c, i * 0x0f0f0f) for i, c in enumerate(colours))
                + "size: 32\nhotspot: 0 0\npixels:\n")

    def test_cursor_with_seventeen_colours_is_refused(self):
        colours = "abcdefghijklmnopq"
        grid = "".join((colours * 2)[:32] + "\n" for _ in range(32))
        folder = self.write_source(self.header(colours) + grid)
        pic = pictures.load(os.path.join(folder, "bad.txt"))
        with self.assertRaisesRegex(pictures.PictureError, "17 colours.*room for 16"):
            make_images.encode(pic)

    def test_short_row_is_refused_with_its_line(self):
        grid = "a" * 32 + "\n" + "a" * 31 + "\n" + ("a" * 32 + "\n") * 30
        folder = self.write_source(self.header("a") + grid)
        with self.assertRaisesRegex(pictures.PictureError, r"bad.txt:11: row is 31 wide"):
            pictures.load(os.path.join(folder, "bad.txt"))


    def test_sizes_that_no_drawing_gives_are_refused(self):
        grid = ("a" * 32 + "\n") * 32
        for sizes, extra, expected in [
                ("32 48", "", "size 48 is neither drawn nor scaled"),
                ("32 48", "scale: 48 32\n", "48 is not a new whole multiple of 32"),
                ("32", "size: 16\nhotspot: 0 0\npixels:\n" + ("a" * 16 + "\n") * 16,
                 "the 16-pixel drawing is neither a size nor scaled")]:
            with self.subTest(sizes=sizes, extra=extra):
                folder = self.write_source(self.header("a", sizes) + grid + extra)
                with self.assertRaisesRegex(pictures.PictureError, expected):
                    pictures.load(os.path.join(folder, "bad.txt"))


if __name__ == "__main__":
    unittest.main()
