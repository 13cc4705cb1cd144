#!/usr/bin/env python3
"""End-to-end scenarios under Wine. run-scenarios.sh prepares the prefix and a Wine session on a
virtual X display and calls `scenarios.py run NAME` for each scenario in turn; this file drives
the Windows programs and judges what the stand-in driver logged and what the probe saw reach the desktop, with the run and the
judgements of harness.py (which reads the environment), the demo's tour (tour.py) and the
editors' saves (editors.py).
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
import editors  # noqa: E402  (real editors' saves, in a file of their own)
import rig  # noqa: E402
import tour  # noqa: E402
from harness import (APP, BIN, BIND, INITIAL_MODE_WORD, MENU, RELEASE, SCREEN, TRAY_ICON, WINE,  # noqa: E402
                     TRAY_WINDOW, WINE_ATOM_NOTE, Failed, Hung, Run, Skipped, atoms_shared, check,
                     ensure_touchpad, exit_cleanly, expect_motion, expect_no_faults,
                     expect_panel_released, expect_release_after_bind, find_window, latency_note, play,
                     screenshot, windows_path, write_ini)


# ---- scenarios ----------------------------------------------------------------------------------

# The gestures of the default settings: each a script and a judgement of what the driver posted
# and what reached the desktop. Each runs alone (the scenario of its name), and all of them run in
# one start of the program (the scenario "gestures"), each judged on its own part of the logs.

def judge_swipe(run):
    """Pointer moves by the gain of the defaults: delta * 1.2, truncated; also backwards."""
    predicted = expect_motion(run)
    # Steps of (5, 2 or 3) px forwards and (-10, -4 or -5) px backwards: 1.2 times each, truncated.
    forwards = {m[1:] for m in predicted if m[1] > 0}
    backwards = {m[1:] for m in predicted if m[1] < 0}
    check(forwards == {(6, 2), (6, 3)}, f"forward steps moved by {sorted(forwards)}, expected (6, 2) and (6, 3)")
    check(backwards == {(-12, -4), (-12, -6)},
          f"backward steps moved by {sorted(backwards)}, expected (-12, -4) and (-12, -6)")
    latency_note(run)


def judge_scroll(run):
    """A contact in the right strip turns the wheel through the scroll gain: 1->3, 2->10, 3->21,
    5->55, moving down negative."""
    expect_motion(run)
    amounts = [e[1] for e in rig.observed(run.desktop())]
    check(amounts == [-3, -10, -21, -55, 55], f"wheel amounts {amounts}, expected [-3, -10, -21, -55, 55]")


def lift_times(run):
    return [p.us for p in run.driver().posts() if p.int_field("state") == 0]


def buttons(run):
    return [e for e in run.probe().events() if e.kind in rig.ProbeLog.BUTTONS]


def judge_tap(run):
    """A tap clicks once, about 100 ms after the lift (the engine's re-fed release)."""
    seen = rig.observed(run.desktop())
    check(seen == [("ldown",), ("lup",)], f"desktop got {seen}, expected one left click")
    if APP == "palmdex":
        delay = (buttons(run)[0].us - lift_times(run)[0]) / 1000
        run.notes.append(f"click {delay:.1f} ms after the lift")
        check(70 <= delay <= 250, f"click {delay:.1f} ms after the lift, expected about 100")


def judge_doubletap(run):
    """A double tap sends down, up, down, up, all at the second lift."""
    seen = rig.observed(run.desktop())
    check(seen == [("ldown",), ("lup",), ("ldown",), ("lup",)], f"desktop got {seen}, expected a double click")
    second_lift = lift_times(run)[1]
    check(all(b.us >= second_lift for b in buttons(run)), "a click came before the second lift")


def judge_drag(run):
    """Tap and hold drags: the button goes down while the finger rests, the pointer follows with
    the button held, and the button comes up at the lift."""
    predicted = expect_motion(run, buttons_allowed=True)
    seen = rig.observed(run.desktop())
    expected = [("ldown",)] + predicted + [("lup",)]
    problems = rig.compare(expected, seen, "event")
    check(not problems, "drag differs:\n" + "\n".join(problems))
    first_lift, last_lift = lift_times(run)
    down_at = (buttons(run)[0].us - first_lift) / 1000
    run.notes.append(f"button down {down_at:.0f} ms after the first lift")
    check(300 <= down_at <= 450, f"button down {down_at:.0f} ms after the first lift, expected 300..450")
    check(buttons(run)[1].us >= last_lift, "button released before the lift")


def judge_longpress(run):
    """A still press right-clicks once about a second after touch-down."""
    seen = rig.observed(run.desktop())
    check(seen == [("rdown",), ("rup",)], f"desktop got {seen}, expected one right click")
    down = run.driver().posts()[0].us
    at = (buttons(run)[0].us - down) / 1000
    run.notes.append(f"right click {at:.0f} ms after touch-down")
    check(1000 <= at <= 1200, f"right click {at:.0f} ms after touch-down, expected 1000..1200")


GESTURES = {
    "swipe": ("swipe 400 300 520 360 240\nswipe 600 400 450 330 150\n", judge_swipe),
    "scroll": ("down 1004 300\nmove 1004 301\nmove 1004 303\nmove 1004 306\nmove 1004 311\n"
               "wait 30\nmove 1004 306\nup\nwait 400\n", judge_scroll),
    "tap": ("tap 512 384\n", judge_tap),
    "doubletap": ("doubletap 512 384\n", judge_doubletap),
    "drag": ("drag 400 300 600 420 400\n", judge_drag),
    "longpress": ("longpress 512 384\n", judge_longpress),
}
# Between two gestures of one start: longer than every time a gesture's answer may take (the
# click's delay, the double tap's and the drag's windows), so each begins from rest.
GESTURE_GAP_MS = 1200


def gesture_scenario(name):
    script, judge = GESTURES[name]

    def scenario(run):
        app = play(run, "desktop 1024 768\nwait 300\n" + script)
        judge(run)
        exit_cleanly(run, app)
    scenario.__doc__ = judge.__doc__
    return scenario


class Part:
    """A run seen between two marks of its script: the driver's lines and the probe's events of
    one gesture, for the judgements of a scenario that plays several in one start."""

    def __init__(self, run, start_us, end_us):
        self.run, self.start_us, self.end_us = run, start_us, end_us
        self.notes = run.notes

    def inside(self, line):
        return self.start_us <= line.us < self.end_us

    def driver(self):
        return rig.DriverLog([l for l in self.run.driver().lines if self.inside(l)])

    def probe(self):
        return rig.ProbeLog([l for l in self.run.probe().lines if l.kind == "ready" or self.inside(l)])

    desktop = Run.desktop


def scenario_gestures(run):
    """Every gesture of the default settings in one start, each judged by its own prediction on
    its part of the logs, then the tray (as the scenario "tray"), whose menu ends the program."""
    script = "desktop 1024 768\nwait 300\n" + "".join(
        f"mark {name}\n{text}wait {GESTURE_GAP_MS}\n" for name, (text, _) in GESTURES.items()) + "mark end\n"
    app = play(run, script)
    marks = run.driver().marks()
    bounds = [marks[name].us for name in GESTURES] + [marks["end"].us]
    problems = []
    for i, (name, (_, judge)) in enumerate(GESTURES.items()):
        try:
            judge(Part(run, bounds[i], bounds[i + 1]))
        except Failed as e:
            problems.append(f"{name}: {e}")
    check(not problems, "gestures:\n" + "\n".join(problems))
    expect_no_faults(run)
    tray_checks(run, app)


def scenario_hotkey(run):
    """A double tap of left Ctrl hands the panel back to the driver and marks the mode with the
    atom; a second one binds again and removes the atom."""
    app = run.start_app()
    ensure_touchpad(run)
    before = len(run.driver().call_ids())
    check(run.atom() == "absent", "atom present in touchpad mode")
    run.spawn("probe.exe", "keys", "lctrl-doubletap").wait(timeout=20)
    run.wait_calls(RELEASE)
    calls = run.driver().calls()
    check(calls[-5][1].int_field("word") == INITIAL_MODE_WORD, f"released with {calls[-5][1].text}")
    check(calls[-2][1].int_field("on") == 1, "driver switch not back on")
    check(run.atom() == "present", "no atom in touch-panel mode")
    time.sleep(0.6)  # a fresh gesture, not the tail of the last one
    run.spawn("probe.exe", "keys", "lctrl-doubletap").wait(timeout=20)
    run.wait_calls(BIND)
    check(run.atom() == "absent", "atom left after switching back to touchpad mode")
    ids = run.driver().call_ids()[before:]
    check(ids == RELEASE + BIND, f"calls after the first bind: {ids}, expected a release and a bind")
    exit_cleanly(run, app)


def exit_by(run, how, word):
    run.env["PALMDEX_SIM_MODEWORD"] = hex(word)
    app = run.start_app()
    ensure_touchpad(run)
    run.send(how)
    check(run.wait_exit(app, 15, "the program") == 0, "exit code not 0")
    expect_release_after_bind(run, word=word)
    bind_word = run.driver().calls()[5][1].int_field("word")
    check(bind_word == word | 0x80000000, f"bind wrote {bind_word:#x}")
    expect_panel_released(run)
    check(run.atom() == "absent", "atom left behind")
    expect_no_faults(run)


def scenario_exit_menu(run):
    """The menu's exit command releases the panel, leaves no atom and exits with 0. With two
    panels reported, the one reported last is the one opened."""
    run.env["PALMDEX_SIM_PANEL"] = "Panel A;Panel B"
    exit_by(run, "exit", INITIAL_MODE_WORD)
    check('name="Panel B"' in run.driver().calls()[1][1].text, f"opened {run.driver().calls()[1][1].text}")


def scenario_exit_close(run):
    """WM_CLOSE from outside does the same; a mode word with bit 31 already set is kept as is."""
    exit_by(run, "close", 0x80000003)


def start_expecting_bind_failure(run):
    """Starts the program where binding must fail and returns its exit code. Where the start
    chose touch-panel mode (this Wine's shared atom table), the menu's touchpad command makes
    the same bind, which must end the program the same way."""
    app = run.start_app()
    logged = run.started()
    if logged is None:  # the baseline program: no log to say which way its start went
        try:
            return app.wait(timeout=6)
        except subprocess.TimeoutExpired:
            pass
    elif "mode: touch panel, at start" not in logged:
        return run.wait_exit(app, 15, "the program after a failed bind at its start")
    check(app.poll() is None and run.driver().call_ids() == [] and atoms_shared(run),
          "the program did not end after a failed bind")
    run.window_up()
    run.notes.append("started in touch-panel mode, bound from the menu: " + WINE_ATOM_NOTE)
    run.send("touchpad")
    return run.wait_exit(app, 15, "the program after a failed bind")


def scenario_no_panel(run):
    """Without a panel the program ends at once with exit code 0 and leaves no atom."""
    run.env["PALMDEX_SIM_PANEL"] = "none"
    check(start_expecting_bind_failure(run) == 0, "exit code not 0")
    ids = run.driver().call_ids()
    check(ids == ["19"], f"calls {ids}, expected only the enumeration")
    check(run.atom() == "absent", "atom left behind")
    check(run.ctl("wait-window", "0")[0] == 1, "a window is still there")


def scenario_refused_acquire(run):
    """A panel that opens but refuses acquisition ends the program; the handle is closed and no
    mode word is written that was never read."""
    run.env["PALMDEX_SIM_REFUSE"] = "acquire"
    check(start_expecting_bind_failure(run) == 0, "exit code not 0")
    ids = run.driver().call_ids()
    check(ids[:3] == ["19", "37", "39"], f"calls {ids}")
    check("38" in ids[3:], f"handle never closed: {ids}")
    check("22" not in ids and "44" not in ids, f"mode word written or window registered: {ids}")
    expect_panel_released(run)
    check(run.atom() == "absent", "atom left behind")


def scenario_second_start(run):
    """A second start ends at once with 0 and touches nothing; the first keeps running, in
    whichever mode it started."""
    first = run.start_app()
    run.window_up()
    run.started()  # the first start's creation sequence is done
    first_calls = run.driver().call_ids()
    second = run.start_app()
    check(run.wait_exit(second, 15, "the second start") == 0, "second start: exit code not 0")
    log = run.driver()
    pids = log.pids()
    check(len(pids) == 2, f"expected two processes in the driver log, saw {pids}")
    check(log.call_ids(pids[1]) == [], f"the second start called the driver: {log.call_ids(pids[1])}")
    check(first.poll() is None, "the first instance ended")
    check(log.call_ids(pids[0]) == first_calls, f"the first instance's calls changed: {log.call_ids(pids[0])}")
    check(run.ctl("wait-window", "0")[0] == 0, "the first instance's window is gone")
    run.send("exit")
    check(run.wait_exit(first, 15, "the first instance") == 0, "exit code not 0")
    if first_calls:
        expect_release_after_bind(run, pid=pids[0])


def ini_with(path, key, text):
    """The file as the program wrote it, with one value replaced."""
    with open(path) as f:
        lines = f.read().splitlines()
    changed = [f"{key}={text}" if l.startswith(key + "=") else l for l in lines]
    check(changed != lines, f"{key} not in {path}")
    return "\r\n".join(changed) + "\r\n"


def save_and_watch(run, ini, content, seconds=2.5):
    """Saves the file in place, as an editor does, and returns the opens of it that follow
    (seconds after the save, one entry each), the number of changes of its content and the
    number of times a program wrote it. Content of the same length goes out in one write, so
    the directory watch sees exactly one change; a shorter content is one write and one
    truncation."""
    watch = rig.FileWatch(ini)
    try:
        # What came before the save is forgotten; the save's own open and writes come first in
        # the record and are taken off after it. Draining after the save would also drop the
        # program's first reads, which its settings worker may make at once.
        watch.drain()
        start = time.monotonic()
        data = content.encode()
        fd = os.open(ini, os.O_WRONLY)
        try:
            os.write(fd, data)
            if os.fstat(fd).st_size > len(data):
                os.ftruncate(fd, len(data))
        finally:
            os.close(fd)
        watch.collect(seconds)
        # inotify folds the write and the truncation, back to back and unread, into one event.
        return ([t - start for t in watch.opens[1:]], max(0, watch.writes - 1),
                max(0, watch.written - 1))
    finally:
        watch.close()


def scenario_reload(run):
    """Saving Palmdex.ini while the program runs reloads it once: the next move already uses the
    new PointerSpeed. A value saved in another text form is written back in the program's own
    form, which is a change of its own, and then the file stays quiet."""
    run.script("desktop 1024 768\nwait 300\n"
               "swipe 300 300 400 350 200\n"
               "mark save\nwait 3500\n"
               "swipe 300 300 400 350 200\n"
               "mark resave\nwait 3500\n")
    ini = os.path.join(run.work, "Palmdex.ini")
    run.start_probe()
    app = run.start_app()
    ensure_touchpad(run)
    run.wait_mark("save")
    check(os.path.exists(ini), "no Palmdex.ini in the program's working folder")

    # A load reads every key through the private-profile functions, which open the file each
    # time: a save in the program's own form gives one load and writes nothing, which tells how
    # many opens one load makes.
    opens, changes, writes = save_and_watch(run, ini, ini_with(ini, "PointerSpeed", "2.000000"))
    check(opens, "no load after the save")
    check(changes == writes == 0,
          f"a load over a file in the program's own form wrote it {writes} times ({changes} changes)")
    check(max(opens) - min(opens) < 0.5, f"opens spread over {max(opens) - min(opens):.2f} s: more than one load")
    per_load = len(opens)
    run.notes.append(f"one load after the save ({per_load} opens of the file)")

    run.wait_mark("resave")
    opens, changes, writes = save_and_watch(run, ini, ini_with(ini, "PointerSpeed", "2.0"))
    loads = round(len(opens) / per_load)
    run.notes.append(f"{loads} loads after saving PointerSpeed=2.0 ({len(opens)} opens, "
                     f"{writes} write-back, {changes} changes)")
    # The write-back is one opening of the file for writing (Wine's profile writer truncates it,
    # then writes it line by line); the save itself is two changes (write, truncation). The
    # watch may gather changes that come close together into one completion, or report each on
    # its own. Each load answers one of those changes, and the write-back happens once: no
    # chain of reloads.
    check(writes == 1, f"the program wrote the file {writes} times after the save, expected one write-back")
    check(1 <= loads <= 2 + changes,
          f"{loads} loads after saving a value in another form, expected 1 to {2 + changes} "
          f"(two changes of the save, {changes} of the write-back)")
    check(not opens or max(opens) < 1.5, f"the file was still being read {max(opens):.1f} s after the save")
    with open(ini) as f:
        check("PointerSpeed=2.000000" in f.read(), "PointerSpeed not written back in the program's form")
    run.wait_replay_end()
    time.sleep(0.3)

    save_at = run.driver().marks()["save"].us
    posts = run.driver().posts()
    events = [e for e in run.desktop() if e.kind == "move"]
    before = rig.predict_motion([p for p in posts if p.us < save_at], *SCREEN)
    after = rig.predict_motion([p for p in posts if p.us > save_at], *SCREEN, rig.Settings(pointer_speed=2.0))
    problems = rig.compare(before + after, rig.observed(events), "move")
    check(not problems, "moves around the reload differ:\n" + "\n".join(problems))
    check(before != after, "the two swipes moved alike: the new speed did not take effect")
    run.send("exit")
    check(run.wait_exit(app, 15, "the program") == 0, "exit code not 0")


def scenario_grown_ini(run):
    """Palmdex.ini grown to 200 GiB (sparse, seconds to make) while the program runs is refused by
    its size, unread: a tap right after still clicks within a second of its lift, and the file
    is left exactly as it was grown."""
    run.script("desktop 1024 768\nwait 300\nmark grow\nwait 300\ntap 512 384\nwait 1500\n")
    ini = os.path.join(run.work, "Palmdex.ini")
    run.start_probe()
    app = run.start_app()
    ensure_touchpad(run)
    run.wait_mark("grow")
    check(os.path.exists(ini), "no Palmdex.ini in the program's working folder")
    with open(ini, "r+b") as f:
        f.truncate(200 << 30)
    grown = os.stat(ini)
    with open(ini, "rb") as f:
        head = f.read(4096)
    run.wait_replay_end()
    time.sleep(1.5)  # the write-back would come a second after the change
    seen = rig.observed(run.desktop())
    check(seen == [("ldown",), ("lup",)], f"desktop got {seen}, expected one left click")
    delay = (buttons(run)[0].us - lift_times(run)[0]) / 1000
    run.notes.append(f"click {delay:.1f} ms after the lift, the file grown to 200 GiB")
    check(delay < 1000, f"click {delay:.1f} ms after the lift, expected well within a second")
    after = os.stat(ini)
    check((after.st_size, after.st_mtime_ns) == (grown.st_size, grown.st_mtime_ns),
          "the program changed the grown file")
    with open(ini, "rb") as f:
        check(f.read(4096) == head, "the program rewrote the grown file's text")
    exit_cleanly(run, app)
    os.remove(ini)


def scenario_glide(run):
    """With ScrollGlide set, a flick up the right strip leaves the wheel turning after the lift:
    turns of the flick's sign that decrease, then stop, summing to the geometric series of the
    flick's velocity (3 px per 10 ms: 21 units per 10 ms) and the time constant."""
    time_constant = 300
    write_ini(run, f"ScrollGlide={time_constant}\r\n")
    moves = "".join(f"move 1004 {500 - 3 * i}\n" for i in range(1, 16))
    app = play(run, "desktop 1024 768\nwait 300\ndown 1004 500\n" + moves + "up\nwait 2500\n")
    lift = lift_times(run)[0]
    events = run.desktop()
    predicted = rig.predict_motion(run.driver().posts(), *SCREEN)
    # The flick's last turn may reach the desktop after the lift was posted: the turns beyond the
    # flick's own are the glide's.
    during, after = events[:len(predicted)], events[len(predicted):]
    problems = rig.compare(predicted, rig.observed(during), "event")
    check(not problems, "the flick's own turns differ from the prediction:\n" + "\n".join(problems))
    amounts = [a for kind, a in rig.observed(after) if kind == "wheel"]
    check(len(amounts) == len(after), f"after the lift: {rig.observed(after)}, expected wheel turns only")
    check(len(amounts) >= 10, f"{len(amounts)} turns after the lift, expected a glide")
    check(all(a > 0 for a in amounts), f"turns after the lift {amounts}: not all upwards")
    # Truncation with the rest carried may put one unit back on a turn.
    check(all(b <= a + 1 for a, b in zip(amounts, amounts[1:])), f"turns after the lift do not decrease: {amounts}")
    check(amounts[-1] <= 2, f"the glide stopped at a turn of {amounts[-1]}")
    end = next(l.us for l in run.driver().lines if l.kind == "replay" and l.words[0] == "end")
    quiet = (end - after[-1].us) / 1000
    check(quiet >= 1000, f"the last turn came {quiet:.0f} ms before the end of the replay")
    total = sum(amounts)
    # The first turn fixes the glide's first amount to within one unit (it was sent truncated,
    # with no carry before it); from there every later turn follows by the decay and the carry.
    # The two ends of that unit give the glides the observed one must lie between, turn by turn
    # within one unit, and in its count and total: a bound of a few percent, whatever the
    # machine's load did to the flick's velocity.
    low = rig.glide_turns(amounts[0], time_constant)
    high = rig.glide_turns(amounts[0] + 1 - 1e-9, time_constant)
    velocity = rig.flick_velocity(run.driver().posts(), *SCREEN)
    span = (after[-1].us - lift) / 1000
    run.notes.append(f"glide: {len(amounts)} turns over {span:.0f} ms, {amounts[:4]} ... {amounts[-3:]}; "
                     f"total {total}, between {sum(low)} and {sum(high)} for its first turn "
                     f"{amounts[0]} (the posts' velocity {velocity:.2f}/ms), time constant {time_constant} ms")
    check(sum(low) <= total <= sum(high), f"glide total {total}, expected {sum(low)}..{sum(high)} "
                                          f"from its first turn {amounts[0]}")
    check(len(low) - 1 <= len(amounts) <= len(high) + 1,
          f"{len(amounts)} turns, expected {len(low)}..{len(high)} from the first turn")
    for k, a in enumerate(amounts):
        lo = low[k] if k < len(low) else 0
        hi = high[k] if k < len(high) else 0
        check(lo - 1 <= a <= hi + 1, f"turn {k} of the glide is {a}, expected {lo}..{hi} (+-1): {amounts}")
    exit_cleanly(run, app)


def scenario_drag_lock(run):
    """With DragLockTime set, a drag lifted and touched again within the lock keeps the left
    button down across the lift and the resumed touch drags on; the lock's end, with no touch,
    lets go of the button, and a touch after it only moves the pointer."""
    write_ini(run, "DragLockTime=500\r\n")
    drag = "down {0} {1}\nwait 60\nup\nwait 40\ndown {0} {1}\nwait 400\nmove {2} {1} 100\nup\n"
    app = play(run, "desktop 1024 768\nwait 300\n"
               + drag.format(300, 300, 350) + "wait 200\ndown 600 400\nmove 650 420 100\nup\nwait 1000\n"
               + drag.format(300, 500, 350) + "wait 800\ndown 600 500\nmove 650 520 100\nup\nwait 600\n")
    expect_motion(run, buttons_allowed=True)
    lifts = lift_times(run)  # tap, drag, resumed; tap, drag, touch after the lock
    posts = run.driver().posts()
    # A sample's answer may reach the desktop after the driver's next post: a touch's moves are
    # those after its own first sample.
    touched = [next(p.us for p in posts if p.int_field("state") == 1 and p.us > lift) for lift in lifts[:-1]]
    events = run.desktop()
    kinds = [e.kind for e in buttons(run)]
    check(kinds == ["ldown", "lup", "ldown", "lup"], f"buttons {kinds}, expected two drags")
    first_up, second_up = buttons(run)[1].us, buttons(run)[3].us
    resumed = [e for e in events if e.kind == "move" and touched[1] < e.us < touched[2]]
    check(resumed and all(buttons(run)[0].us < e.us < first_up for e in resumed),
          "the touch within the lock did not move with the button held")
    held = (first_up - lifts[2]) / 1000
    check(400 <= held <= 800, f"button up {held:.0f} ms after the resumed touch lifted, expected about 500")
    late = [e for e in events if e.kind == "move" and e.us > touched[4]]
    ended = (second_up - lifts[4]) / 1000
    check(400 <= ended <= 780, f"button up {ended:.0f} ms after the second drag lifted, expected about 500")
    check(late and all(e.us > second_up for e in late), "the touch after the lock moved with the button held")
    run.notes.append(f"button held {held:.0f} ms past the resumed touch's lift; "
                     f"let go {ended:.0f} ms after a lift with no touch")
    exit_cleanly(run, app)


def scenario_hoistel(run):
    """Hoistel, installed beside Palmdex and started in a working folder with the full path of
    Palmdex (blanks in it, no quotes), ends at once with 0 and starts Palmdex, which reads and completes that folder's
    Palmdex.ini: a PointerSpeed of 2 there moves the pointer by twice the step."""
    installed = os.path.join(run.dir, "Program Files", "Palmdex")
    os.makedirs(installed)
    # Installed side by side: Hoistel starts only a program in its own folder.
    for f in ("Hoistel.exe", "Palmdex.exe", "XTouch32EX.dll", "Strokewatch.dll"):
        shutil.copy(os.path.join(BIN, f), installed)
    work = os.path.join(run.dir, "work folder")
    os.makedirs(work)
    with open(os.path.join(work, "Palmdex.ini"), "w", newline="") as f:
        f.write("[Palmdex]\r\nPointerSpeed=2.000000\r\n")
    run.script("desktop 1024 768\nwait 300\nswipe 300 300 400 350 200\n")
    run.start_probe()
    # Wine quotes an argument that holds blanks when it builds the command line; word by word
    # the words arrive joined by single blanks and unquoted, as typed.
    path = windows_path(os.path.join(installed, "Palmdex.exe"))
    launcher = run.spawn(os.path.join(installed, "Hoistel.exe"), *path.split(" "), cwd=work)
    check(run.wait_exit(launcher, 15, "Hoistel") == 0, "Hoistel's exit code not 0")
    ensure_touchpad(run)
    run.wait_replay_end()
    time.sleep(0.3)
    expect_motion(run, rig.Settings(pointer_speed=2.0))
    with open(os.path.join(work, "Palmdex.ini")) as f:
        keys = [l.split("=")[0] for l in f.read().splitlines() if "=" in l]
    check(len(keys) == 16 and keys[0] == "PointerSpeed", f"the work folder's ini holds {keys}")
    for other in (installed, run.work):
        check(not os.path.exists(os.path.join(other, "Palmdex.ini")), f"Palmdex wrote an ini in {other}")
    run.send("exit")
    run.wait_for(lambda: run.driver().unloads(), 15, "Palmdex to end")
    expect_panel_released(run)


def scenario_switch_mid_drag(run):
    """The hotkey in the middle of a drag hands the panel back and lets go of the left button:
    nothing stays pressed, and nothing more arrives from the panel."""
    run.script("desktop 1024 768\nwait 300\n"
               "down 400 300\nwait 60\nup\nwait 40\ndown 400 300\nwait 500\nmove 450 330 200\nmark held\n"
               "wait 3000\nmove 500 360 200\nup\n")
    run.start_probe()
    app = run.start_app()
    ensure_touchpad(run)
    run.wait_mark("held")
    check([e.kind for e in buttons(run)] == ["ldown"], f"buttons before the switch: {[e.kind for e in buttons(run)]}")
    run.spawn("probe.exe", "keys", "lctrl-doubletap").wait(timeout=20)
    run.wait_calls(RELEASE)
    time.sleep(1.0)
    kinds = [e.kind for e in buttons(run)]
    check(kinds == ["ldown", "lup"], f"buttons {kinds}, expected the held button released")
    release_at = run.driver().calls()[-5][1].us
    check(not [p for p in run.driver().posts() if p.us > release_at], "the panel posted after its release")
    check(not [e for e in run.desktop() if e.us > buttons(run)[-1].us], "input after the button was let go")
    exit_cleanly(run, app)


# A drag held from the mark "held" on until the runner lets it go on ("lift"), then a tap
# elsewhere. The marks come after the slide's last sample (a mark goes before a sample of the
# same millisecond), so nothing of the slide is held back past the runner's event.
HELD_DRAG_THEN_TAP = ("desktop 1024 768\nwait 300\n"
                      "down 400 300\nwait 60\nup\nwait 40\ndown 400 300\nwait 500\nmove 450 330 200\nwait 50\n"
                      "mark held\nawait lift\nwait 300\nup\nwait 500\ntap 512 384\nmark tapped\nwait 500\n")


def start_held_drag(run):
    run.script(HELD_DRAG_THEN_TAP)
    run.start_probe()
    app = run.start_app()
    ensure_touchpad(run)
    run.wait_mark("held")
    kinds = [e.kind for e in buttons(run)]
    check(kinds == ["ldown"], f"buttons before the event: {kinds}")
    return app


def interrupt_then_tap(run, interrupt, back, rebinds):
    """The session stops the use of the panel in the middle of a drag and gives it back: the
    button comes up at the interruption, before the finger's lift, and a tap afterwards clicks."""
    app = start_held_drag(run)
    calls_before = len(run.driver().call_ids())
    run.send(interrupt)
    time.sleep(0.5)
    kinds = [e.kind for e in buttons(run)]
    check(kinds == ["ldown", "lup"], f"buttons after {interrupt}: {kinds}, expected the held button released")
    run.send(back)  # sent: the program has handled it when this returns
    run.go_ahead("lift")
    run.wait_mark("tapped")
    time.sleep(0.5)
    lift = lift_times(run)[1]
    check(buttons(run)[1].us < lift, "the button came up only at the finger's lift")
    # A bind anew restarts the stand-in's script: its drag comes again, and lifts, before the tap.
    expected = ["ldown", "lup"] + (["ldown", "lup"] if rebinds else []) + ["ldown", "lup"]
    kinds = [e.kind for e in buttons(run)]
    check(kinds == expected, f"buttons {kinds}, expected {expected}")
    ids = run.driver().call_ids()[calls_before:]
    # A resume binds anew whatever the driver says, and the resume's second message finds it bound;
    # an unlock only asks whether the binding is still there.
    expected_ids = RELEASE + BIND + ["23"] if rebinds else ["23"]
    check(ids == expected_ids, f"driver calls from the {interrupt} on: {ids}, expected {expected_ids}")
    exit_cleanly(run, app)


def scenario_sleep_mid_drag(run):
    """Sleep in the middle of a drag releases the button; the resume binds the panel anew (the
    driver may have been reset) and a tap then clicks."""
    interrupt_then_tap(run, "suspend", "resume", rebinds=True)


def scenario_lock_mid_drag(run):
    """Locking in the middle of a drag releases the button; the unlock finds the binding kept, the
    cut-off contact's lift does nothing, and a tap then clicks."""
    interrupt_then_tap(run, "lock", "unlock", rebinds=False)


def scenario_logoff_mid_drag(run):
    """A logoff in the middle of a drag (WM_QUERYENDSESSION granted, then WM_ENDSESSION) releases
    the button and hands the panel back to its driver at once; Windows may end the program right
    after, so nothing is left for a destruction that never comes."""
    app = start_held_drag(run)
    rc, out = run.ctl("send", "logoff", *([run.hwnd] if run.hwnd else []))
    check(rc == 0 and out == "query=1", f"logoff: rc={rc} {out!r}, expected the query granted")
    run.wait_calls(RELEASE)
    time.sleep(0.5)
    kinds = [e.kind for e in buttons(run)]
    check(kinds == ["ldown", "lup"], f"buttons {kinds}, expected the held button released")
    calls = run.driver().calls()
    check(calls[-5][1].int_field("word") == INITIAL_MODE_WORD, f"released with {calls[-5][1].text}")
    check(calls[-2][1].int_field("on") == 1, "driver switch not back on")
    release_at = calls[-5][1].us
    check(not [p for p in run.driver().posts() if p.us > release_at], "the panel posted after its release")
    # Wine does not end the program after WM_ENDSESSION as Windows may: its exit finds nothing held.
    before = len(run.driver().call_ids())
    exit_cleanly(run, app)
    check(run.driver().call_ids()[before:] == [], "the exit made driver calls after the panel was handed back")
    expect_panel_released(run)


def scenario_latency(run):
    """Not in the default run: the same swipe through the baseline program and through Palmdex,
    post-to-desktop times side by side."""
    script = "desktop 1024 768\nwait 300\n" + "swipe 300 300 500 400 500\nswipe 500 400 300 300 500\n" * 3
    for exe in ("baseline.exe", "Palmdex.exe"):
        for path in (run.driver_log, run.probe_log, run.stop_file):
            if os.path.exists(path):
                os.remove(path)
        run.script(script)
        run.start_probe()
        app = run.spawn(exe)
        ensure_touchpad(run)
        run.wait_replay_end()
        time.sleep(0.3)
        expect_motion(run)
        latency_note(run, exe)
        run.send("exit")
        check(run.wait_exit(app, 15, exe) == 0, f"{exe}: exit code not 0")
        run.stop_probe()
        run.hwnd = None
        time.sleep(0.5)


def count_pixels(rows, predicate):
    n = 0
    for row in rows:
        for i in range(0, len(row), 3):
            n += predicate(row[i], row[i + 1], row[i + 2])
    return n


def reddish(r, g, b):
    return r > 150 and g < 110 and b < 110



def scenario_tray(run):
    """The tray icon shows the mode (red body in touchpad mode, none of it in touch-panel mode); a
    right click on it opens the menu (English under the rig's C locale, Japanese for a Japanese
    interface language); its first item ends the program. Screenshots:
    tray.png, tray-touchpanel.png, tray-menu.png in the scenario folder."""
    app = run.start_app()
    ensure_touchpad(run)
    tray_checks(run, app)


def tray_checks(run, app):
    """The tray of a program started in touchpad mode, up to its exit by the menu."""
    run.wait_for(lambda: find_window(run, TRAY_ICON), 15, "the tray icon")
    tray, icon = find_window(run, TRAY_WINDOW), find_window(run, TRAY_ICON)
    check(tray is not None, "the icon is not in Wine's system tray window")
    time.sleep(0.5)  # the mode picture replaces the first one right after the add

    # The tray window's caption area is left undrawn without a window manager: from the icons down.
    shown = (tray[0], icon[1] - 4, tray[2], tray[3])
    _, w, h, rows = screenshot(run, "tray", shown)
    check(rig.distinct_colours(rows, step=1) >= 4, "tray screenshot is blank")
    x0, y0 = icon[0] - shown[0], icon[1] - shown[1]
    icon_rows = [r[x0 * 3:(x0 + icon[2] - icon[0]) * 3] for r in rows[y0:y0 + icon[3] - icon[1]]]
    red_touchpad = count_pixels(icon_rows, reddish)
    check(red_touchpad >= 20, f"touchpad-mode icon shows {red_touchpad} red pixels, expected its red body")

    run.send("touchpanel")
    run.wait_calls(RELEASE)
    time.sleep(0.5)
    _, _, _, rows = screenshot(run, "tray-touchpanel", shown)
    icon_rows = [r[x0 * 3:(x0 + icon[2] - icon[0]) * 3] for r in rows[y0:y0 + icon[3] - icon[1]]]
    red_touchpanel = count_pixels(icon_rows, reddish)
    check(red_touchpanel < red_touchpad // 4,
          f"touch-panel-mode icon still red ({red_touchpanel} pixels, {red_touchpad} in touchpad mode)")

    cx, cy = (icon[0] + icon[2]) // 2, (icon[1] + icon[3]) // 2
    run.ctl("click", str(cx), str(cy), "right")
    run.wait_for(lambda: find_window(run, MENU), 10, "the tray menu")
    time.sleep(0.3)
    menu = find_window(run, MENU)
    area = (0, 0, max(tray[2], menu[2]) + 16, max(tray[3], menu[3]) + 16)
    _, _, _, rows = screenshot(run, "tray-menu", area)
    menu_rows = [r[menu[0] * 3:menu[2] * 3] for r in rows[menu[1]:menu[3]]]
    dark = count_pixels(menu_rows, lambda r, g, b: r < 80 and g < 80 and b < 80)
    check(menu[3] - menu[1] >= 50 and dark >= 200, f"menu {menu} does not look like four rows of text ({dark} dark pixels)")

    # The first item, "E&xit" ("アプリケーションの終了(&X)" in Japanese), sits at the top.
    run.ctl("click", str(menu[0] + 40), str(menu[1] + 12), "left")
    check(run.wait_exit(app, 15, "the program after its menu's exit item") == 0, "exit code not 0")
    expect_panel_released(run)
    check(run.atom() == "absent", "atom left behind")


def wine_session_at_dpi(run, dpi):
    """Wine reads the system's DPI (HKCU\\Control Panel\\Desktop, LogPixels) when its session
    starts: sets it, or deletes it for the default 96, and starts the session again."""
    desktop = "HKCU\\Control Panel\\Desktop"
    args = (["add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"] if dpi != 96
            else ["delete", desktop, "/v", "LogPixels", "/f"])
    # Started as the runner starts a session, output to /dev/null: the session's processes
    # (wineserver, explorer) inherit it, and with it captured here the next helper hung.
    quiet = dict(env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE, "reg", *args], timeout=60, **quiet)
    server = os.environ.get("WINESERVER") or os.path.join(os.path.dirname(WINE), "wineserver")
    subprocess.run([server, "-k"], timeout=30, **quiet)
    subprocess.run([server, "-w"], timeout=30, **quiet)
    # The session and its tray up before anything is measured.
    subprocess.run([WINE, os.path.join(BIN, "pdxctl.exe"), "windows"], timeout=60, **quiet)
    rc, metrics = run.ctl("metrics")
    check(rc == 0, "pdxctl metrics failed")
    return dict(field.split("=") for field in metrics.split())


def drawn_picture(name, size):
    """The picture source's image of that size, as rows of RRGGBB ints (None: transparent)."""
    sys.path.insert(0, os.path.join(ROOT, "resources", "gen"))
    import pictures
    return pictures.load(os.path.join(ROOT, "resources", "images", name + ".txt")).frames(size)[0]


def find_picture(rows, picture):
    """Where in the screenshot rows every opaque pixel of the picture shows unchanged, or None."""
    size = len(picture)
    opaque = [(x, y, c) for y, row in enumerate(picture) for x, c in enumerate(row) if c is not None]
    for oy in range(len(rows) - size + 1):
        for ox in range(len(rows[0]) // 3 - size + 1):
            if all(rows[oy + y][(ox + x) * 3:(ox + x) * 3 + 3] == bytes((c >> 16, (c >> 8) & 0xFF, c & 0xFF))
                   for x, y, c in opaque):
                return ox, oy
    return None


def scenario_dpi144(run):
    """At 150 % (LogPixels 144) Wine's small-icon size is 24, and the tray shows the touchpad-mode
    icon pixel for pixel as drawn for 24 (a 32-pixel picture squeezed would not match).
    Screenshot: tray-144dpi.png. The session goes back to 96 DPI at the end."""
    try:
        metrics = wine_session_at_dpi(run, 144)
        run.notes.append("Wine at LogPixels 144: " + " ".join(f"{k}={v}" for k, v in metrics.items()))
        check(metrics.get("dpi") == "144" and metrics.get("smicon") == "24",
              f"Wine did not take LogPixels 144: {metrics}")
        # The pointer away from the tray: over the icon it would bring up the icon's tip on top
        # of the picture (the session before may have left it there, with its menu).
        run.ctl("click", str(SCREEN[0] - 1), str(SCREEN[1] - 1), "none")
        app = run.start_app()
        ensure_touchpad(run)
        run.wait_for(lambda: find_window(run, TRAY_ICON), 15, "the tray icon")
        time.sleep(0.5)  # the mode picture replaces the first one right after the add
        icon = find_window(run, TRAY_ICON)
        left, top = max(0, icon[0] - 8), max(0, icon[1] - 8)
        _, _, _, rows = screenshot(run, "tray-144dpi", (left, top, icon[2] + 8, icon[3] + 8))
        at = find_picture(rows, drawn_picture("touchpad_mode", 24))
        check(at is not None, f"the tray icon {icon} does not show the 24-pixel touchpad picture unchanged")
        check(find_picture(rows, drawn_picture("touchpad_mode", 32)) is None, "the 32-pixel picture shows")
        run.notes.append(f"tray icon window {icon[2] - icon[0]}x{icon[3] - icon[1]}, "
                         f"the 24-pixel picture at {left + at[0] - icon[0]},{top + at[1] - icon[1]} in it")
        run.send("exit")
        check(run.wait_exit(app, 15, "the program") == 0, "exit code not 0")
    finally:
        restored = wine_session_at_dpi(run, 96)
    check(restored.get("dpi") == "96", f"the session did not go back to 96 DPI: {restored}")


def scenario_tour(run):
    """The demo's tour: each gesture gets the answer it is written for, Palmdex ends through its
    tray menu with 0, and the pictures come out at their sizes."""
    out = os.path.join(run.dir, "out")
    os.makedirs(out)
    check(tour.play(run, out) == 0, "exit code not 0")
    parts, _ = tour.gestures_and_answers(run)
    tour.narrate(run, out, 0)
    expected = [("tap", ["ldown", "lup"]), ("double tap", ["ldown", "lup", "ldown", "lup"]),
                ("long press", ["rdown", "rup"]), ("swipe", ["move"]), ("tap and hold", ["ldown", "move", "lup"]),
                ("scroll in the right strip", ["wheel"]), ("scroll in the bottom strip", ["hwheel"])]
    # The last three, with the drag lock and the glide: a drag whose button stays down past its
    # lift, the touch that drags on and is let go by the lock, and a flick that glides.
    last = [["ldown", "move"], ["move", "lup"], ["wheel"]]
    for n, (text, posts, events) in enumerate(parts):
        kinds = [e.kind for e in events]
        squeezed = [k for i, k in enumerate(kinds) if k != "move" and k not in ("wheel", "hwheel") or
                    i == 0 or kinds[i - 1] != k]
        want = last[n - 10] if n >= 10 else \
            next(w for prefix, w in sorted(expected, key=lambda e: -len(e[0])) if text.startswith(prefix))
        check(squeezed == want, f"{text}: the desktop got {squeezed}, expected {want}")
        if n == 12:
            turns = tour.glide_turns(posts, events)
            glide = [e.int_field("amount") for e in events if id(e) in turns]
            check(len(glide) >= 10 and glide[-1] < glide[0], f"the flick's turns after the lift: {glide}")
    check(len(parts) == 13, f"{len(parts)} gestures played, the tour has 13")
    for name, size in (("trail.png", SCREEN), ("tray-menu.png", None), ("tray.png", None)):
        path = os.path.join(out, name)
        check(os.path.exists(path), f"no {name}")
        if size:
            check(rig.read_png_size(path) == size, f"{name} is {rig.read_png_size(path)}, expected {size}")


def scenario_atom_start(run):
    """A start while another program holds an atom named Palmdex begins in touch-panel mode and
    leaves the panel alone; the exit deletes every reference, so no atom is left."""
    check(run.ctl("atom-add", "Palmdex")[0] == 0, "could not add the atom")
    app = run.start_app()
    run.window_up()
    check("mode: touch panel, at start" in run.started(), "the start chose touchpad mode")
    check(run.driver().call_ids() == [], f"the panel was touched: {run.driver().call_ids()}")
    run.send("exit")
    check(run.wait_exit(app, 15, "the program") == 0, "exit code not 0")
    check(run.driver().call_ids() == [], f"exit from touch-panel mode called the driver: {run.driver().call_ids()}")
    check(run.atom() == "absent", "atom left behind")


# Name: (scenario, the programs whose run includes it). The gestures alone and the tray alone are
# in the scenario "gestures" for Palmdex; each still runs on its own by name.
SCENARIOS = {
    "gestures": (scenario_gestures, ("palmdex",)),
    "swipe": (gesture_scenario("swipe"), ("baseline",)),
    "scroll": (gesture_scenario("scroll"), ("baseline",)),
    "tap": (gesture_scenario("tap"), ("baseline",)),
    "doubletap": (gesture_scenario("doubletap"), ()),
    "drag": (gesture_scenario("drag"), ()),
    "longpress": (gesture_scenario("longpress"), ()),
    "hotkey": (scenario_hotkey, ("palmdex",)),
    "exit-menu": (scenario_exit_menu, ("palmdex", "baseline")),
    "exit-close": (scenario_exit_close, ("palmdex", "baseline")),
    "no-panel": (scenario_no_panel, ("palmdex", "baseline")),
    "refused-acquire": (scenario_refused_acquire, ("palmdex", "baseline")),
    "second-start": (scenario_second_start, ("palmdex", "baseline")),
    "reload": (scenario_reload, ("palmdex",)),
    "hoistel": (scenario_hoistel, ("palmdex",)),
    "switch-mid-drag": (scenario_switch_mid_drag, ("palmdex",)),
    "sleep-mid-drag": (scenario_sleep_mid_drag, ("palmdex",)),
    "lock-mid-drag": (scenario_lock_mid_drag, ("palmdex",)),
    "logoff-mid-drag": (scenario_logoff_mid_drag, ("palmdex",)),
    "glide": (scenario_glide, ("palmdex",)),
    "grown-ini": (scenario_grown_ini, ("palmdex",)),
    "drag-lock": (scenario_drag_lock, ("palmdex",)),
    "tray": (scenario_tray, ()),
    "tour": (scenario_tour, ("palmdex",)),
    "dpi144": (scenario_dpi144, ("palmdex",)),
    "atom-start": (scenario_atom_start, ("palmdex",)),
    "latency": (scenario_latency, ()),  # on request only
}

SCENARIOS.update(editors.SCENARIOS)


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        print(" ".join(n for n, (_, apps) in SCENARIOS.items() if APP in apps))
        return 0
    if len(argv) != 3 or argv[1] != "run" or argv[2] not in SCENARIOS:
        print(f"usage: scenarios.py list | run {'|'.join(SCENARIOS)}", file=sys.stderr)
        return 2
    name = argv[2]
    run = Run(name)
    fn = SCENARIOS[name][0]
    started = time.monotonic()
    try:
        fn(run)
    except Skipped as e:
        run.finish()
        print(f"skip {name}: {e}")
        return 3
    except Hung as e:
        run.finish()
        print(f"hang {name}: {e}")
        run.dump()
        return 4
    except (Failed, subprocess.TimeoutExpired) as e:
        run.finish()
        print(f"FAIL {name}: {e}")
        run.dump()
        return 1
    run.finish()
    notes = "".join(f"\n     {n}" for n in run.notes)
    print(f"ok   {name} ({time.monotonic() - started:.1f} s){notes}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
