"""Shared pieces of the Wine rig: reading the stand-in driver's log and the probe's record,
the engine's arithmetic (scaling, gain) to predict what the desktop should receive, sequence
comparison that names what is missing or spurious, and a PNG writer. Standard library only."""

import ctypes
import math
import os
import select
import struct
import sys
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "lib"))
import png  # noqa: E402  (tools/lib: the tree's one PNG encoder)


# ---- logs -----------------------------------------------------------------------------------

@dataclass
class Line:
    us: int        # QueryPerformanceCounter microseconds, one clock for every process
    pid: int
    kind: str      # first word after the pid: call, post, gesture, mark, move, ldown, ...
    words: list    # the rest, split on blanks
    text: str      # the rest as written

    def field(self, key, default=None):
        prefix = key + "="
        for w in self.words:
            if w.startswith(prefix):
                return w[len(prefix):]
        return default

    def int_field(self, key, default=None):
        v = self.field(key)
        return default if v is None else int(v, 0)


def read_lines(path):
    lines = []
    if not os.path.exists(path):
        return lines
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            parts = raw.rstrip("\n").split(" ", 3)
            if len(parts) < 3 or not parts[0].isdigit():
                continue
            rest = parts[3] if len(parts) > 3 else ""
            lines.append(Line(int(parts[0]), int(parts[1]), parts[2], rest.split(), rest))
    return lines


@dataclass
class DriverLog:
    lines: list

    @classmethod
    def read(cls, path):
        return cls(read_lines(path))

    def calls(self, pid=None):
        """Driver calls in order as (id, Line); id is '19' ... '44' or '_UnRegisterHookCmd@8'."""
        return [(l.words[0], l) for l in self.lines if l.kind == "call" and (pid is None or l.pid == pid)]

    def call_ids(self, pid=None):
        return [c for c, _ in self.calls(pid)]

    def posts(self):
        return [l for l in self.lines if l.kind == "post"]

    def faults(self):
        return [l for l in self.lines if l.kind == "fault"]

    def marks(self):
        return {l.words[0]: l for l in self.lines if l.kind == "mark"}

    def gestures(self):
        return [l for l in self.lines if l.kind == "gesture"]

    def unloads(self):
        return [l for l in self.lines if l.kind == "unload"]

    def pids(self):
        seen = []
        for l in self.lines:
            if l.kind == "load" and l.pid not in seen:
                seen.append(l.pid)
        return seen


@dataclass
class ProbeLog:
    lines: list

    BUTTONS = ("ldown", "lup", "rdown", "rup", "mdown", "mup", "x1down", "x1up", "x2down", "x2up")

    @classmethod
    def read(cls, path):
        return cls(read_lines(path))

    def ready(self):
        return any(l.kind == "ready" for l in self.lines)

    def events(self, injected_only=True):
        """Mouse events after the probe was ready (before it, the pointer was being parked)."""
        kinds = ("move", "wheel", "hwheel") + self.BUTTONS
        ready = next((i for i, l in enumerate(self.lines) if l.kind == "ready"), len(self.lines))
        return [l for l in self.lines[ready + 1:]
                if l.kind in kinds and (not injected_only or l.field("injected") == "1")]

    def untouched(self):
        """Events that did not come from SendInput (the X server's own pointer, a warp echo)."""
        return [l for l in self.events(injected_only=False) if l.field("injected") != "1"]


# ---- the engine's arithmetic ------------------------------------------------------------------

@dataclass
class Settings:
    vertical_scroll_area: int = 80
    horizontal_scroll_area: int = 0
    pointer_speed: float = 1.2
    pointer_acceleration: float = 0.0
    scroll_speed: float = 3.0
    scroll_acceleration: float = 5.0


def trunc32(v):
    return int(v)  # toward zero, as the C conversion


def apply_gain(delta, speed, acceleration):
    """Gain curve: linear below 0.01 acceleration, else the curve, a backwards step getting
    the magnitude of the same step forwards."""
    if acceleration < 0.01:
        return trunc32(delta * speed)
    if delta == 0:
        return 0
    size = float(abs(delta))
    m = abs(((speed + speed) - acceleration) * size + ((acceleration - speed) * size) * size)
    m = min(m, 2147483647.0)
    return trunc32(-m if delta < 0 else m)


def scale(lparam, width, height):
    xf = lparam & 0xFFFF
    yf = (lparam >> 16) & 0xFFFF
    return (width * xf) // 65535, (height * yf) // 65535


def predict_motion(posts, width, height, settings=None):
    """What the pointer and wheels should do for the driver's posts: ('move', dx, dy),
    ('wheel', amount) or ('hwheel', amount), in order. The engine's re-feeds repeat a position
    and so add nothing."""
    s = settings or Settings()
    out = []
    last = None
    zone = None
    for p in posts:
        state = p.int_field("state")
        if state == 0:
            last = None
            continue
        x, y = scale(p.int_field("lparam"), width, height)
        if last is None:
            if x > width - s.vertical_scroll_area:
                zone = "wheel"
            elif y > height - s.horizontal_scroll_area:
                zone = "hwheel"
            else:
                zone = "move"
            last = (x, y)
            continue
        dx, dy = x - last[0], y - last[1]
        if zone == "wheel":
            if dy != 0:
                out.append(("wheel", -apply_gain(dy, s.scroll_speed, s.scroll_acceleration)))
        elif zone == "hwheel":
            if dx != 0:
                out.append(("hwheel", apply_gain(dx, s.scroll_speed, s.scroll_acceleration)))
        elif dx != 0 or dy != 0:
            out.append(("move", apply_gain(dx, s.pointer_speed, s.pointer_acceleration),
                        apply_gain(dy, s.pointer_speed, s.pointer_acceleration)))
        last = (x, y)
    return out


GLIDE_TICK_MS = 16


def glide_turns(a1, time_constant):
    """The turns a glide whose first amount is a1 (1/120 notches) sends, tick by tick, as the
    engine sends them: each amount a1 r^(k-1) added to the carry, the whole part sent, the rest
    carried, while the amount before the tick is at least 1."""
    import math
    r = math.exp(-GLIDE_TICK_MS / time_constant)
    turns, amount, carry = [], a1, 0.0
    while abs(amount) >= 1:
        carry += amount
        amount *= r
        whole = int(carry)
        carry -= whole
        if whole:
            turns.append(whole)
    return turns


def flick_velocity(posts, width, height, settings=None):
    """The wheel velocity (1/120 notches per ms) that the engine measures at the lift of the
    first contact of posts, by the posts' own times: the turns of the last 100 ms before the lift
    over the time since the latest sample at least that old (or since the touch-down)."""
    s = settings or Settings()
    turns, last = [], None
    for p in posts:
        if p.int_field("state") == 0:
            lift = p.us
            break
        x, y = scale(p.int_field("lparam"), width, height)
        amount = 0 if last is None or y == last[1] else -apply_gain(y - last[1], s.scroll_speed, s.scroll_acceleration)
        turns.append((p.us, amount))
        last = (x, y)
    total, since = 0, turns[0][0]
    for us, amount in reversed(turns):
        since = us
        if lift - us >= 100000 or (us, amount) == turns[0]:
            break
        total += amount
    return total / ((lift - since) / 1000) if total else 0.0


def observed(events):
    """The probe's events in the form predict_motion gives, buttons as ('ldown',) etc."""
    out = []
    for e in events:
        if e.kind == "move":
            out.append(("move", e.int_field("dx"), e.int_field("dy")))
        elif e.kind in ("wheel", "hwheel"):
            out.append((e.kind, e.int_field("amount")))
        else:
            out.append((e.kind,))
    return out


def compare(expected, actual, what):
    """Empty when equal; otherwise lines naming each index as different, missing or spurious."""
    problems = []
    for i in range(max(len(expected), len(actual))):
        if i >= len(actual):
            problems.append(f"{what} {i}: {expected[i]} (missing)")
        elif i >= len(expected):
            problems.append(f"{what} {i}: {actual[i]} (spurious)")
        elif expected[i] != actual[i]:
            problems.append(f"{what} {i}: expected {expected[i]}, got {actual[i]}")
    return problems


# ---- file activity ------------------------------------------------------------------------------

class FileWatch:
    """What happens to one file, through Linux inotify (ctypes, no extra packages): when it is
    opened, how often it is changed, and how many times a writer changed it and closed it. A
    writer's changes (a truncation, then the writes) reach the watch folded into one event or
    one each, as the two programs happened to be scheduled, so the count of changes varies; the
    count of closes after changes does not. (Wine's profile functions also open the file for
    writing to read it, and close it unchanged: that close is not counted.)"""

    IN_ACCESS, IN_MODIFY, IN_CLOSE_WRITE, IN_OPEN = 0x1, 0x2, 0x8, 0x20

    def __init__(self, path):
        self.name = os.path.basename(path).encode()
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.path.dirname(path).encode(),
                                       self.IN_OPEN | self.IN_MODIFY | self.IN_ACCESS |
                                       self.IN_CLOSE_WRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.opens = []   # monotonic seconds of each open of the file
        self.writes = 0   # changes of its content (folded as inotify folds them)
        self.written = 0  # closes by a program that changed it
        self._changed = False

    def collect(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = max(0.0, deadline - time.monotonic())
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready and left == 0:
                return
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            now = time.monotonic()
            i = 0
            while i + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, i)
                name = data[i + 16:i + 16 + length].rstrip(b"\0")
                i += 16 + length
                if name != self.name:
                    continue
                if mask & self.IN_OPEN:
                    self.opens.append(now)
                if mask & self.IN_MODIFY:
                    self.writes += 1
                    self._changed = True
                if mask & self.IN_CLOSE_WRITE and self._changed:
                    self.written += 1
                    self._changed = False

    def drain(self):
        """Forgets what happened so far (the watcher's own writes)."""
        self.collect(0.001)
        self.opens.clear()
        self.writes = 0
        self.written = 0
        self._changed = False

    def close(self):
        os.close(self.fd)


# ---- pictures ---------------------------------------------------------------------------------

def write_png(path, width, height, rgb_rows):
    """rgb_rows: height rows of width*3 bytes."""
    png.write(path, width, height, rgb_rows)


def read_bmp(path):
    """A 24-bit uncompressed BMP as (width, height, rows of RGB bytes, top row first)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24:
        raise ValueError(f"{path}: {bits} bits per pixel, expected 24")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y
        row = data[offset + src * stride: offset + src * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        rows.append(rgb)
    return width, abs(height), rows


def read_png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def distinct_colours(rows, step=4):
    seen = set()
    for row in rows[::step]:
        for i in range(0, len(row), 3 * step):
            seen.add(bytes(row[i:i + 3]))
    return len(seen)
