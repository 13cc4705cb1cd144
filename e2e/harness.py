"""What every end-to-end script shares: the environment run-scenarios.sh (or tools/demo.sh, or
the measurements) sets up, one scenario's run of Windows programs and its logs, and the
judgements and window helpers the scenarios, the demo's tour and the editors' saves all use.
Imports nothing of e2e but rig, so every script can import it without importing another back.

Environment: WINEPREFIX, WINELOADER, DISPLAY as set by the runner; E2E_BIN (staged programs),
E2E_OUT (per-scenario folders), E2E_APP (palmdex, or baseline to prove the rig without Palmdex).
"""

import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

import rig


WINE = os.environ.get("WINE64", "/usr/lib/wine/wine64")
BIN = os.environ.get("E2E_BIN", "")
OUT = os.environ.get("E2E_OUT", "")
APP = os.environ.get("E2E_APP", "palmdex")
SCREEN = (1024, 768)
INITIAL_MODE_WORD = 0x00000005

BIND = ["19", "37", "39", "20", "23", "22", "44"]
RELEASE = ["22", "_UnRegisterHookCmd@8", "40", "20", "38"]


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


class Hung(Exception):
    """A helper program did not finish. The runner reruns nothing: the scenario fails with a note,
    and the next one gets a fresh Wine session."""


def check(condition, message):
    if not condition:
        raise Failed(message)


class Run:
    """One scenario: its folder, its logs and the Windows processes it starts."""

    def __init__(self, name):
        self.name = name
        self.dir = os.path.join(OUT, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.driver_log = os.path.join(self.dir, "driver.log")
        self.probe_log = os.path.join(self.dir, "probe.log")
        self.stop_file = os.path.join(self.dir, "probe.stop")
        self.script_path = os.path.join(self.dir, "script.gesture")
        # The programs' working folder: the settings file alone, apart from the logs, so the
        # settings watch sees only what a user's folder would show it.
        self.work = os.path.join(self.dir, "work")
        os.makedirs(self.work)
        self.env = dict(os.environ)
        self.env["PALMDEX_SIM_LOG"] = self.driver_log
        self.env.pop("PALMDEX_SIM_SCRIPT", None)
        self.procs = []
        self.probe_proc = None
        self.notes = []
        self.hwnd = None             # the main window, once the driver has seen it registered
        self.needed_command = False  # the start chose touch-panel mode and the menu switched it
        self.log_start = None        # (program, where Palmdex's own log ended when it was started)

    # -- processes ------------------------------------------------------------------------
    def script(self, text):
        with open(self.script_path, "w") as f:
            f.write(text)
        self.env["PALMDEX_SIM_SCRIPT"] = self.script_path

    def go_ahead(self, name):
        """Lets the replay go on past the script's `await NAME`."""
        open(self.script_path + "." + name, "w").close()

    def spawn(self, exe, *args, cwd=None):
        log = open(os.path.join(self.dir, f"{os.path.basename(exe)}.{len(self.procs)}.stderr"), "w")
        p = subprocess.Popen([WINE, os.path.join(BIN, exe), *args], cwd=cwd or self.work, env=self.env,
                             stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def app_exe(self):
        return "Palmdex.exe" if APP == "palmdex" else "baseline.exe"

    def start_app(self):
        path = palmdex_log()
        proc = self.spawn(self.app_exe())
        self.log_start = (proc, os.path.getsize(path) if path else 0)
        return proc

    def started(self, seconds=20):
        """Waits until the program started last is done with its start: its own log says the hotkey
        hook is up (the last step of a start), or it has ended. Returns what it logged since its
        start. Only Palmdex keeps that log; for the baseline program, None at once."""
        if APP != "palmdex" or self.log_start is None:
            return None
        proc, offset = self.log_start

        def since():
            path = palmdex_log()
            if not path:
                return ""
            with open(path, "rb") as f:
                f.seek(offset)
                return f.read().decode("utf-8", "replace")

        self.wait_for(lambda: proc.poll() is not None or "hook: started" in since(), seconds,
                      "the program's start (its log line 'hook: started')")
        return since()

    def ctl(self, *args, timeout=30):
        try:
            r = subprocess.run([WINE, os.path.join(BIN, "pdxctl.exe"), *args], env=self.env, capture_output=True,
                               text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Hung(f"pdxctl {' '.join(args)} did not finish within {timeout} s")
        return r.returncode, r.stdout.strip()

    def atom(self):
        return self.ctl("atom")[1].split()[0]

    def send(self, what):
        """To the main window: by its handle once known (a class lookup can fail under Wine, see
        ensure_touchpad), else by class and title."""
        args = ["send", what] + ([self.hwnd] if self.hwnd else [])
        rc, _ = self.ctl(*args)
        check(rc == 0, f"could not send {what} to the main window")

    def window_up(self, seconds=20):
        check(self.ctl("wait-window", str(seconds), timeout=seconds + 15)[0] == 0,
              f"no Palmdex window within {seconds} s")

    def start_probe(self):
        """Records the desktop's mouse input, over a plain window that takes the clicks."""
        self.probe_proc = self.spawn("probe.exe", "record", self.probe_log, "--stop", self.stop_file,
                                     "--timeout", "90", "--canvas")
        try:
            self.wait_for(lambda: rig.ProbeLog.read(self.probe_log).ready(), 20, "the probe to be ready")
        except Failed as e:
            raise Hung(str(e))

    def stop_probe(self):
        if self.probe_proc is None:
            return
        open(self.stop_file, "w").close()
        try:
            self.probe_proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.probe_proc.kill()
        self.probe_proc = None

    def wait_exit(self, proc, seconds, what):
        try:
            return proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failed(f"{what} still running after {seconds} s")

    def wait_for(self, predicate, seconds, what):
        deadline = time.monotonic() + seconds
        while not predicate():
            if time.monotonic() > deadline:
                raise Failed(f"timed out after {seconds} s waiting for {what}")
            time.sleep(0.05)

    # -- logs -----------------------------------------------------------------------------
    def driver(self):
        return rig.DriverLog.read(self.driver_log)

    def probe(self):
        return rig.ProbeLog.read(self.probe_log)

    def desktop(self):
        """What reached the desktop, all of it injected: the virtual display has no mouse."""
        probe = self.probe()
        stray = probe.untouched()
        check(not stray, "input that was not injected:\n" + "\n".join(l.text for l in stray))
        return probe.events()

    def wait_calls(self, ids, seconds=10, pid=None):
        self.wait_for(lambda: self.driver().call_ids(pid)[-len(ids):] == ids, seconds,
                      f"the driver calls {' '.join(ids)}")

    def wait_replay_end(self, seconds=30):
        self.wait_for(lambda: any(l.kind == "replay" and l.words[0] in ("end", "stopped")
                                  for l in self.driver().lines), seconds, "the end of the replay")

    def wait_mark(self, name, seconds=30):
        self.wait_for(lambda: name in self.driver().marks(), seconds, f"mark {name}")

    def finish(self):
        self.stop_probe()
        for p in self.procs:
            if p.poll() is None:
                p.kill()

    def dump(self):
        for title, path in (("driver log", self.driver_log), ("probe record", self.probe_log)):
            print(f"---- {title}: {path}")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    sys.stdout.write(f.read())
            else:
                print("(none)")


# ---- shared judgements --------------------------------------------------------------------------

def palmdex_log():
    """Palmdex's own log in the session's prefix (%LOCALAPPDATA%\\Palmdex\\Palmdex.log), or None
    before its first start."""
    found = glob.glob(os.path.join(os.environ.get("WINEPREFIX", ""),
                                   "drive_c/users/*/AppData/Local/Palmdex/Palmdex.log"))
    return found[0] if found else None


def atoms_shared(run):
    return run.ctl("atom-clash")[1] == "shared"


WINE_ATOM_NOTE = ("under this Wine the window class name 'Palmdex' is itself an atom of the global atom "
                  "table, so GlobalFindAtomA finds a mode atom at every start")


def ensure_touchpad(run):
    """Waits for the start to be over and binds the panel if it did not. Where the start chose
    touch-panel mode, because this Wine keeps class names in the global atom table, the menu's
    touchpad command binds the panel, as a user would; scenarios that depend on the start itself
    check `run.needed_command`. Palmdex's own log says which mode the start chose; the baseline
    program keeps none, so for it a start that has not bound within 2 s is taken as touch-panel
    mode."""
    run.window_up()
    logged = run.started()
    if logged is not None:
        bound = "mode: touchpad, at start" in logged
        check(bound or "mode: touch panel, at start" in logged, f"the start logged no mode:\n{logged}")
        if bound:
            run.wait_calls(["44"])
    else:
        try:
            run.wait_calls(["44"], seconds=2)
            bound = True
        except Failed:
            bound = False
    if not bound:
        check(run.driver().call_ids() == [], f"start neither bound nor stayed unbound: {run.driver().call_ids()}")
        run.needed_command = True
        run.notes.append("started in touch-panel mode: " + WINE_ATOM_NOTE if atoms_shared(run)
                         else "started in touch-panel mode")
        run.send("touchpad")
        run.wait_calls(["44"])
    run.hwnd = run.driver().calls()[-1][1].field("window")


def write_ini(run, text):
    """The settings file in the run's work folder before the start: the section, then TEXT."""
    with open(os.path.join(run.work, "Palmdex.ini"), "w", newline="") as f:
        f.write("[Palmdex]\r\n" + text)


def expect_no_faults(run):
    faults = run.driver().faults()
    check(not faults, "the driver logged faults:\n" + "\n".join(l.text for l in faults))


def expect_motion(run, settings=None, buttons_allowed=False):
    """The desktop received exactly the moves and wheel turns the posts predict."""
    posts = run.driver().posts()
    check(posts, "the driver posted nothing")
    predicted = rig.predict_motion(posts, *SCREEN, settings)
    seen = rig.observed(run.desktop())
    if not buttons_allowed:
        seen_motion = seen
    else:
        seen_motion = [e for e in seen if e[0] in ("move", "wheel", "hwheel")]
    problems = rig.compare(predicted, seen_motion, "event")
    check(not problems, "desktop input differs from the prediction:\n" + "\n".join(problems))
    return predicted


def latency_note(run, label=None):
    """Post-to-desktop time for every motion event, matched in order."""
    posts = [p for p in run.driver().posts() if p.int_field("state") == 1]
    events = [e for e in run.probe().events() if e.kind in ("move", "wheel", "hwheel")]
    # The first sample of each contact sends nothing, so match each event with the latest post
    # before it.
    delays = []
    i = 0
    for e in events:
        while i + 1 < len(posts) and posts[i + 1].us <= e.us:
            i += 1
        if posts and posts[i].us <= e.us:
            delays.append((e.us - posts[i].us) / 1000.0)
    if delays:
        delays.sort()
        run.notes.append(f"latency post->desktop ({label or APP}): median {statistics.median(delays):.2f} ms, "
                         f"90% {delays[int(len(delays) * 0.9)]:.2f} ms, max {delays[-1]:.2f} ms "
                         f"over {len(delays)} events")


def expect_release_after_bind(run, pid=None, word=INITIAL_MODE_WORD):
    ids = run.driver().call_ids(pid)
    check(ids[:7] == BIND, f"bind sequence {ids[:7]}, expected {BIND}")
    check(ids[7:] == RELEASE, f"after the bind: {ids[7:]}, expected the release {RELEASE}")
    calls = run.driver().calls(pid)
    check(calls[7][1].int_field("word") == word, f"release wrote {calls[7][1].field('word')}, saved word {word:#010x}")
    check(calls[10][1].int_field("on") == 1, "release did not switch the driver back on")


def expect_panel_released(run):
    unloads = run.driver().unloads()
    check(unloads, "the driver DLL was never unloaded (process still running?)")
    u = unloads[-1]
    check(u.int_field("open") == 0 and u.int_field("registered") == 0 and u.int_field("acquired") == 0,
          f"panel left held at exit: {u.text}")


def play(run, script):
    """Replays script to the program with the probe watching; returns the program once the
    replay is over and its last answers have reached the probe."""
    run.script(script)
    run.start_probe()
    app = run.start_app()
    ensure_touchpad(run)
    run.wait_replay_end()
    time.sleep(0.3)
    return app


def exit_cleanly(run, app):
    expect_no_faults(run)
    run.send("exit")
    check(run.wait_exit(app, 15, "the program") == 0, "exit code not 0")


# ---- windows ------------------------------------------------------------------------------------

def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def windows(run):
    """Visible windows as (class, (left, top, right, bottom), is_child)."""
    out = []
    for line in run.ctl("windows")[1].splitlines():
        parts = line.split('"')
        rect = tuple(int(v) for v in line.rsplit("rect=", 1)[1].split(","))
        out.append((parts[1], rect, line.startswith("  child")))
    return out


def find_window(run, cls):
    found = [r for c, r, _ in windows(run) if c == cls]
    return found[0] if found else None


def screenshot(run, name, rect):
    """Screen part rect (left, top, right, bottom) as NAME.png in the scenario folder; returns
    (path, width, height, rows)."""
    bmp = os.path.join(run.dir, name + ".bmp")
    rc, _ = run.ctl("screenshot", bmp)
    check(rc == 0, "screenshot failed")
    png = os.path.join(run.dir, name + ".png")
    left, top, right, bottom = rect
    w, h, rows = rig.read_bmp(bmp)
    left, top, right, bottom = max(0, left), max(0, top), min(w, right), min(h, bottom)
    rows = [r[left * 3:right * 3] for r in rows[top:bottom]]
    rig.write_png(png, right - left, bottom - top, rows)
    os.remove(bmp)
    check(rig.read_png_size(png) == (right - left, bottom - top), f"{png} has the wrong size")
    return png, right - left, bottom - top, rows


TRAY_WINDOW = "__winex11_standalone_tray"
TRAY_ICON = "__winex11_tray_icon"
MENU = "#32768"
DIALOG = "#32770"
