"""Reads the picture sources in resources/images/.

A picture is a text file: a few "key: value" lines, a colour legend and one or more drawings,
each a grid with one character per pixel. Lines starting with '#' are comments.

    id: 108 IDC_SCROLL_VERTICAL
    kind: cursor                 icon (.ico), cursor (4 bpp .cur) or animation (.ani)
    sizes: 32 48 64              the images the file holds, in pixels square
    scale: 48 24                 the 48-pixel image is the 24-pixel drawing at twice its size
    rate: 6                      animations only; jiffies (1/60 s) a frame
    dots: aA bB cC               animations only; frame n shows the first n groups
    colours:
      .  none                    transparent (AND mask set)
      k  000000  outline         character, RRGGBB, optional note
      ab 66b8ff                  several characters may share one colour
    size: 32                     a drawing of that size follows
    hotspot: 12 15               cursors and animations only; x then y, from the top left
    stamp: hand 14 12            draws stamps/hand.txt over the grid, top left at (14, 12);
    stamp: hand 14 12 under      ... or only where the grid is transparent
    pixels:
    ................................
    ... (32 lines of 32 characters)
    size: 24
    hotspot: 9 11
    pixels:
    ... (24 lines of 24 characters)

Every size the file holds is drawn or scaled by a whole factor from a drawing; a drawing may
serve only as the source of a scaled size (a 24-pixel cursor drawn to give the 48). A scaled
hotspot is the top left of its pixel's block. Icons are 8 bpp, except a 256-pixel image,
which is stored as a PNG with an alpha channel.

A stamp uses the same format with any grid size and only colours, pixels and comments.
"""

import os

TRANSPARENT = None
LARGEST = 256


class PictureError(Exception):
    pass


def scale_rows(rows, factor):
    return [[px for px in row for _ in range(factor)] for row in rows for _ in range(factor)]


class Drawing:
    def __init__(self, size):
        self.size = size
        self.hotspot = None
        self.stamps = []
        self.grid = []
        # Rows of RRGGBB ints, or TRANSPARENT.
        self.rows = []
        # The characters of the grid after stamping, for the animation's dot groups.
        self.chars = []


class Picture:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.res_id = None
        self.res_name = None
        self.kind = None
        self.rate = None
        self.dots = []
        self.sizes = []
        # Size -> the drawing's size it is scaled from.
        self.scaled = {}
        # Size -> Drawing.
        self.drawings = {}

    def source(self, size):
        """The drawing a size comes from and the factor it is scaled by."""
        drawn = self.scaled.get(size, size)
        return self.drawings[drawn], size // drawn

    def hotspot(self, size):
        if self.kind == "icon":
            return None
        drawing, factor = self.source(size)
        return (drawing.hotspot[0] * factor, drawing.hotspot[1] * factor)

    def drawn_frames(self, drawing):
        if self.kind != "animation":
            return [drawing.rows]
        result = []
        for shown in range(1, len(self.dots) + 1):
            hidden = "".join(self.dots[shown:])
            result.append([[TRANSPARENT if c in hidden else px for c, px in zip(crow, prow)]
                           for crow, prow in zip(drawing.chars, drawing.rows)])
        return result

    def frames(self, size):
        """The pictures of the image of that size: one, or an animation's frames, frame n
        with the first n dot groups."""
        drawing, factor = self.source(size)
        frames = self.drawn_frames(drawing)
        return frames if factor == 1 else [scale_rows(f, factor) for f in frames]

    def colours(self):
        """Every colour the picture uses, in order of first appearance."""
        seen = []
        for size in sorted(self.drawings):
            for frame in self.drawn_frames(self.drawings[size]):
                for row in frame:
                    for px in row:
                        if px is not TRANSPARENT and px not in seen:
                            seen.append(px)
        return seen


def _is_key(line):
    """A grid row holds legend characters only, and ':' is none of them."""
    key, sep, _ = line.partition(":")
    return bool(sep) and key.strip().isalpha()


def _fail(path, line_no, message):
    raise PictureError("%s:%d: %s" % (path, line_no, message))


def _ints(path, line_no, fields, count, what):
    if len(fields) != count:
        _fail(path, line_no, "%r takes %d values" % (what, count))
    try:
        return [int(f) for f in fields]
    except ValueError:
        _fail(path, line_no, "%r takes whole numbers" % what)


def _parse(path, whole_picture):
    """The legend, the picture's keys, and the drawings as (line, Drawing); a stamp is one
    drawing of size None."""
    legend = {}
    keys = {}
    drawings = []
    current = None if whole_picture else Drawing(None)
    if current is not None:
        drawings.append((1, current))
    section = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line_no, raw in enumerate(lines, 1):
        if raw.startswith("#"):
            continue
        if section == "pixels" and not _is_key(raw):
            if raw.strip():
                current.grid.append((line_no, raw.rstrip()))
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
                if c == ":":
                    _fail(path, line_no, "':' cannot be a pixel")
                if c in legend:
                    _fail(path, line_no, "character %r defined twice" % c)
                legend[c] = colour
            continue
        key, sep, value = raw.partition(":")
        key = key.strip()
        if not sep:
            _fail(path, line_no, "expected 'key: value'")
        section = None
        fields = value.split()
        if key == "colours":
            section = key
        elif key == "pixels":
            if current is None:
                _fail(path, line_no, "pixels before a 'size:' line")
            if current.grid:
                _fail(path, line_no, "a second grid for one size")
            section = key
        elif key == "size" and whole_picture:
            (size,) = _ints(path, line_no, fields, 1, key)
            if not 1 <= size <= LARGEST:
                _fail(path, line_no, "size must be 1 to %d" % LARGEST)
            if any(d.size == size for _, d in drawings):
                _fail(path, line_no, "size %d drawn twice" % size)
            current = Drawing(size)
            drawings.append((line_no, current))
        elif key in ("hotspot", "stamp") and whole_picture:
            if current is None:
                _fail(path, line_no, "%r belongs to a drawing: put it after 'size:'" % key)
            if key == "hotspot":
                current.hotspot = tuple(_ints(path, line_no, fields, 2, key))
            else:
                if len(fields) not in (3, 4) or fields[3:] not in ([], ["under"]):
                    _fail(path, line_no, "stamp: name x y [under]")
                current.stamps.append((line_no, fields[0], int(fields[1]), int(fields[2]),
                                       len(fields) == 4))
        elif key == "scale" and whole_picture:
            keys.setdefault(key, []).append((line_no, fields))
        elif key in ("id", "kind", "sizes", "rate", "dots") and whole_picture:
            if key in keys:
                _fail(path, line_no, "%r given twice" % key)
            keys[key] = (line_no, fields)
        else:
            _fail(path, line_no, "unknown key %r" % key)
    if not drawings or not all(d.grid for _, d in drawings):
        _fail(path, len(lines), "no pixels")
    for _, drawing in drawings:
        width = len(drawing.grid[0][1])
        for line_no, row in drawing.grid:
            if len(row) != width:
                _fail(path, line_no, "row is %d wide, the first row %d" % (len(row), width))
            for c in row:
                if c not in legend:
                    _fail(path, line_no, "character %r is not in the colours" % c)
    return legend, keys, drawings


def load_stamp(path):
    legend, _, drawings = _parse(path, whole_picture=False)
    return legend, [row for _, row in drawings[0][1].grid]


def _draw(pic, legend, line_no, drawing):
    path, size = pic.path, drawing.size
    grid = [row for _, row in drawing.grid]
    if len(grid) != size or len(grid[0]) != size:
        _fail(path, line_no, "the grid must be %dx%d" % (size, size))
    if pic.kind == "icon":
        if drawing.hotspot is not None:
            _fail(path, line_no, "an icon has no hotspot")
    elif drawing.hotspot is None:
        _fail(path, line_no, "the %d-pixel drawing has no hotspot" % size)
    elif not all(0 <= v < size for v in drawing.hotspot):
        _fail(path, line_no, "hotspot outside the picture")
    chars = [list(row) for row in grid]
    rows = [[legend[c] for c in row] for row in grid]
    stamp_dir = os.path.join(os.path.dirname(path), "stamps")
    for stamp_line, name, sx, sy, under in drawing.stamps:
        stamp_legend, stamp_grid = load_stamp(os.path.join(stamp_dir, name + ".txt"))
        for y, row in enumerate(stamp_grid):
            for x, c in enumerate(row):
                colour = stamp_legend[c]
                if colour is TRANSPARENT:
                    continue
                if not (0 <= sx + x < size and 0 <= sy + y < size):
                    _fail(path, stamp_line, "stamp %s reaches outside the picture" % name)
                if under and rows[sy + y][sx + x] is not TRANSPARENT:
                    continue
                rows[sy + y][sx + x] = colour
                chars[sy + y][sx + x] = "\0"
    drawing.rows = rows
    drawing.chars = chars


def load(path):
    legend, keys, drawings = _parse(path, whole_picture=True)
    pic = Picture(path)

    def need(key, count=None):
        if key not in keys:
            _fail(path, 1, "missing %r" % key)
        line_no, fields = keys[key]
        if count is not None and len(fields) != count:
            _fail(path, line_no, "%r takes %d values" % (key, count))
        return line_no, fields

    line_no, fields = need("id", 2)
    pic.res_id, pic.res_name = int(fields[0]), fields[1]
    line_no, (pic.kind,) = need("kind", 1)
    if pic.kind not in ("icon", "cursor", "animation"):
        _fail(path, line_no, "kind must be icon, cursor or animation")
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

    for line_no, drawing in drawings:
        _draw(pic, legend, line_no, drawing)
        pic.drawings[drawing.size] = drawing
    sizes_line, fields = need("sizes")
    pic.sizes = _ints(path, sizes_line, fields, len(fields), "sizes")
    if not pic.sizes or pic.sizes != sorted(set(pic.sizes)):
        _fail(path, sizes_line, "sizes must be given once each, smallest first")
    if pic.kind != "icon" and LARGEST in pic.sizes:
        _fail(path, sizes_line, "a cursor holds no %d-pixel image" % LARGEST)
    for line_no, fields in keys.get("scale", []):
        size, drawn = _ints(path, line_no, fields, 2, "scale")
        if drawn not in pic.drawings:
            _fail(path, line_no, "no %d-pixel drawing to scale" % drawn)
        if size in pic.drawings or size in pic.scaled or size % drawn or size <= drawn:
            _fail(path, line_no, "%d is not a new whole multiple of %d" % (size, drawn))
        if size not in pic.sizes:
            _fail(path, line_no, "%d is not one of the sizes" % size)
        pic.scaled[size] = drawn
    for size in pic.sizes:
        if size not in pic.drawings and size not in pic.scaled:
            _fail(path, sizes_line, "size %d is neither drawn nor scaled" % size)
    used = set(pic.sizes) | set(pic.scaled.values())
    for line_no, drawing in drawings:
        if drawing.size not in used:
            _fail(path, line_no, "the %d-pixel drawing is neither a size nor scaled"
                  % drawing.size)
    return pic


def load_all(image_dir):
    """Every picture of the folder, by file name."""
    names = sorted(n for n in os.listdir(image_dir) if n.endswith(".txt"))
    return [load(os.path.join(image_dir, n)) for n in names]
