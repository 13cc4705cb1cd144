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

# Byte offsets in the files as written: a one-image directory is 22 bytes, then the
# 40-byte bitmap header; the animation's "anih" data starts at 20 and its first frame at 76.
HOTSPOT_X, HOTSPOT_Y = 10, 12
BIT_COUNT, CLR_USED = 22 + 14, 22 + 32
PALETTE = 22 + 40
ANI_RIFF_SIZE, ANI_STEPS, ANI_RATE, ANI_FLAGS = 4, 28, 48, 52
ANI_LIST_SIZE, ANI_FIRST_FRAME = 60, 76
CURSOR_FILE_BYTES = 22 + 40 + 16 * 4 + 16 * 32 + 4 * 32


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


def drop_last_byte(data):
    del data[-1]


def colour_under_mask(data):
    # Top-left pixel: transparent in every cursor. Rows are stored bottom-up, so the top
    # row is the last of the 4-bit colour rows. Index 1 is never black.
    data[PALETTE + 16 * 4 + 31 * 16] = 0x10


def swap_first_frames(data):
    frame = 8 + CURSOR_FILE_BYTES
    first = ANI_FIRST_FRAME - 8
    data[first:first + 2 * frame] = data[first + frame:first + 2 * frame] + data[first:first + frame]


def add_seq_chunk(data):
    data += b"seq " + struct.pack("<I", 32) + struct.pack("<8I", *range(8))
    struct.pack_into("<I", data, ANI_RIFF_SIZE, len(data) - 8)


def tint_palette_entry_1(data):
    data[PALETTE + 4] ^= 0x01


CASES = [
    # (what is broken, file, damage, text the checker must report)
    ("cursor hotspot x", "scroll_vertical.cur", put16(HOTSPOT_X, 13), "hotspot is (13, 15)"),
    ("cursor hotspot y", "drag_ibeam.cur", put16(HOTSPOT_Y, 10), "hotspot is (5, 10)"),
    ("icon colour depth", "app.ico", put16(BIT_COUNT, 4), "bits per pixel is 4"),
    ("icon palette size", "app.ico", put32(CLR_USED, 16), "palette of 16 colours"),
    ("truncated cursor", "drag_cross.cur", drop_last_byte, "image size in the directory"),
    ("transparent pixel not black", "drag_normal.cur", colour_under_mask, "invert the screen"),
    ("animation rate", "long_press.ani", put32(ANI_RATE, 5), "anih rate is 5"),
    ("animation steps", "long_press.ani", put32(ANI_STEPS, 7), "anih steps is 7"),
    ("animation flags", "long_press.ani", put32(ANI_FLAGS, 3), "anih flags is 3"),
    ("RIFF size", "long_press.ani", add32(ANI_RIFF_SIZE, 2), "RIFF size"),
    ("LIST size past the file", "long_press.ani", add32(ANI_LIST_SIZE, 2), "runs past"),
    ("sequence chunk", "long_press.ani", add_seq_chunk, "top-level chunks"),
    ("frame hotspot", "long_press.ani", put16(ANI_FIRST_FRAME + HOTSPOT_X, 16),
     "frame 1: hotspot is (16, 15)"),
    ("frames out of order", "long_press.ani", swap_first_frames, "frame 1: dots is 2"),
    ("pixels differ from the source", "touchpanel_mode.ico", tint_palette_entry_1,
     "differs from its source"),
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

    def header(self, colours):
        return ("id: 120 IDC_BAD\nkind: cursor\nhotspot: 0 0\ncolours:\n  .  none\n"
                + "".join("  %s  %06x\n" % (c, i * 0x0f0f0f) for i, c in enumerate(colours))
                + "pixels:\n")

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
        with self.assertRaisesRegex(pictures.PictureError, r"bad.txt:9: row is 31 wide"):
            pictures.load(os.path.join(folder, "bad.txt"))


if __name__ == "__main__":
    unittest.main()
