#!/usr/bin/env python3
"""Far vertices in the running program. A file with one vertex at 1e36 and
one at 1e38 is refused with the line of the first, the window keeps
drawing and the program goes on; a sphere with two stray vertices at
1e15 is imported (Normalize Scale on, as the import dialog offers it)
with a notice that counts them, and the program goes on drawing.

usage: far_vertices_test.py <tavrilo> <output folder>
"""

import os
import sys

from control_test import LogWatch
from desktop_session import StepFailed, wait_for
from export_test import close_without_saving
from import_orbit_save_test import STEP_BOUND, close_program, start_with_mesh, write_sphere_obj
from scenario import run_scenario


def write_far_obj(path):
    with open(path, "w") as obj:
        obj.write("v 0 0 0\nv 1 0 0\nv 1e36 1 0\nv 0 1e38 0\nv 0 1 0\nf 1 2 3\nf 1 4 5\nf 1 2 5\n")


def write_strays_obj(path):
    """The sphere and one triangle from its first vertex to two strays."""
    write_sphere_obj(path)
    with open(path) as source:
        count = sum(1 for line in source if line.startswith("v "))
    with open(path, "a") as obj:
        obj.write(f"v 1e15 0 0\nv 0 1e15 0\nf 1 {count + 1} {count + 2}\n")


def still_running(session, what):
    if session.program.process.poll() is not None:
        raise StepFailed(f"the program ended {what}: {session.program.log_tail()}")


def run_session(session, far, strays):
    def refused_with_its_line():
        session.start(far)
        session.wait_for_frame("started")
        log = LogWatch(session.program)
        wait_for("the refusal naming line 3",
                 lambda: log.has("Adding notification: Could not import 'far.obj': line 3: a coordinate lies beyond"),
                 STEP_BOUND, interval=0.2)
        session.wait_for_still("refused", session.program.area())
        still_running(session, "after refusing the file")

    def strays_are_counted():
        start_with_mesh(session, strays)
        log = LogWatch(session.program)
        wait_for("the notice about two far vertices",
                 lambda: log.has("Adding notification: Vertices far out from the rest of the mesh: 2."),
                 STEP_BOUND, interval=0.2)
        shot = session.wait_for_still("strays", session.program.area())
        if shot.fraction_not_black(session.viewport()) < 0.01:
            raise StepFailed(f"nothing is drawn after the import: {shot.path}")
        still_running(session, "after importing the strays")

    session.step("a file with vertices at 1e36 and 1e38 is refused at line 3", refused_with_its_line)
    session.step("closing the window ends the program", lambda: close_program(session))
    session.step("two stray vertices at 1e15 are counted in a notice", strays_are_counted)
    session.step("closing the window without saving ends the program", lambda: close_without_saving(session))


def main():
    def run(session, work_dir):
        far, strays = os.path.join(work_dir, "far.obj"), os.path.join(work_dir, "strays.obj")
        write_far_obj(far)
        write_strays_obj(strays)
        run_session(session, far, strays)

    return run_scenario(__doc__, "far_vertices", run)


if __name__ == "__main__":
    sys.exit(main())
