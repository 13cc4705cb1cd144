#!/usr/bin/env python3
"""The demo's tour: Palmdex under Wine with the stand-in panel replaying e2e/tour.gesture; then
what happened in plain words, a picture of the pointer's trail with clicks and wheel turns
marked, and screenshots of the tray icon and its menu. Called by tools/demo.sh inside a prepared
Wine session (the environment of e2e/harness.py) with the output folder as argument."""

import math
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import rig  # noqa: E402

PALETTE = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40), (148, 103, 189),
           (140, 86, 75), (227, 119, 194), (127, 127, 127), (188, 189, 34), (23, 190, 207)]
LEFT, DOUBLE, RIGHT, WHEEL, GLIDE = (0, 150, 0), (0, 110, 0), (200, 0, 0), (20, 60, 220), (120, 170, 250)
DRAG = (230, 80, 0)


# ---- what happened ------------------------------------------------------------------------------

def split_by_gesture(log, events):
    gestures = log.gestures()
    out = []
    for i, g in enumerate(gestures):
        end = gestures[i + 1].us if i + 1 < len(gestures) else float("inf")
        posts = [p for p in log.posts() if g.us <= p.us < end]
        out.append((g, posts, [e for e in events if g.us <= e.us < end]))
    return out


# The tour's own settings file (see play): the bottom strip on, the glide and drag lock on.
TOUR_INI = "[Palmdex]\r\nHorizontalScrollArea=60\r\nScrollGlide=200\r\nDragLockTime=300\r\n"


def glide_turns(posts, events):
    """The wheel events of a gesture that its contacts did not send themselves: the glide's.
    Counted, not timed: a contact's last turn can reach the desktop after its lift was posted."""
    own = {}
    for m in rig.predict_motion(posts, *harness.SCREEN, rig.Settings(horizontal_scroll_area=60)):
        own[m[0]] = own.get(m[0], 0) + 1
    glide, seen = set(), {}
    for e in events:
        if e.kind in ("wheel", "hwheel"):
            seen[e.kind] = seen.get(e.kind, 0) + 1
            if seen[e.kind] > own.get(e.kind, 0):
                glide.add(id(e))
    return glide


def describe(posts, events):
    """Plain-words lines for what the desktop received in answer to one gesture."""
    lines = []
    lifts = [p.us for p in posts if p.int_field("state") == 0]
    glide = glide_turns(posts, events)
    i = 0
    while i < len(events):
        e = events[i]
        if e.kind == "move":
            j = i
            while j < len(events) and events[j].kind == "move":
                j += 1
            run = events[i:j]
            dx = sum(m.int_field("dx") for m in run)
            dy = sum(m.int_field("dy") for m in run)
            lines.append(f"pointer moved {len(run)} times, by ({dx:+d}, {dy:+d}) in all, to "
                         f"({run[-1].int_field('x')}, {run[-1].int_field('y')})")
            i = j
        elif e.kind in ("wheel", "hwheel"):
            # Turns after the lift are the glide's: told apart.
            gliding = id(e) in glide
            j = i
            while j < len(events) and events[j].kind == e.kind and (id(events[j]) in glide) == gliding:
                j += 1
            amounts = [w.int_field("amount") for w in events[i:j]]
            which = "wheel" if e.kind == "wheel" else "horizontal wheel"
            toward = {"wheel": ("away from the user", "toward the user"),
                      "hwheel": ("to the right", "to the left")}[e.kind][sum(amounts) < 0]
            if gliding:
                shown = ", ".join(f"{a:+d}" for a in amounts[:4]) + (", ..." if len(amounts) > 6 else "") + \
                    "".join(f", {a:+d}" for a in amounts[max(4, len(amounts) - 2):])
                span = (events[j - 1].us - lifts[-1]) / 1000
                lines.append(f"after the lift the {which} glided on, {len(amounts)} turns over {span:.0f} ms "
                             f"({shown}; {sum(amounts):+d} in all)")
            else:
                shown = ", ".join(f"{a:+d}" for a in amounts[:4]) + (", ..." if len(amounts) > 4 else "")
                lines.append(f"{which} turned {len(amounts)} times {toward} ({shown}; {sum(amounts):+d} in all, "
                             f"120 = one notch)")
            i = j
        elif e.kind in ("ldown", "rdown"):
            kinds = [x.kind for x in events[i:i + 4]]
            if kinds == ["ldown", "lup", "ldown", "lup"]:
                lines.append(f"double click at ({e.int_field('x')}, {e.int_field('y')})"
                             + after_lift(lifts, events[i + 2]))
                i += 4
                continue
            up = "lup" if e.kind == "ldown" else "rup"
            j = i + 1
            while j < len(events) and events[j].kind != up:
                j += 1
            held = events[i + 1:j]
            button = "left" if e.kind == "ldown" else "right"
            if held:
                dx = sum(m.int_field("dx") for m in held if m.kind == "move")
                dy = sum(m.int_field("dy") for m in held if m.kind == "move")
                released = f", released{after_lift(lifts, events[j])}" if j < len(events) else ", still held"
                lines.append(f"{button} button pressed at ({e.int_field('x')}, {e.int_field('y')}), the pointer "
                             f"dragged by ({dx:+d}, {dy:+d}) in {len(held)} moves{released}")
            elif j < len(events):
                lines.append(f"{button} click at ({e.int_field('x')}, {e.int_field('y')})" + after_lift(lifts, e))
            else:
                lines.append(f"{button} button pressed at ({e.int_field('x')}, {e.int_field('y')}), still held")
            i = j + 1
        elif e.kind == "lup":
            lines.append(f"left button released (the drag held across the lift){after_lift(lifts, e)}")
            i += 1
        else:
            lines.append(f"{e.kind} at ({e.int_field('x')}, {e.int_field('y')})")
            i += 1
    return lines or ["nothing"]


def after_lift(lifts, event):
    before = [t for t in lifts if t <= event.us]
    if not before:
        return ""
    return f", {(event.us - before[-1]) / 1000:.0f} ms after the lift"


# ---- the picture --------------------------------------------------------------------------------

DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = bytearray([248, 248, 246] * width * height)

    def dot(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(colour)

    def disc(self, x, y, r, colour):
        for yy in range(-r, r + 1):
            for xx in range(-r, r + 1):
                if xx * xx + yy * yy <= r * r:
                    self.dot(x + xx, y + yy, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for k in range(steps + 1):
            x = round(x0 + (x1 - x0) * k / steps)
            y = round(y0 + (y1 - y0) * k / steps)
            if width == 1:
                self.dot(x, y, colour)
            else:
                self.disc(x, y, width // 2, colour)

    def ring(self, x, y, r, colour, width=2):
        for a in range(0, 360, 2):
            for k in range(width):
                self.dot(round(x + (r + k) * math.cos(math.radians(a))),
                         round(y + (r + k) * math.sin(math.radians(a))), colour)

    def arrow(self, x, y, dx, dy, colour):
        self.line(x, y, x + dx, y + dy, colour, 3)
        length = math.hypot(dx, dy) or 1
        ux, uy = dx / length, dy / length
        for side in (-1, 1):
            self.line(x + dx, y + dy, round(x + dx - 8 * ux + side * 6 * uy), round(y + dy - 8 * uy - side * 6 * ux),
                      colour, 3)

    def number(self, x, y, n, colour, scale=3):
        width = len(str(n)) * 4 * scale + scale
        for yy in range(-scale, 6 * scale):
            for xx in range(-scale, width):
                self.dot(x + xx, y + yy, (255, 255, 255))
        for d, ch in enumerate(str(n)):
            glyph = DIGITS[int(ch)]
            for row in range(5):
                for col in range(3):
                    if glyph[row * 3 + col] == "1":
                        for yy in range(scale):
                            for xx in range(scale):
                                self.dot(x + d * 4 * scale + col * scale + xx, y + row * scale + yy, colour)

    def save(self, path):
        rows = [self.px[y * self.w * 3:(y + 1) * self.w * 3] for y in range(self.h)]
        rig.write_png(path, self.w, self.h, rows)


def draw_trail(path, start, parts, size):
    c = Canvas(*size)
    for x in range(0, size[0], 64):
        c.line(x, 0, x, size[1] - 1, (232, 232, 228))
    for y in range(0, size[1], 64):
        c.line(0, y, size[0] - 1, y, (232, 232, 228))
    at = start
    c.disc(at[0], at[1], 5, (0, 0, 0))
    held = False
    labels = []
    for n, (_, posts, events) in enumerate(parts, 1):
        colour = PALETTE[(n - 1) % len(PALETTE)]
        # Numbers at the gesture's starting point, moved up where an earlier one sits.
        lx, ly = at[0] + 12, at[1] - 28
        while any(abs(lx - x) < 30 and abs(ly - y) < 22 for x, y in labels):
            ly -= 22
        labels.append((lx, ly))
        label = (lx, ly, n, colour)
        clicks = [e for e in events if e.kind == "ldown"]
        for e in events:
            pt = (e.int_field("x"), e.int_field("y"))
            if e.kind == "move":
                c.line(at[0], at[1], pt[0], pt[1], DRAG if held else colour, 5 if held else 2)
                at = pt
            elif e.kind == "ldown":
                held = True
                c.ring(pt[0], pt[1], 9, DOUBLE if len(clicks) == 2 else LEFT)
                if len(clicks) == 2 and e is clicks[1]:
                    c.ring(pt[0], pt[1], 15, DOUBLE)
            elif e.kind == "lup":
                held = False
            elif e.kind == "rdown":
                c.ring(pt[0], pt[1], 11, RIGHT, 3)
                c.line(pt[0] - 6, pt[1] - 6, pt[0] + 6, pt[1] + 6, RIGHT, 3)
                c.line(pt[0] - 6, pt[1] + 6, pt[0] + 6, pt[1] - 6, RIGHT, 3)
        glide = glide_turns(posts, events)
        for kind in ("wheel", "hwheel"):
            total = sum(e.int_field("amount") for e in events if e.kind == kind and id(e) not in glide)
            glided = sum(e.int_field("amount") for e in events if e.kind == kind and id(e) in glide)
            if total:
                size_px = min(90, 20 + int(math.sqrt(abs(total))))
                sign = 1 if total > 0 else -1
                # The glide's turns after the lift continue the arrow in a lighter blue.
                glide_px = min(90, int(math.sqrt(abs(glided)))) * (1 if glided * sign > 0 else -1) if glided else 0
                # Wheel away from the user (positive) points up; the horizontal wheel points its way.
                if kind == "wheel":
                    x = at[0] + 40 + 30 * sum(1 for (lx, _) in labels if lx == label[0])
                    c.arrow(x, at[1], 0, -sign * size_px, WHEEL)
                    if glide_px:
                        c.arrow(x, at[1] - sign * size_px, 0, -sign * glide_px, GLIDE)
                    label = (x + 8, at[1] - 28 if sign > 0 else at[1] + 8, n, colour)
                else:
                    c.arrow(at[0], at[1] + 60, sign * size_px, 0, WHEEL)
                    if glide_px:
                        c.arrow(at[0] + sign * size_px, at[1] + 60, sign * glide_px, 0, GLIDE)
                    label = (at[0] - 30, at[1] + 52, n, colour)
        c.number(*label)
    c.save(path)


# ---- the run ------------------------------------------------------------------------------------

def play(run, out):
    """Runs the tour and ends Palmdex through its tray menu; screenshots go to out. Returns
    Palmdex's exit code. Raises harness.Failed when something does not happen."""
    with open(os.path.join(run.work, "Palmdex.ini"), "w", newline="") as f:
        f.write(TOUR_INI)
    run.env["PALMDEX_SIM_SCRIPT"] = os.path.join(HERE, "tour.gesture")
    run.start_probe()
    app = run.start_app()
    harness.ensure_touchpad(run)
    run.wait_replay_end(seconds=60)
    time.sleep(0.5)
    run.stop_probe()

    # The tray, once the probe's canvas is gone from in front of it.
    run.wait_for(lambda: harness.find_window(run, harness.TRAY_ICON), 15, "the tray icon")
    tray, icon = harness.find_window(run, harness.TRAY_WINDOW), harness.find_window(run, harness.TRAY_ICON)
    time.sleep(0.3)
    # The tray window's caption area is left undrawn without a window manager: from the icons down.
    png, w, h, rows = harness.screenshot(run, "tray", (tray[0], icon[1] - 4, tray[2], tray[3]))
    zoom = 4
    big = [bytes(b for px in range(w) for b in row[px * 3:px * 3 + 3] * zoom) for row in rows for _ in range(zoom)]
    rig.write_png(os.path.join(out, "tray.png"), w * zoom, h * zoom, big)
    run.ctl("click", str((icon[0] + icon[2]) // 2), str((icon[1] + icon[3]) // 2), "right")
    run.wait_for(lambda: harness.find_window(run, harness.MENU), 10, "the tray menu")
    time.sleep(0.3)
    menu = harness.find_window(run, harness.MENU)
    png, _, _, _ = harness.screenshot(run, "tray-menu", (0, 0, max(tray[2], menu[2]) + 16, max(tray[3], menu[3]) + 16))
    shutil.copy(png, os.path.join(out, "tray-menu.png"))
    # The About window, from the menu's last item; its OK button sits at its lower right.
    run.ctl("click", str(menu[0] + 40), str(menu[3] - 12), "left")
    run.wait_for(lambda: harness.find_window(run, harness.DIALOG), 10, "the About window")
    time.sleep(0.5)
    about = harness.find_window(run, harness.DIALOG)
    png, _, _, _ = harness.screenshot(run, "about", about)
    shutil.copy(png, os.path.join(out, "about.png"))
    width, height = about[2] - about[0], about[3] - about[1]
    run.ctl("click", str(about[2] - width * 10 // 100), str(about[3] - height * 12 // 100), "left")
    run.wait_for(lambda: not harness.find_window(run, harness.DIALOG), 10, "the About window to close")
    run.ctl("click", str((icon[0] + icon[2]) // 2), str((icon[1] + icon[3]) // 2), "right")
    run.wait_for(lambda: harness.find_window(run, harness.MENU), 10, "the tray menu again")
    time.sleep(0.3)
    menu = harness.find_window(run, harness.MENU)
    # The exit item, whatever the language.
    run.ctl("click", str(menu[0] + 40), str(menu[1] + 12), "left")
    return run.wait_exit(app, 15, "Palmdex after its exit item")


def gestures_and_answers(run):
    """[(gesture text, posts, desktop events)] in the order played, and where the pointer began."""
    log, probe = run.driver(), run.probe()
    parts = [(g.text.split(" ", 3)[3], posts, evs) for g, posts, evs in split_by_gesture(log, probe.events())]
    start = next(((l.int_field("x"), l.int_field("y")) for l in probe.lines if l.kind == "ready"), (512, 384))
    return parts, start


def narrate(run, out, code):
    """Writes tour.txt, trail.png and the logs into out; returns the text's lines."""
    parts, start = gestures_and_answers(run)
    log, probe = run.driver(), run.probe()
    lines = [f"Palmdex tour: {len(parts)} gestures replayed by the stand-in touch panel on a "
             f"{harness.SCREEN[0]} x {harness.SCREEN[1]} Wine desktop; the pointer starts at {start}."]
    lines += [f"({note})" for note in run.notes]
    lines.append("")
    for n, (text, posts, evs) in enumerate(parts, 1):
        lines.append(f"{n:2d}. {text}   [{len(posts)} samples from the panel]")
        lines += [f"      -> {line}" for line in describe(posts, evs)]
    strays = probe.untouched()
    if strays:
        lines += ["", f"{len(strays)} events reached the desktop that nobody injected."]
    lines += ["", f"Then the tray menu's first item ended Palmdex: exit code {code}; the panel was handed back "
                  f"(driver calls {' '.join(log.call_ids()[-5:])})."]
    draw_trail(os.path.join(out, "trail.png"), start, parts, harness.SCREEN)
    lines += ["", f"Pictures in {out}:",
              "  trail.png      the pointer's trail, one colour per gesture, numbered as above; green rings are",
              "                 left clicks (double rings a double click), the thick orange line a drag with the",
              "                 button held, the red crossed ring the right click, blue arrows wheel turns",
              "                 (continued in light blue: the glide's turns after the lift)",
              "  tray.png       the tray icon in Wine's system tray (4x)",
              "  tray-menu.png  the tray menu, opened with a right click on the icon",
              "  about.png      the About window, from the menu's last item"]
    with open(os.path.join(out, "tour.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    for name in ("driver.log", "probe.log"):
        shutil.copy(os.path.join(run.dir, name), os.path.join(out, name))
    return lines


def main(out):
    os.makedirs(out, exist_ok=True)
    run = harness.Run("tour")
    try:
        code = play(run, out)
    except (harness.Failed, harness.Skipped, harness.Hung) as e:
        run.finish()
        print(f"demo: {e}", file=sys.stderr)
        run.dump()
        return 1
    run.finish()
    for line in narrate(run, out, code):
        print(line)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "out")))
