"""Reads the picture sources in resources/images/.

A picture is a text file: a few "key: value" lines, a colour legend and a grid with one
character per pixel. Lines starting with '#' are comments.

    id: 108 IDC_SCROLL_VERTICAL
    kind: cursor                 icon (8 bpp .ico), cursor (4 bpp .cur) or animation (.ani)
    hotspot: 12 15               cursors and animations only; x then y, from the top left
    rate: 6                      animations only; jiffies (1/60 s) a frame
    dots: aA bB cC               animations only; frame n shows the first n groups
    colours:
      .  none                    transparent (AND mask set)
      k  000000  outline         character, RRGGBB, optional note
      ab 66b8ff                  several characters may share one colour
    stamp: hand 14 12            draws stamps/hand.txt over the grid, top left at (14, 12);
    stamp: hand 14 12 under      ... or only where the grid is transparent
    pixels:
    ................................
    ... (32 lines of 32 characters)

A stamp uses the same format with any grid size and only colours, pixels and comments.
"""

import os

SIZE = 32
TRANSPARENT = None


class PictureError(Exception):
    pass


class Picture:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.res_id = None
        self.res_name = None
        self.kind = None
        self.hotspot = None
        self.rate = None
        self.dots = []
        # Rows of RRGGBB ints, or TRANSPARENT.
        self.rows = []
        # The characters of the grid after stamping, for the animation's dot groups.
        self.chars = []

    def frames(self):
        """The pictures of an animation, frame n with the first n dot groups."""
        if self.kind != "animation":
            return [self.rows]
        result = []
        for shown in range(1, len(self.dots) + 1):
            hidden = "".join(self.dots[shown:])
            result.append([[TRANSPARENT if c in hidden else px for c, px in zip(crow, prow)]
                           for crow, prow in zip(self.chars, self.rows)])
        return result

    def colours(self):
        """Every colour the picture uses, in order of first appearance."""
        seen = []
        for frame in self.frames():
            for row in frame:
                for px in row:
                    if px is not TRANSPARENT and px not in seen:
                        seen.append(px)
        return seen


def _fail(path, line_no, message):
    raise PictureError("%s:%d: %s" % (path, line_no, message))


def _parse(path, whole_picture):
    legend = {}
    keys = {}
    stamps = []
    grid = []
    section = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line_no, raw in enumerate(lines, 1):
        if raw.startswith("#"):
            continue
        if section == "pixels":
            if raw.strip():
                grid.append((line_no, raw.rstrip()))
            continue
        if not raw.strip():
            continue
        if section == "colours" and raw[:1] in " \t":
            fields = raw.split()
            chars, value = fields[0], fields[1] if len(fields) > 1 else ""
            if value == "none":
                colour = TRANSPARENT
            else:
                try:
                    if len(value) != 6:
                        raise ValueError
                    colour = int(value, 16)
                except ValueError:
                    _fail(path, line_no, "colour must be RRGGBB or none: %r" % value)
            for c in chars:
                if c in legend:
                    _fail(path, line_no, "character %r defined twice" % c)
                legend[c] = colour
            continue
        key, sep, value = raw.partition(":")
        key = key.strip()
        if not sep:
            _fail(path, line_no, "expected 'key: value'")
        section = None
        if key in ("colours", "pixels"):
            section = key
        elif key == "stamp" and whole_picture:
            fields = value.split()
            if len(fields) not in (3, 4) or fields[3:] not in ([], ["under"]):
                _fail(path, line_no, "stamp: name x y [under]")
            stamps.append((line_no, fields[0], int(fields[1]), int(fields[2]), len(fields) == 4))
        elif key in ("id", "kind", "hotspot", "rate", "dots") and whole_picture:
            keys[key] = (line_no, value.split())
        else:
            _fail(path, line_no, "unknown key %r" % key)
    if not grid:
        _fail(path, len(lines), "no pixels")
    width = len(grid[0][1])
    for line_no, row in grid:
        if len(row) != width:
            _fail(path, line_no, "row is %d wide, the first row %d" % (len(row), width))
        for c in row:
            if c not in legend:
                _fail(path, line_no, "character %r is not in the colours" % c)
    return legend, keys, stamps, [row for _, row in grid]


def load_stamp(path):
    legend, _, _, grid = _parse(path, whole_picture=False)
    return legend, grid


def load(path):
    legend, keys, stamps, grid = _parse(path, whole_picture=True)
    pic = Picture(path)

    def need(key, count):
        if key not in keys:
            _fail(path, 1, "missing %r" % key)
        line_no, fields = keys[key]
        if len(fields) != count:
            _fail(path, line_no, "%r takes %d values" % (key, count))
        return line_no, fields

    line_no, fields = need("id", 2)
    pic.res_id, pic.res_name = int(fields[0]), fields[1]
    line_no, (pic.kind,) = need("kind", 1)
    if pic.kind not in ("icon", "cursor", "animation"):
        _fail(path, line_no, "kind must be icon, cursor or animation")
    if pic.kind == "icon":
        if "hotspot" in keys:
            _fail(path, keys["hotspot"][0], "an icon has no hotspot")
    else:
        line_no, fields = need("hotspot", 2)
        pic.hotspot = (int(fields[0]), int(fields[1]))
        if not all(0 <= v < SIZE for v in pic.hotspot):
            _fail(path, line_no, "hotspot outside the picture")
    if pic.kind == "animation":
        _, fields = need("rate", 1)
        pic.rate = int(fields[0])
        if not keys.get("dots", (0, []))[1]:
            _fail(path, 1, "an animation needs dots")
        pic.dots = keys["dots"][1]
    else:
        for key in ("rate", "dots"):
            if key in keys:
                _fail(path, keys[key][0], "%r is for animations only" % key)

    if len(grid) != SIZE or len(grid[0]) != SIZE:
        _fail(path, 1, "the grid must be %dx%d" % (SIZE, SIZE))
    chars = [list(row) for row in grid]
    rows = [[legend[c] for c in row] for row in grid]
    stamp_dir = os.path.join(os.path.dirname(path), "stamps")
    for line_no, name, sx, sy, under in stamps:
        stamp_legend, stamp_grid = load_stamp(os.path.join(stamp_dir, name + ".txt"))
        for y, row in enumerate(stamp_grid):
            for x, c in enumerate(row):
                colour = stamp_legend[c]
                if colour is TRANSPARENT:
                    continue
                if not (0 <= sx + x < SIZE and 0 <= sy + y < SIZE):
                    _fail(path, line_no, "stamp %s reaches outside the picture" % name)
                if under and rows[sy + y][sx + x] is not TRANSPARENT:
                    continue
                rows[sy + y][sx + x] = colour
                chars[sy + y][sx + x] = "\0"
    pic.rows = rows
    pic.chars = chars
    return pic


def load_all(image_dir):
    """Every picture of the folder, by file name."""
    names = sorted(n for n in os.listdir(image_dir) if n.endswith(".txt"))
    return [load(os.path.join(image_dir, n)) for n in names]
