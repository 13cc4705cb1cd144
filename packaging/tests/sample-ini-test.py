#!/usr/bin/env python3
"""The sample settings files, Palmdex.ini (English) and Palmdex.ja.ini (Japanese): the fifteen
keys of section [Palmdex], in the order a load writes them, each at its default in the program's
own text form ("%d", "%f") and each explained by a comment in the file's language; and the
shipped copies with CRLF line ends and no byte-order mark (which the private-profile functions
would read as part of the first line): the English one in ASCII, so it reads the same on every
Windows, the Japanese one in code page 932.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGING = os.path.dirname(HERE)

DEFAULTS = [
    ("LeftClickTime", "300"), ("LeftClickArea", "3"), ("RightClickTime", "1000"),
    ("RightClickArea", "8"), ("VerticalScrollArea", "80"), ("HorizontalScrollArea", "0"),
    ("PointerSpeed", "1.200000"), ("PointerAcceleration", "0.000000"),
    ("ScrollSpeed", "3.000000"), ("ScrollAcceleration", "5.000000"),
    ("HookKeyCode", "162"), ("HookKeyAction", "2"), ("HookKeyTime", "500"),
    ("ScrollGlide", "0"), ("DragLockTime", "0"), ("TouchMonitor", "0"),
]


def parse(text):
    """[(section, key, value, comments above it)]"""
    entries, section, comments = [], None, []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith(";"):
            comments.append(stripped[1:])
        elif stripped.startswith("["):
            section, comments = stripped.strip("[]"), []
        elif "=" in stripped:
            key, value = stripped.split("=", 1)
            entries.append((section, key, value, comments))
            comments = []
    return entries


def is_japanese(line):
    return any(ord(c) > 0x3000 for c in line)


def is_english(line):
    return line.isascii() and len(line.split()) > 2


class SampleIni(unittest.TestCase):
    def read(self, name):
        with open(os.path.join(PACKAGING, name), encoding="utf-8") as f:
            return parse(f.read())

    def test_HoldsEveryKeyAtItsDefault_InTheOrderALoadWritesThem(self):
        for name in ("Palmdex.ini", "Palmdex.ja.ini"):
            with self.subTest(name=name):
                self.assertEqual([(s, k, v) for s, k, v, _ in self.read(name)],
                                 [("Palmdex", k, v) for k, v in DEFAULTS])

    def test_ExplainsEveryKeyInItsLanguage(self):
        for name, language in (("Palmdex.ini", is_english), ("Palmdex.ja.ini", is_japanese)):
            for _, key, _, comments in self.read(name):
                with self.subTest(name=name, key=key):
                    self.assertTrue(any(language(line) for line in comments))


class ShippedTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        built = os.path.join(cls.tmp.name, "built")
        os.makedirs(built)
        for name in ("Palmdex.exe", "Hoistel.exe", "Strokewatch.dll"):
            open(os.path.join(built, name), "w").close()
        subprocess.run([sys.executable, os.path.join(PACKAGING, "make_dist.py"), "--stage-only",
                        "--palmdex", os.path.join(built, "Palmdex.exe"),
                        "--hoistel", os.path.join(built, "Hoistel.exe"),
                        "--strokewatch", os.path.join(built, "Strokewatch.dll"),
                        "--out-dir", cls.tmp.name, "--version", "0.0.0"], check=True)
        cls.stage = os.path.join(cls.tmp.name, "stage")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name):
        with open(os.path.join(self.stage, name), "rb") as f:
            return f.read()

    def assert_crlf_only(self, data):
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        self.assertTrue(data.endswith(b"\r\n"))

    def test_SettingsShipWithoutByteOrderMark_EnglishInAsciiJapaneseInCodePage932(self):
        for name, encoding in (("Palmdex.ini", "ascii"), ("Palmdex.ja.ini", "cp932")):
            with self.subTest(name=name):
                data = self.read(name)
                self.assertFalse(data.startswith(b"\xef\xbb\xbf"))
                self.assert_crlf_only(data)
                self.assertEqual([(k, v) for _, k, v, _ in parse(data.decode(encoding))],
                                 DEFAULTS)
                with open(os.path.join(PACKAGING, name), encoding="utf-8") as f:
                    self.assertEqual(data.decode(encoding).replace("\r\n", "\n"), f.read())

    def test_ReadmesShipInUtf8WithByteOrderMark(self):
        for name in ("README.ja.txt", "README.en.txt"):
            with self.subTest(name=name):
                data = self.read(name)
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
                self.assert_crlf_only(data)


if __name__ == "__main__":
    unittest.main()
