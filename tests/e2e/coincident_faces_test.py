#!/usr/bin/env python3
"""Coincident faces and signals, on a private X display: the program starts
on an OBJ of 100,000 copies of one triangle, which the window draws as the
one triangle (it once spent minutes a frame rasterising every copy), and
SIGTERM then ends it at once; the same for 100,000 triangles a hair apart.
A third start, on 100,000 large triangles turned about one point (a pile
that is no copies, which a software rasteriser fills for minutes), shows
that SIGTERM ends the program within a second whatever a frame is doing,
with status 0 and without its history folder.

usage: coincident_faces_test.py <tavrilo> <output folder>
"""

import math
import os
import random
import signal
import sys
import time

from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from import_task_test import LogWatch
from scenario import run_scenario_with_private_tmp
from signal_in_dialog_test import history_folders

COPIES = 100000
CORNERS = ((-1.0, -0.8, 0.0), (1.0, -0.8, 0.0), (0.0, 1.0, 0.0))
TRIANGLE_GREY = (130, 130, 130)
# A signal must end the program within a second; the bound leaves room for
# the process's own exit under a loaded machine.
SIGNAL_BOUND = 2.0


def write_copies_obj(path, jitter=0.0, turned=False):
    """COPIES triangles over CORNERS: one set of vertices shared by all;
    with `jitter`, vertices of their own moved by up to that much; with
    `turned`, each turned by its own angle about the origin."""
    rng = random.Random(7)
    with open(path, "w") as out:
        if jitter == 0.0 and not turned:
            out.writelines(f"v {x} {y} {z}\n" for x, y, z in CORNERS)
            out.write("f 1 2 3\n" * COPIES)
            return
        for k in range(COPIES):
            angle = 2 * math.pi * k / COPIES if turned else 0.0
            c, s = math.cos(angle), math.sin(angle)
            for x, y, z in CORNERS:
                x, y = c * x - s * y, s * x + c * y
                out.write(f"v {x + rng.uniform(-jitter, jitter):.7f} {y + rng.uniform(-jitter, jitter):.7f} "
                          f"{z + rng.uniform(-jitter, jitter):.7f}\n")
            out.write(f"f {3 * k + 1} {3 * k + 2} {3 * k + 3}\n")


def end_on_sigterm(session, tmp):
    """Sends SIGTERM and waits for the end; returns how long it took."""
    program = session.program
    sent = time.monotonic()
    program.process.send_signal(signal.SIGTERM)
    status = program.wait_for_end(SIGNAL_BOUND)
    took = time.monotonic() - sent
    if status is None:
        session.shot("still-running")
        raise StepFailed(f"the program was still running {SIGNAL_BOUND} s after SIGTERM")
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")
    left = history_folders(tmp, program.process.pid)
    if left:
        raise StepFailed(f"the program left its history folder: {left}")
    print(f"[e2e]      ended {took:.2f} s after SIGTERM", flush=True)
    return took


def run_session(session, work_dir, tmp):
    copies = os.path.join(work_dir, "copies.obj")
    write_copies_obj(copies)
    near = os.path.join(work_dir, "near.obj")
    write_copies_obj(near, jitter=1e-4)
    fan = os.path.join(work_dir, "fan.obj")
    write_copies_obj(fan, turned=True)

    def drawn_as_one(mesh_path, label):
        def step():
            start_with_mesh(session, mesh_path)
            area = session.viewport()

            def drawn():
                # The lit triangle's grey, where the empty viewport has
                # next to none.
                shot = session.shot(label)
                return shot if 1 - shot.fraction_unlike_colour(TRIANGLE_GREY, area, tolerance=30) > 0.1 else None
            wait_for("the grey triangle in the viewport", drawn, STEP_BOUND, interval=0.5)
        return step

    def ends_on_sigterm():
        end_on_sigterm(session, tmp)
        # The main loop answered: its frames are short.
        if not LogWatch(session.program).has("SDL3Application quit"):
            raise StepFailed("the program did not end by its own quit")

    def fan_imported():
        start_with_mesh(session, fan)
        log = LogWatch(session.program)
        wait_for("the target of the turned triangles", lambda: log.has(f"{COPIES} triangles"), STEP_BOUND)
        wait_for("the program's history folder", lambda: history_folders(tmp, session.program.process.pid),
                 STEP_BOUND)

    def busy_frame_ends_on_sigterm():
        end_on_sigterm(session, tmp)
        if LogWatch(session.program).has("A signal was not answered"):
            print("[e2e]      the watchdog ended it: the frame was still drawing", flush=True)

    session.step("100,000 copies of one triangle are drawn as one", drawn_as_one(copies, "copies"))
    session.step("SIGTERM ends that program at once, by its own quit", ends_on_sigterm)
    session.step("100,000 triangles a hair apart are drawn as one", drawn_as_one(near, "near-copies"))
    session.step("SIGTERM ends that program at once, by its own quit", ends_on_sigterm)
    session.step("100,000 large triangles turned about one point are imported", fan_imported)
    session.step("SIGTERM ends the program within a second while it draws them", busy_frame_ends_on_sigterm)


def main():
    return run_scenario_with_private_tmp(__doc__, "coincident_faces", run_session)


if __name__ == "__main__":
    sys.exit(main())
