#!/usr/bin/env python3
"""Draws the gain curves that gaincurves (the real ApplyGain) prints, as a PNG.

    draw.py GAINCURVES OUT.png       write the picture
    draw.py GAINCURVES --check PNG   exit 1 when PNG is not what GAINCURVES draws now

Two panels: the pointer (pixels moved for a finger step of 0 to 10 pixels) and the scroll
strips (wheel amount in 1/120 notches for the same steps). One colour per setting; each panel's
legend gives SPEED/ACCELERATION, the default first and drawn thickest.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import png  # noqa: E402  (tools/lib: the tree's one PNG encoder)

WHITE, GRID, AXIS, TEXT = (255, 255, 255), (225, 225, 225), (60, 60, 60), (30, 30, 30)
COLOURS = [(0, 0, 0), (0, 114, 178), (213, 94, 0), (0, 158, 115)]

# 3x5 glyphs, rows top to bottom, "#" set.
GLYPHS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    ".": ["...", "...", "...", "...", ".#."], "/": ["..#", "..#", ".#.", "#..", "#.."],
    " ": ["...", "...", "...", "...", "..."],
    "P": ["##.", "#.#", "##.", "#..", "#.."], "O": ["###", "#.#", "#.#", "#.#", "###"],
    "I": ["###", ".#.", ".#.", ".#.", "###"], "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."], "E": ["###", "#..", "##.", "#..", "###"],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"], "S": ["###", "#..", "###", "..#", "###"],
    "C": ["###", "#..", "#..", "#..", "###"], "L": ["#..", "#..", "#..", "#..", "###"],
}


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[WHITE] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def rect(self, x, y, w, h, colour):
        for j in range(h):
            for i in range(w):
                self.put(x + i, y + j, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for s in range(steps + 1):
            x = round(x0 + (x1 - x0) * s / steps)
            y = round(y0 + (y1 - y0) * s / steps)
            self.rect(x - width // 2, y - width // 2, width, width, colour)

    def text(self, x, y, s, colour, scale=2):
        for n, ch in enumerate(s):
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.rect(x + (n * 4 + col) * scale, y + row * scale, scale, scale,
                                  colour)

    def png(self):
        return png.encode(self.w, self.h, (bytes(c for px in row for c in px) for row in self.px))


def nice_top(value):
    """(top, tick): the first tick of a round size whose five ticks reach value."""
    for tick in (1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500, 5000):
        if tick * 5 >= value:
            return tick * 5, tick
    return value, value


def panel(canvas, left, top, title, curves):
    width, height = 300, 260
    ox, oy = left + 40, top + height
    steps = len(curves[0][2]) - 1
    y_top, y_step = nice_top(max(max(c[2]) for c in curves))
    sx = lambda step: ox + step * width // steps
    sy = lambda amount: oy - amount * height // y_top
    for t in range(0, y_top + 1, y_step):
        canvas.line(ox, sy(t), ox + width, sy(t), GRID)
        label = str(t)
        canvas.text(ox - 6 - 8 * len(label), sy(t) - 5, label, TEXT)
    for step in range(0, steps + 1):
        canvas.line(sx(step), oy, sx(step), top, GRID)
        canvas.text(sx(step) - 4 * len(str(step)) + 1, oy + 6, str(step), TEXT)
    canvas.line(ox, oy, ox + width, oy, AXIS)
    canvas.line(ox, oy, ox, top, AXIS)
    canvas.text(ox + 4, top - 16, title, TEXT)
    for n, (speed, acceleration, amounts) in enumerate(curves):
        colour = COLOURS[n % len(COLOURS)]
        thick = 3 if n == 0 else 2
        for step in range(steps):
            canvas.line(sx(step), sy(amounts[step]), sx(step + 1), sy(amounts[step + 1]),
                        colour, thick)
        for step in range(steps + 1):
            canvas.rect(sx(step) - 2, sy(amounts[step]) - 2, 5, 5, colour)
        legend = "%s/%s" % (speed, acceleration)
        canvas.rect(ox + 12, top + 10 + 18 * n + 3, 14, 4, colour)
        canvas.text(ox + 32, top + 10 + 18 * n, legend, colour)


def draw(lines):
    kinds = {}
    for line in lines:
        kind, speed, acceleration, *amounts = line.split()
        kinds.setdefault(kind, []).append((speed, acceleration, [int(a) for a in amounts]))
    canvas = Canvas(760, 320)
    panel(canvas, 10, 30, "POINTER", kinds["pointer"])
    panel(canvas, 390, 30, "SCROLL", kinds["scroll"])
    return canvas.png()


def main(argv):
    if len(argv) == 3:
        program, out, check = argv[1], argv[2], None
    elif len(argv) == 4 and argv[2] == "--check":
        program, out, check = argv[1], None, argv[3]
    else:
        sys.exit(__doc__)
    lines = subprocess.run([program], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    picture = draw(lines)
    if check is None:
        with open(out, "wb") as f:
            f.write(picture)
        return 0
    with open(check, "rb") as f:
        if f.read() != picture:
            print("draw.py: %s is not what the gain function draws now; draw it again with "
                  "the gain_curves_png target" % check)
            return 1
    print("draw.py: %s matches the gain function" % check)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
