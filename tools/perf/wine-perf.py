#!/usr/bin/env python3
"""Measurements of Palmdex's win64 build under Wine, run inside the Wine session that
tools/perf/wine-idle.sh and tools/perf/wine-latency.sh prepare (the environment of
e2e/harness.py: WINEPREFIX, WINELOADER, DISPLAY, E2E_BIN, E2E_OUT).

  wine-perf.py idle [SECONDS]
      One swipe, then the CPU time of Palmdex's process and of the session's wineserver over
      SECONDS (default 30) of rest; then WM_CLOSE and exit code 0.
  wine-perf.py latency [SAMPLES [RATE [ROUNDS]]] [--watched-logs]
      SAMPLES (default 10000) move samples at RATE per second (default 200) through Palmdex and
      through e2e's baseline program, taking turns in ROUNDS rounds (default 4: Palmdex,
      baseline, baseline, Palmdex, Palmdex, ...) in the same session: for every sample, the
      time from the stand-in driver's post to the probe's record of the move it caused.
      --watched-logs runs the programs in the folder the logs are written to, as the e2e
      scenarios did before they got a work folder of their own.
  wine-perf.py settings [ROUNDS]
      Move samples every 10 ms (one sample period) through Palmdex while Palmdex.ini changes
      under it, ROUNDS times (default 3) each: a save of 4 KiB, one of 64 KiB, and the file
      grown to 200 GiB (sparse), which is refused. For each kind, the longest delay from a
      sample's post to its move on the desktop in the 2.5 s after the change (the load, the
      write-back a second later, the record's hand-over to the main thread and its use), against
      the longest delay away from every change: the main thread's longest time on one change
      is at most the former. Target: under one sample period above the quiet figure.

Exit status: 0 when the measurement was made and its target met, 1 when the target was missed,
2 when the measurement itself failed (a sample lost, a program that did not start or end).
"""

import math
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
import harness  # noqa: E402
import rig  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
IDLE_TARGET_MS = 20.0
LATENCY_TARGET_RATIO = 1.2


class Broken(Exception):
    """The measurement could not be made (as opposed to a target missed)."""


def need(condition, message):
    if not condition:
        raise Broken(message)


# ---- processes of this Wine session -------------------------------------------------------------

def session_pids(pattern):
    """Linux processes whose command line matches pattern (pgrep -f) and that belong to this
    run's prefix: other people may run Wine on the same machine at the same time."""
    r = subprocess.run(["pgrep", "-f", pattern], capture_output=True, text=True)
    mine = f"WINEPREFIX={os.environ['WINEPREFIX']}".encode()
    pids = []
    for pid in r.stdout.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mine in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            continue  # gone, or not ours to read
    return pids


def one_pid(pattern):
    pids = session_pids(pattern)
    need(len(pids) == 1, f"expected one process matching {pattern!r} in this prefix, found {pids}")
    return pids[0]


class Cpu:
    """A reading of one process. ticks: utime + stime of /proc/PID/stat, which include threads
    that have already ended, in clock ticks. run_ns and switches: from the live threads'
    schedstat and status, for a finer figure and for the number of times the process ran."""

    def __init__(self, pid):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        self.ticks = int(fields[11]) + int(fields[12])  # utime, stime: fields 14 and 15
        self.run_ns = 0
        self.switches = 0
        self.threads = 0
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    self.run_ns += int(f.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        # voluntary_ctxt_switches and nonvoluntary_ctxt_switches
                        if line.split(":")[0].endswith("ctxt_switches"):
                            self.switches += int(line.split()[1])
                self.threads += 1
            except (OSError, IndexError, ValueError):
                continue  # the thread ended between the listing and the read

    def ms_since(self, earlier):
        return (self.ticks - earlier.ticks) * 1000.0 / TICKS_PER_SECOND


def session_cpu():
    """Every process of this prefix: {pid: (program name, Cpu)}."""
    out = {}
    for pid in session_pids("."):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode(errors="replace")
            out[pid] = (first.replace("\\", "/").rsplit("/", 1)[-1], Cpu(pid))
        except OSError:
            continue  # ended meanwhile
    return out


class Machine:
    """How busy the whole machine was over a span: load averages and the share of all cores'
    time that was not idle (/proc/stat)."""

    def __init__(self):
        with open("/proc/loadavg") as f:
            self.loadavg = " ".join(f.read().split()[:3])
        with open("/proc/stat") as f:
            values = [int(v) for v in f.readline().split()[1:]]
        self.idle = values[3] + values[4]  # idle, iowait
        self.total = sum(values[:8])        # guest time is already inside user

    def busy_since(self, earlier):
        total = self.total - earlier.total
        return 100.0 * (total - (self.idle - earlier.idle)) / total if total else 0.0


def machine_line():
    with open("/proc/cpuinfo") as f:
        model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    return f"machine: {os.cpu_count()} cores, {model}, {os.uname().sysname} {os.uname().release}"


class LogTail:
    """Follows the stand-in driver's log without reading it all again at every look, so waiting
    through a long replay costs the machine next to nothing."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = ""

    def new_lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8", errors="replace") as f:
            f.seek(self.offset)
            data = f.read()
            self.offset = f.tell()
        data = self.partial + data
        lines = data.split("\n")
        self.partial = lines.pop()
        return lines

    def wait_for(self, words, seconds, what, poll=0.25):
        """Waits for a line whose event is words[0] followed by words[1:]; returns its time."""
        deadline = time.monotonic() + seconds
        while True:
            for line in self.new_lines():
                parts = line.split()
                if parts[2:2 + len(words)] == list(words):
                    return int(parts[0])
            need(time.monotonic() < deadline, f"timed out after {seconds:.0f} s waiting for {what}")
            time.sleep(poll)


# ---- idle ----------------------------------------------------------------------------------------

# --gestures: both opt-in gestures on, and the contact before the window ends with each of
# them: a drag lifted into its lock, which runs out, then a flick up the right strip that glides.
GESTURE_SETTINGS = "ScrollGlide=300\r\nDragLockTime=500\r\n"
GESTURE_SCRIPT = ("down 300 300\nwait 60\nup\nwait 40\ndown 300 300\nwait 400\nmove 350 300 100\nup\n"
                  "wait 800\ndown 1004 500\n" + "".join(f"move 1004 {500 - 3 * i}\n" for i in range(1, 16))
                  + "up\nwait 2500\n")


def idle(seconds, gestures=False):
    run = harness.Run("idle")
    script = "desktop 1024 768\nwait 300\nswipe 400 300 520 360 240\n"
    if gestures:
        harness.write_ini(run, GESTURE_SETTINGS)
        script += GESTURE_SCRIPT
    run.script(script)
    run.start_probe()
    app = run.spawn("Palmdex.exe")  # in the run's work folder: nothing else is written there
    try:
        harness.ensure_touchpad(run)
        run.wait_replay_end()
        replay_end = time.monotonic()
        time.sleep(0.3)
        if gestures:
            # The moves and turns the posts predict; beyond them, the glide's turns.
            moves = rig.predict_motion(run.driver().posts(), *harness.SCREEN)
            seen = rig.observed(run.desktop())
            buttons = [e[0] for e in seen if e[0] in rig.ProbeLog.BUTTONS]
            need(buttons == ["ldown", "lup"], f"buttons {buttons}, expected one drag")
            motion = [e for e in seen if e[0] not in rig.ProbeLog.BUTTONS]
            problems = rig.compare(moves, motion[:len(moves)], "event")
            need(not problems, "desktop input differs from the prediction:\n" + "\n".join(problems))
            glide = motion[len(moves):]
            need(len(glide) >= 5 and all(e[0] == "wheel" and e[1] > 0 for e in glide),
                 f"after the flick: {glide}, expected a glide of upward wheel turns")
        else:
            moves = harness.expect_motion(run)
        run.stop_probe()  # its 20 ms timer would keep the wineserver busy during the window
        pid = one_pid(r"Palmdex\.exe")
        need(pid == app.pid, f"the Palmdex.exe process is {pid}, the one started is {app.pid}")
        server = one_pid("wineserver")
        # The lift's re-fed release stops the repeat timer 100 ms after the lift; the replay
        # thread ends with the script. Let both be well behind us before the window opens.
        time.sleep(1.0)

        others0 = session_cpu()
        m0, a0, w0 = Machine(), Cpu(pid), Cpu(server)
        after_replay = time.monotonic() - replay_end
        time.sleep(seconds)
        m1, a1, w1 = Machine(), Cpu(pid), Cpu(server)
        others1 = session_cpu()
        need(app.poll() is None, "Palmdex ended during the idle window")

        run.send("close")
        rc = run.wait_exit(app, 15, "Palmdex after WM_CLOSE")
        harness.expect_panel_released(run)
        harness.expect_no_faults(run)
    finally:
        run.finish()

    used = a1.ms_since(a0)
    print(machine_line())
    print(f"load: {m0.loadavg} at the start of the window, {m1.loadavg} at its end; "
          f"all cores {m1.busy_since(m0):.0f}% busy during it")
    # The script's settle pause puts the replay's end 500 ms after the lift.
    if gestures:
        print(f"contacts: a swipe, a drag lifted into its lock (DragLockTime 500) and a flick that "
              f"glided (ScrollGlide 300): {len(moves)} moves and turns as predicted, then "
              f"{len(glide)} turns of the glide; the window opened {after_replay + 2.5:.1f} s "
              f"after the flick's lift")
    else:
        print(f"contact: one swipe, {len(moves)} moves reached the desktop; the window opened "
              f"{after_replay + 0.5:.1f} s after the lift")
    print(f"Palmdex (pid {pid}, {a1.threads} threads), {seconds:.0f} idle seconds:")
    print(f"  utime+stime {used:.0f} ms ({a0.ticks} -> {a1.ticks} ticks of {1000 // TICKS_PER_SECOND} ms; "
          f"the {a0.ticks * 1000 // TICKS_PER_SECOND} ms before are its start, the bind and the swipe)")
    print(f"  on-CPU time of its threads (schedstat) {(a1.run_ns - a0.run_ns) / 1e6:.3f} ms, "
          f"{a1.switches - a0.switches} context switches")
    print(f"wineserver (pid {server}), same window, serving the whole session:")
    print(f"  utime+stime {w1.ms_since(w0):.0f} ms, on-CPU {(w1.run_ns - w0.run_ns) / 1e6:.3f} ms, "
          f"{w1.switches - w0.switches} context switches")
    print("the session's other processes, same window (on-CPU ms, context switches):")
    for other, (name, c0) in sorted(others0.items()):
        if other in others1 and other not in (pid, server):
            c1 = others1[other][1]
            print(f"  {name} (pid {other}): {(c1.run_ns - c0.run_ns) / 1e6:.3f} ms, {c1.switches - c0.switches}")
    print(f"exit after WM_CLOSE: code {rc}; panel released")
    need(rc == 0, f"exit code {rc}, expected 0")
    met = used < IDLE_TARGET_MS
    print(f"target: under {IDLE_TARGET_MS:.0f} ms of Palmdex CPU time in {seconds:.0f} s: "
          f"{'met' if met else 'MISSED'}")
    return 0 if met else 1


# ---- latency -------------------------------------------------------------------------------------

CONTACT_SAMPLES = 500    # moves per contact; the finger lifts between contacts
LEG_SAMPLES = 25         # moves per leg out or back: 20 round trips a contact
STEP_PX = (5, 2.5)       # finger travel per sample


def latency_script(samples, rate):
    """Contacts of CONTACT_SAMPLES moves each, the finger going out and back along a diagonal
    from the middle of the screen and ending each contact where it began. Every step changes the
    position, so every move sample makes one relative move; the pointer wanders 150 by 75 px
    from the middle at most and never meets an edge."""
    need(samples % CONTACT_SAMPLES == 0, f"{samples} samples are not whole contacts of {CONTACT_SAMPLES}")
    leg_ms = round(LEG_SAMPLES * 1000 / rate)
    # The script turns a slide of leg_ms into round(leg_ms * rate / 1000) samples.
    need((leg_ms * rate + 500) // 1000 == LEG_SAMPLES, f"at {rate}/s no whole number of milliseconds "
         f"holds {LEG_SAMPLES} samples")
    far = (512 + int(LEG_SAMPLES * STEP_PX[0]), 384 + int(LEG_SAMPLES * STEP_PX[1]))
    lines = ["desktop 1024 768", f"rate {rate}", "wait 300"]
    for _ in range(samples // CONTACT_SAMPLES):
        lines.append("down 512 384")
        for _ in range(CONTACT_SAMPLES // (2 * LEG_SAMPLES)):
            lines += [f"move {far[0]} {far[1]} {leg_ms}", f"move 512 384 {leg_ms}"]
        lines += ["up", "wait 300"]
    return "\n".join(lines) + "\n"


def percentile(sorted_values, p):
    """Nearest rank."""
    return sorted_values[max(0, math.ceil(p / 100.0 * len(sorted_values)) - 1)]


def move_posts(posts, width, height):
    """The posts that must each make one relative move: a touching sample at a new position
    after the first of its contact."""
    out = []
    last = None
    for p in posts:
        if p.int_field("state") == 0:
            last = None
            continue
        at = rig.scale(p.int_field("lparam"), width, height)
        if last is not None and at != last:
            out.append(p)
        last = at
    return out


def latency_run(exe, tag, samples, rate, watched_logs):
    """One program through one replay of the script; returns its delays, sorted, and figures."""
    run = harness.Run(f"latency-{tag}")
    run.script(latency_script(samples, rate))
    # Palmdex watches its working folder for saves of Palmdex.ini. The logs, written line by
    # line for every sample, stay out of it unless asked for, as nothing writes next to a real
    # user's settings file 200 times a second.
    cwd = run.dir if watched_logs else run.work
    replay_s = samples / rate + (samples // CONTACT_SAMPLES) * 0.3 + 0.3
    run.probe_proc = run.spawn("probe.exe", "record", run.probe_log, "--stop", run.stop_file,
                               "--timeout", str(int(replay_s + 120)), "--canvas")
    run.wait_for(lambda: rig.ProbeLog.read(run.probe_log).ready(), 20, "the probe to be ready")
    app = run.spawn(exe, cwd=cwd)
    try:
        harness.ensure_touchpad(run)
        pid = one_pid(exe.replace(".", r"\."))
        need(pid == app.pid, f"the {exe} process is {pid}, the one started is {app.pid}")
        server = one_pid("wineserver")
        tail = LogTail(run.driver_log)
        tail.wait_for(["replay", "start"], 10, "the replay to start", poll=0.05)
        m0, a0, w0 = Machine(), Cpu(pid), Cpu(server)
        tail.wait_for(["replay", "end"], replay_s + 60, "the end of the replay")
        m1, a1, w1 = Machine(), Cpu(pid), Cpu(server)
        time.sleep(0.5)  # the last moves reach the probe
        run.stop_probe()
        run.send("close")
        rc = run.wait_exit(app, 15, f"{exe} after WM_CLOSE")
        need(rc == 0, f"{exe} exit code {rc}")
        harness.expect_no_faults(run)
    finally:
        run.finish()

    log = run.driver()
    posts = log.posts()
    need(not [p for p in posts if "failed" in p.words], "a post failed")
    expected = move_posts(posts, *harness.SCREEN)
    need(len(expected) == samples, f"the script made {len(expected)} move samples, expected {samples}")
    predicted = rig.predict_motion(posts, *harness.SCREEN)
    need(len(predicted) == samples and all(m[0] == "move" for m in predicted),
         "the prediction does not give one move per move sample")
    events = run.desktop()
    edge = [e for e in events if e.field("clamped") != "0"]
    need(not edge, f"{exe}: the pointer met a screen edge, first at {edge[0].text if edge else ''}")
    problems = rig.compare(predicted, rig.observed(events), "event")
    need(not problems, f"{exe}: {len(events)} events for {samples} move samples, the first differences:\n"
         + "\n".join(problems[:10]))
    delays = sorted((e.us - p.us) / 1000.0 for p, e in zip(expected, events))
    need(delays[0] > 0, f"{exe}: an event recorded before the post it is matched with")
    late = sorted(p.int_field("late_us") / 1000.0 for p in expected)
    return {
        "delays": delays,
        "late": late,
        "cpu_ms": a1.ms_since(a0),
        "server_ms": w1.ms_since(w0),
        "busy": m1.busy_since(m0),
        "load": (m0.loadavg, m1.loadavg),
        "dir": run.dir,
    }


def summary(delays):
    return (f"median {statistics.median(delays):.3f} ms, p90 {percentile(delays, 90):.3f}, "
            f"p99 {percentile(delays, 99):.3f}, max {delays[-1]:.3f}, mean {statistics.fmean(delays):.3f}")


def latency(samples, rate, rounds, watched_logs):
    """Palmdex and the baseline take turns, A B B A ..., so that a change in the machine's
    load during the run weighs on both alike; each gets samples / rounds per turn."""
    need(rounds >= 1 and samples % (rounds * CONTACT_SAMPLES) == 0,
         f"{samples} samples do not split into {rounds} rounds of whole {CONTACT_SAMPLES}-sample contacts")
    per_round = samples // rounds
    print(machine_line())
    print(f"script: {per_round} move samples per turn at {rate}/s, contacts of {CONTACT_SAMPLES}; "
          f"the programs' working folder {'holds' if watched_logs else 'is apart from'} the logs")
    order = []
    for r in range(rounds):
        pair = [("Palmdex.exe", "palmdex"), ("baseline.exe", "baseline")]
        order += [(exe, f"{tag}-{r + 1}") for exe, tag in (pair if r % 2 == 0 else pair[::-1])]
    pooled = {"Palmdex.exe": [], "baseline.exe": []}
    medians = {"Palmdex.exe": [], "baseline.exe": []}
    for exe, tag in order:
        r = latency_run(exe, tag, per_round, rate, watched_logs)
        pooled[exe] += r["delays"]
        medians[exe].append(statistics.median(r["delays"]))
        print(f"{tag}: {len(r['delays'])} moves, each matched in order with its sample; {summary(r['delays'])}")
        print(f"  posts late against the script: median {statistics.median(r['late']):.3f} ms, "
              f"p99 {percentile(r['late'], 99):.3f}; CPU during the replay: program {r['cpu_ms']:.0f} ms "
              f"({1000 * r['cpu_ms'] / per_round:.0f} us a sample, the stand-in driver's thread included), "
              f"wineserver {r['server_ms']:.0f} ms")
        print(f"  load {r['load'][0]} -> {r['load'][1]}, all cores {r['busy']:.0f}% busy; logs in {r['dir']}")
    for exe in pooled:
        pooled[exe].sort()
        print(f"{exe}, all {len(pooled[exe])} samples: {summary(pooled[exe])}")
    ratios = [p / b for p, b in zip(medians["Palmdex.exe"], medians["baseline.exe"])]
    print("Palmdex / baseline, median of each round: " + ", ".join(f"{q:.2f}x" for q in ratios))
    palmdex, baseline = pooled["Palmdex.exe"], pooled["baseline.exe"]
    ratio = statistics.median(palmdex) / statistics.median(baseline)
    print(f"Palmdex / baseline: median {ratio:.2f}x, p99 {percentile(palmdex, 99) / percentile(baseline, 99):.2f}x")
    met = ratio <= LATENCY_TARGET_RATIO
    print(f"target: Palmdex's median within {LATENCY_TARGET_RATIO}x of the baseline's: {'met' if met else 'MISSED'}")
    return 0 if met else 1


# ---- settings changes ----------------------------------------------------------------------------

SETTINGS_RATE = 100          # samples a second: one each 10 ms, the panel's sample period
SETTINGS_WINDOW_US = 2_500_000
SETTINGS_KINDS = ("4 KiB", "64 KiB", "200 GiB")


def settings_text(size, click_time):
    """A complete settings file in the program's own form but for LeftClickTime, written with a
    unit, so each save is a load and, a second later, a write-back; notes fill it to `size`."""
    text = ("[Palmdex]\r\nLeftClickTime=%dms\r\nLeftClickArea=3\r\nRightClickTime=1000\r\n"
            "RightClickArea=8\r\nVerticalScrollArea=80\r\nHorizontalScrollArea=0\r\n"
            "PointerSpeed=1.200000\r\nPointerAcceleration=0.000000\r\nScrollSpeed=3.000000\r\n"
            "ScrollAcceleration=5.000000\r\nHookKeyCode=162\r\nHookKeyAction=2\r\nHookKeyTime=500\r\n"
            "ScrollGlide=0\r\nDragLockTime=0\r\n" % click_time)
    note = "; " + "n" * 94 + "\r\n"
    while len(text) + len(note) <= size:
        text += note
    return (text + ";" * (size - len(text))).encode()


def settings_script(changes):
    """One contact per change: a second of moves, the change's mark, three seconds more."""
    leg_ms = round(LEG_SAMPLES * 1000 / SETTINGS_RATE)
    far = (512 + int(LEG_SAMPLES * STEP_PX[0]), 384 + int(LEG_SAMPLES * STEP_PX[1]))
    legs = [f"move {far[0]} {far[1]} {leg_ms}", f"move 512 384 {leg_ms}"]
    lines = ["desktop 1024 768", f"rate {SETTINGS_RATE}", "wait 300"]
    for n in range(changes):
        lines += ["down 512 384", *legs, *legs, f"mark change{n}", *legs * 6, "up", "wait 300"]
    return "\n".join(lines) + "\n"


def settings(rounds):
    kinds = [k for _ in range(rounds) for k in SETTINGS_KINDS]
    run = harness.Run("settings")
    run.script(settings_script(len(kinds)))
    ini = os.path.join(run.work, "Palmdex.ini")
    run.start_probe()
    app = run.spawn("Palmdex.exe")
    try:
        harness.ensure_touchpad(run)
        for n, kind in enumerate(kinds):
            run.wait_mark(f"change{n}", 60)
            if kind == "200 GiB":
                with open(ini, "r+b") as f:
                    f.truncate(200 << 30)
                grown = os.stat(ini)
            else:
                with open(ini, "wb") as f:
                    f.write(settings_text(4096 if kind == "4 KiB" else 65536, 300 + n))
        run.wait_replay_end()
        time.sleep(1.5)
        after = os.stat(ini)
        need((after.st_size, after.st_mtime_ns) == (grown.st_size, grown.st_mtime_ns),
             "the program changed the grown file")
        run.stop_probe()
        run.send("close")
        rc = run.wait_exit(app, 15, "Palmdex after WM_CLOSE")
        need(rc == 0, f"exit code {rc}")
        harness.expect_no_faults(run)
    finally:
        run.finish()
        if os.path.exists(ini):
            os.remove(ini)

    log = run.driver()
    posts = log.posts()
    marks = log.marks()
    expected = move_posts(posts, *harness.SCREEN)
    events = run.desktop()
    problems = rig.compare(rig.predict_motion(posts, *harness.SCREEN), rig.observed(events), "event")
    need(not problems, "desktop input differs from the prediction:\n" + "\n".join(problems[:10]))
    pairs = list(zip(expected, events))
    starts = [(marks[f"change{n}"].us, kind) for n, kind in enumerate(kinds)]
    near = {kind: [] for kind in SETTINGS_KINDS}
    quiet = []
    for p, e in pairs:
        delay = (e.us - p.us) / 1000.0
        kind = next((k for at, k in starts if 0 <= p.us - at < SETTINGS_WINDOW_US), None)
        if kind is None:
            quiet.append(delay)
        else:
            near[kind].append(delay)
    quiet.sort()
    for delays in near.values():
        delays.sort()
    longest = {kind: near[kind][-1] for kind in SETTINGS_KINDS}
    print(machine_line())
    print(f"{len(pairs)} moves, each matched in order with its sample, {SETTINGS_RATE} samples a second; "
          f"{rounds} rounds of {', '.join(SETTINGS_KINDS)}")
    print(f"away from the changes ({len(quiet)} samples): {summary(quiet)}")
    met = True
    for kind in SETTINGS_KINDS:
        excess = longest[kind] - quiet[-1]
        met = met and excess < 1000.0 / SETTINGS_RATE
        print(f"{kind}: in the 2.5 s after each change ({len(near[kind])} samples): {summary(near[kind])}; "
              f"longest {excess:+.3f} ms against the longest away from them")
    print(f"target: each under one sample period ({1000 // SETTINGS_RATE} ms) above the quiet longest: "
          f"{'met' if met else 'MISSED'}")
    return 0 if met else 1


def main(argv):
    try:
        if len(argv) >= 2 and argv[1] == "idle":
            gestures = "--gestures" in argv
            numbers = [float(a) for a in argv[2:] if a != "--gestures"]
            need(len(numbers) <= 1, "idle takes SECONDS at most")
            return idle(numbers[0] if numbers else 30.0, gestures)
        if len(argv) >= 2 and argv[1] == "latency":
            watched_logs = "--watched-logs" in argv
            numbers = [int(a) for a in argv[2:] if a != "--watched-logs"]
            need(len(numbers) <= 3, "latency takes SAMPLES, RATE and ROUNDS at most")
            samples, rate, rounds = numbers + [10000, 200, 4][len(numbers):]
            return latency(samples, rate, rounds, watched_logs)
        if len(argv) >= 2 and argv[1] == "settings":
            need(len(argv) <= 3, "settings takes ROUNDS at most")
            return settings(int(argv[2]) if len(argv) == 3 else 3)
    except (Broken, harness.Failed, subprocess.TimeoutExpired) as e:
        print(f"wine-perf: measurement failed: {e}", file=sys.stderr)
        return 2
    print("usage: wine-perf.py idle [SECONDS] [--gestures] | latency [SAMPLES [RATE [ROUNDS]]] "
          "[--watched-logs] | settings [ROUNDS]",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
