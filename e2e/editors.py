"""Saves of Palmdex.ini as real editors make them, under Wine against the real program: one
run of Palmdex, one row of the table after another. A Windows helper (editor.exe) makes each
save, so its opens carry share modes the program can see. For each row, once the save has
settled: the file holds the user's text (at most missing keys added, or a quoted value put, in
the program's form), it stays quiet (the reloads have stopped), and a swipe moves the pointer
by the PointerSpeed that row saved, so the user's values are the ones in force."""

import os
import time

import harness
import rig

# The table of saves, shared with the host test (tests/watch_test.cpp): name, the editor's words
# after TARGET SOURCE (see editor.cpp), the name it saves under, the text's form, and how long the
# save lasts (ms, beyond starting the helper); the rows that run here too.
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "editor-saves.tsv")


def read_rows(path=TABLE):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, how, target, form, lasts, where = line.split("\t")
            if where == "both":
                rows.append((name, how.split(), target, form, int(lasts)))
    return rows


ROWS = read_rows()

SETTLE_S = 2.0  # after the editor is done: the program's reloads and its write-back, which
                # waits for a second of quiet, finish
QUIET_S = 1.0   # then nothing may touch the file
# Right and back in turn, so the pointer keeps clear of the screen's edges.
SWIPES = ("swipe 300 300 400 350 200\n", "swipe 400 350 300 300 200\n")


def speed_of(index):
    return 1.5 + 0.25 * index


def full_text(speed):
    return ("; my touchpad\r\n[Palmdex]\r\nLeftClickTime=250\r\nLeftClickArea=3\r\nRightClickTime=1000\r\n"
            "RightClickArea=8\r\nVerticalScrollArea=80\r\nHorizontalScrollArea=0\r\n"
            f"PointerSpeed={speed:.6f}\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
            "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n")


def short_text(speed):
    return f"[Palmdex]\r\nLeftClickTime=250\r\nPointerSpeed={speed:.6f}\r\n"


def long_text(speed):
    """The full text followed, inside the section, by over 5 KB of notes without '='."""
    return full_text(speed) + "".join(
        f"note {i}: the user's own words, kept beside the settings\r\n" for i in range(100))


# What a load adds to the short text: the missing keys, in the order read, in the program's form.
SHORT_COMPLETION = ("LeftClickArea=3\r\nRightClickTime=1000\r\nRightClickArea=8\r\nVerticalScrollArea=80\r\n"
                    "HorizontalScrollArea=0\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
                    "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\nScrollGlide=0\r\nDragLockTime=0\r\nTouchMonitor=0\r\n")


def saved_and_expected(form, speed):
    """The bytes the user saves and the bytes the file must hold once the save has settled."""
    if form == "full":
        text = full_text(speed).encode()
        return text, text
    if form == "short":
        return short_text(speed).encode(), (short_text(speed) + SHORT_COMPLETION).encode()
    if form == "long":
        text = long_text(speed).encode()
        return text, text
    if form == "utf8-bom-comment":
        # The mark is text of the first line to Windows: harmless before a comment.
        text = b"\xef\xbb\xbf" + full_text(speed).encode()
        return text, text
    if form == "utf8-bom":
        # Right before the header the mark hides it from Windows' profile functions (Wine reads
        # through it): the program puts a line holding a blank in its place.
        text = full_text(speed).split("\r\n", 1)[1].encode()
        return b"\xef\xbb\xbf" + text, b" \r\n" + text
    if form == "quoted":
        # The one change a load makes to the user's text: the value in the program's form.
        text = full_text(speed)
        quoted = text.replace(f"PointerSpeed={speed:.6f}", f'PointerSpeed="{speed:.6f}"')
        return quoted.encode(), text.encode()
    if form == "utf16-bom":
        text = full_text(speed).encode("utf-16-le")
        return b"\xff\xfe" + text, b"\xff\xfe" + text
    if form == "utf16-bom-short":
        return (b"\xff\xfe" + short_text(speed).encode("utf-16-le"),
                b"\xff\xfe" + (short_text(speed) + SHORT_COMPLETION).encode("utf-16-le"))
    raise ValueError(form)


def batch_file(run, i, target, saved):
    """A batch file that writes the text one line at a time, "echo ...> target" and then
    "echo ...>> target", as users' scripts do; outside the watched folder."""
    lines = saved.decode("ascii").split("\r\n")[:-1]
    path = os.path.join(run.dir, f"row{i}.bat")
    with open(path, "w", newline="\r\n") as f:
        f.write("@echo off\n")
        for n, line in enumerate(lines):
            f.write(f"{'>' if n == 0 else '>>'}{target} echo {line}\n")
    return path


def settings_file(folder):
    """The settings file whatever the case of its name on disk (a row saves it as palmdex.ini)."""
    for entry in os.listdir(folder):
        if entry.lower() == "palmdex.ini":
            return os.path.join(folder, entry)
    return os.path.join(folder, "Palmdex.ini")


def shown(data):
    return repr(data[:60]) + ("..." if len(data) > 60 else "") + f" ({len(data)} bytes)"


def scenario_editors(run):
    # Each row's swipe comes well after its save has settled and the quiet window has passed.
    # Each row's swipe waits for the row's go-ahead, given once its save has settled and been
    # judged.
    run.script("desktop 1024 768\nwait 300\n" +
               "".join(f"await row{i}\n{SWIPES[i % 2]}" for i in range(len(ROWS))) +
               "mark end\nwait 300\n")
    run.start_probe()
    app = run.start_app()
    harness.ensure_touchpad(run)
    problems = []
    for i, (name, how, target, form, _) in enumerate(ROWS):
        run.wait_mark(f"row{i}", seconds=30)
        saved, expected = saved_and_expected(form, speed_of(i))
        source = os.path.join(run.dir, f"row{i}.txt")  # outside the watched folder
        with open(source, "wb") as f:
            f.write(saved)
        if how[0] == "lines":
            # Here the command interpreter itself writes the lines, at its own pace.
            editor = run.spawn(batch_file(run, i, target, saved))
        else:
            editor = run.spawn("editor.exe", how[0], target, harness.windows_path(source), *how[1:])
        if run.wait_exit(editor, 20, f"the editor ({name})") != 0:
            problems.append(f"{name}: the editor failed (see editor.exe.*.stderr)")
            run.go_ahead(f"row{i}")
            continue
        time.sleep(SETTLE_S)
        ini = settings_file(run.work)
        watch = rig.FileWatch(ini)
        try:
            watch.collect(QUIET_S)
            opens, writes = len(watch.opens), watch.writes
        finally:
            watch.close()
        with open(ini, "rb") as f:
            held = f.read()
        if held != expected:
            problems.append(f"{name}: the file holds {shown(held)}, expected {shown(expected)}")
        if opens or writes:
            problems.append(f"{name}: {opens} opens and {writes} writes of the file "
                            f"{SETTLE_S} s after the save: the reloads did not stop")
        run.go_ahead(f"row{i}")
    run.wait_mark("end", seconds=30)
    run.wait_replay_end()
    time.sleep(0.3)

    # The swipe after each save moves by the speed that row saved.
    marks = run.driver().marks()
    bounds = [marks[f"row{i}"].us for i in range(len(ROWS))] + [marks["end"].us]
    posts = run.driver().posts()
    moves = [e for e in run.desktop() if e.kind == "move"]
    for i, (name, _, _, _, _) in enumerate(ROWS):
        inside = [p for p in posts if bounds[i] < p.us < bounds[i + 1]]
        seen = rig.observed([e for e in moves if bounds[i] < e.us < bounds[i + 1]])
        predicted = rig.predict_motion(inside, *harness.SCREEN, rig.Settings(pointer_speed=speed_of(i)))
        differ = rig.compare(predicted, seen, "move")
        if differ:
            problems.append(f"{name}: the swipe did not move by PointerSpeed={speed_of(i):.2f}: " + "; ".join(differ[:3]))
    run.notes.append(f"{len(ROWS) - len({p.split(':')[0] for p in problems})} of {len(ROWS)} editors' saves "
                     "settled with the user's values and text")
    harness.check(not problems, "editors' saves:\n" + "\n".join(problems))
    harness.exit_cleanly(run, app)


SCENARIOS = {
    "editors": (scenario_editors, ("palmdex",)),
}
