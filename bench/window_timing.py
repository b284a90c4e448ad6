#!/usr/bin/env python3
"""What the user waits for in the window, timed through the frame-status
line: the pause while a big import finishes, the first orbit move over a
dense target, and undo / redo of a small mirrored, subdivided cage over it.

    window_timing.py <tavrilo binary> <output folder> [import|orbit|undo ...]

The program runs on a private Xvfb display (tests/e2e/desktop_session.py)
with TAVRILO_FRAME_STATUS=1; a thread reads its log as it grows and stamps
each "[FrameStatus]" line with the time it appeared, so every figure is the
time from sending an input to the line of the turn that took it and drew
its frame. Nothing here sleeps to pace a measurement: each step waits for
the program's own lines. Pin the program with taskset on the command line
(`taskset -c 0,1 bench/window_timing.py build/tavrilo /tmp/timing`): the
program inherits the pinning.

Targets: CGAL's elephant refined twice (about 1.4 million triangles, as in
tests/e2e/curved_target_test.py) for the orbit and undo rows; the waved
grid of tests/e2e/import_task_test.py at 5 million triangles, as binary STL,
for the import row.
"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from curved_target_test import ROW_BOTTOM, ROW_TOP, ROW_X, build_a_row, confirm_import, open_zoomed, \
    write_elephant_obj  # noqa: E402
from desktop_session import FRAME_STATUS, StepFailed, wait_for  # noqa: E402
from editmesh_test import inspector_side, red_pixels  # noqa: E402
from import_orbit_save_test import IMPORT_ADDED, START_BOUND, STEP_BOUND, modal_buttons  # noqa: E402
from import_task_test import write_grid_stl  # noqa: E402
from scenario import run_scenario  # noqa: E402

GRID_SIDE = 1581  # 2 * 1581^2: about 5 million triangles
# The EditMesh inspector's "Subdivisions" switch at 1920 x 1080, and its
# "Levels" field (1 to 3) once the switch is on.
SUBDIVISIONS_TOGGLE = (1870, 322)
LEVELS_FIELD = (1808, 363)


class StampedLog:
    """The program's log lines as they appear, each with the monotonic time
    it was first read."""

    def __init__(self, path):
        self.path = path
        self.lines = []  # (time, text)
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)
        self._thread.start()

    def _follow(self):
        with open(self.path, errors="replace") as log:
            partial = ""
            while not self._stop.is_set():
                chunk = log.readline()
                if not chunk:
                    self._stop.wait(0.001)
                    continue
                partial += chunk
                if partial.endswith("\n"):
                    with self._lock:
                        self.lines.append((time.monotonic(), partial.rstrip("\n")))
                    partial = ""

    def close(self):
        self._stop.set()
        self._thread.join()

    def statuses(self, since=0.0):
        """(time, frames, inputs) of the status lines read after `since`."""
        with self._lock:
            lines = list(self.lines)
        out = []
        for at, text in lines:
            match = FRAME_STATUS.match(text)
            if match and at >= since:
                out.append((at, int(match.group(1)), int(match.group(2))))
        return out

    def last_status(self):
        found = self.statuses()
        return found[-1] if found else (0.0, 0, 0)

    def said_at(self, text, since):
        with self._lock:
            return next((at for at, line in self.lines if at >= since and text in line), None)


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else float("nan")


def taken_and_drawn(log, sent_at, inputs_before, frames_before, events):
    """The time of the first status line after `sent_at` that counts
    `events` more inputs and a frame more than before."""
    def seen():
        for at, frames, inputs in log.statuses(sent_at):
            if inputs >= inputs_before + events and frames > frames_before:
                return at
        return None
    return wait_for("the input taken and its frame drawn", seen, STEP_BOUND, interval=0.002)


def time_import(session, work_dir):
    """Seconds from the Import button's click to the first frame after the
    objects were added, and the longest time between two frames in it and
    until the picture rests (the target wholly drawn)."""
    path = os.path.join(work_dir, "grid.stl")
    write_grid_stl(path, GRID_SIDE)
    session.start(path)
    log = StampedLog(session.program.log_path)
    try:
        session.wait_for_frame("started")
        window = session.program.area()
        buttons = wait_for("the import modal's buttons", lambda: modal_buttons(session.shot("import-modal"), window),
                           STEP_BOUND, interval=0.5)
        session.desktop.xdotool("mousemove", *buttons[-1].center())
        wait_for("the pointer's move taken", lambda: log.last_status()[2] > 0, STEP_BOUND, interval=0.01)
        clicked = time.monotonic()
        session.desktop.xdotool("click", 1)
        added = wait_for("the imported objects added", lambda: log.said_at(IMPORT_ADDED, clicked), START_BOUND,
                         interval=0.01)
        shown = wait_for("a frame after the objects were added",
                         lambda: next((at for at, _, _ in log.statuses(added)), None), START_BOUND, interval=0.01)
        stamps = [clicked] + [at for at, _, _ in log.statuses(clicked) if at <= shown]
        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
        results = {"import to shown": shown - clicked, "added to its frame": shown - added,
                   "longest pause": max(gaps), "frames during import": len(stamps) - 1}
        # The target's first upload may go on over the frames after that one:
        # the pauses until the picture rests count too.
        session.wait_for_still("imported", session.program.area())
        rested = [at for at, _, _ in log.statuses(clicked) if at <= time.monotonic()]
        results["longest pause until the picture rests"] = max(b - a for a, b in zip(rested, rested[1:]))
        results["frames until the picture rests"] = len(rested) - 1
        # A frame's render over the grid, for the pause's share beyond it.
        _, rate = orbit_moves(session, log, moves=10)
        results["a frame during an orbit over the grid"] = 1.0 / rate
        return results
    finally:
        log.close()


def orbit_moves(session, log, moves=30):
    """A Space-held drag across the viewport: seconds from the first move to
    its frame, and frames a second over the rest of the drag."""
    desktop = session.desktop
    region = session.viewport()
    x, y = region.center()
    desktop.focus(session.program.window)
    desktop.xdotool("keydown", "space")
    desktop.xdotool("mousemove", x, y)
    desktop.xdotool("mousedown", 1)
    wait_for("the press taken", lambda: log.last_status()[2] >= 3, STEP_BOUND, interval=0.01)
    _, frames, inputs = log.last_status()
    sent = time.monotonic()
    desktop.xdotool("mousemove", x + 8, y)
    first = taken_and_drawn(log, sent, inputs, frames, 1)
    _, frames_after_first, inputs = log.last_status()
    for i in range(2, moves + 2):
        before = log.last_status()[2]
        desktop.xdotool("mousemove", x + 8 * i, y + i)
        wait_for("the move taken", lambda: log.last_status()[2] > before, STEP_BOUND, interval=0.002)
    ended = time.monotonic()
    _, frames_end, _ = log.last_status()
    desktop.xdotool("mouseup", 1)
    desktop.xdotool("keyup", "space")
    return first - sent, (frames_end - frames_after_first) / (ended - first)


def time_orbit(session, work_dir):
    """The first camera move after the import, then a later drag."""
    path = os.path.join(work_dir, "elephant.obj")
    write_elephant_obj(path)
    session.start(path)
    session.wait_for_frame("started")
    confirm_import(session)
    session.wait_for_still("imported", session.program.area())
    log = StampedLog(session.program.log_path)
    try:
        first, rate = orbit_moves(session, log)
        session.wait_for_still("after-first-orbit", session.program.area())
        second, rate2 = orbit_moves(session, log)
        return {"first orbit move to its frame": first, "frames a second, first drag": rate,
                "a later drag's first move": second, "frames a second, later drag": rate2}
    finally:
        log.close()


def mirrored_level_two(session):
    """From the EditMesh inspector: the subdivided preview at level 2, and
    mirroring in X; the inspector closed again, so that the toolbar is back
    in its place."""
    desktop = session.desktop
    desktop.move_taken(300, 300)
    desktop.key("1")
    window = session.program.area()
    session.wait_for_still("inspector", window)
    desktop.click_taken(*SUBDIVISIONS_TOGGLE)
    # The field counts a level up per 10 px dragged to the right.
    desktop.drag(LEVELS_FIELD, (LEVELS_FIELD[0] + 15, LEVELS_FIELD[1]), steps=5)
    desktop.move_taken(300, 300)
    session.wait_for_still("level-two", window)
    letter = wait_for("the inspector's red \"X\" button",
                      lambda: (lambda red: red if len(red) >= 4 else None)(
                          red_pixels(session.shot("inspector"), inspector_side(window))),
                      STEP_BOUND, interval=0.5)
    xs, ys = [p[0] for p in letter], [p[1] for p in letter]
    desktop.click_taken((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    desktop.move_taken(300, 300)
    session.wait_for_still("mirrored-level-two", window)
    desktop.key_taken("1")
    session.wait_for_still("inspector-closed", window)


def time_undo(session, work_dir, rounds=3):
    """Undo and redo of the last extrusion of a row of quads, mirrored and
    subdivided twice; medians of `rounds`."""
    path = os.path.join(work_dir, "elephant.obj")
    write_elephant_obj(path)
    open_zoomed(session, path)
    desktop = session.desktop
    mirrored_level_two(session)
    build_a_row(session)
    log = StampedLog(session.program.log_path)
    try:
        timings = {"undo": [], "redo": []}
        for _ in range(rounds):
            for name, modifiers in (("undo", ["ctrl"]), ("redo", ["ctrl", "shift"])):
                desktop.move_taken(200, 200)
                session.wait_for_still(name, session.viewport())
                # The modifiers first, each taken with its frame, so that the
                # time is the Z key's alone.
                for key in modifiers:
                    desktop.send_and_wait(lambda key=key: desktop.xdotool("keydown", key), 1, key)
                _, frames, inputs = log.last_status()
                sent = time.monotonic()
                desktop.xdotool("keydown", "z")
                timings[name].append(taken_and_drawn(log, sent, inputs, frames, 1) - sent)
                desktop.xdotool("keyup", "z")
                for key in reversed(modifiers):
                    desktop.xdotool("keyup", key)
        session.shot("after-undo-redo")
        results = {f"{name} to its frame": median(values) for name, values in timings.items()}
        # What a frame's render costs in the same view, for the undo's share
        # beyond it: the frame time of an orbit drag.
        _, rate = orbit_moves(session, log)
        results["a frame during an orbit over the cage"] = 1.0 / rate
        return results
    finally:
        log.close()


ROWS = {"import": time_import, "orbit": time_orbit, "undo": time_undo}


def main():
    rows = sys.argv[3:] or list(ROWS)
    sys.argv = sys.argv[:3]
    results = {}

    def run(session, work_dir):
        for name in rows:
            results.update(ROWS[name](session, work_dir))
            session.program.stop()
            session.program = None

    status = run_scenario(__doc__, "window-timing", run)
    for what, value in results.items():
        unit = "" if "frames" in what else " s"
        print(f"[timing] {what}: {value:.3f}{unit}", flush=True)
    with open("/proc/loadavg") as load:
        print(f"[timing] load average {' '.join(load.read().split()[:3])}", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
