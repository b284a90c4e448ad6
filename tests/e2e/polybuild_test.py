#!/usr/bin/env python3
"""End-to-end test of the Poly Build tool: import a flat square as the
target, choose Poly Build with its key, switch it to "Build Points" in the
control panel, place four points and click inside them for each of four
quads, see the quads drawn over the target, and undo the last one.

    polybuild_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport: each built quad shows the edit mesh's face
colour (bluer than the grey target) at its centre. The saved document is
not read.
"""

import os
import sys
import time

from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, confirm_import_modal
from scenario import run_scenario

# Where the default 1920 x 1080 window shows the square and the control
# panel's "Build Points" option.
BUILD_POINTS_OPTION = (1329, 1034)
QUAD_CENTRES = [(830, 420), (1000, 420), (830, 620), (1000, 620)]
QUAD_HALF = 50


def write_square_obj(path, n=10):
    """A flat square of n x n quads, side 2, in the plane z = 0."""
    with open(path, "w") as obj:
        for j in range(n + 1):
            for i in range(n + 1):
                obj.write(f"v {i / n * 2 - 1:.3f} {j / n * 2 - 1:.3f} 0\n")
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                obj.write(f"f {a} {a + 1} {a + n + 2} {a + n + 1}\n")


def face_coloured(pixel):
    """The edit mesh's faces are tinted blue over the grey target (the
    green preview of a quad to build is not)."""
    r, g, b = pixel[:3]
    return b > r + 15 and b > g + 10


def built_quads(shot):
    return [c for c in QUAD_CENTRES if face_coloured(shot.pixel(*c))]


def run_session(session, mesh_path):
    desktop = session.desktop

    def start_with_mesh():
        session.start(mesh_path)
        session.wait_for_frame("started")
        confirm_import_modal(session)

    def choose_build_points():
        desktop.focus(session.program.window)
        desktop.key("r")
        time.sleep(1.0)
        desktop.click(*BUILD_POINTS_OPTION)
        time.sleep(0.5)

    def build_four_quads():
        for x, y in QUAD_CENTRES:
            for dx, dy in [(-1, -1), (1, -1), (1, 1), (-1, 1)]:
                desktop.click(x + dx * QUAD_HALF, y + dy * QUAD_HALF)
                time.sleep(0.3)
            desktop.click(x, y)
            time.sleep(0.5)
        wait_for("four quads over the target", lambda: len(built_quads(session.shot("quads"))) == 4, STEP_BOUND,
                 interval=0.5)

    def undo_last():
        # Away from the square, so that no preview covers the quads.
        desktop.xdotool("mousemove", "200", "200")
        desktop.key("ctrl+z")
        wait_for("three quads after the undo",
                 lambda: built_quads(session.shot("undone")) == QUAD_CENTRES[:3], STEP_BOUND, interval=0.5)

    session.step("the window opens on a square named on the command line", start_with_mesh)
    session.step("R chooses Poly Build and the control panel switches it to Build Points", choose_build_points)
    session.step("four points and a click inside build each of four quads", build_four_quads)
    session.step("Ctrl+Z takes the last quad away", undo_last)


def main():
    def run(session, work_dir):
        mesh_path = os.path.join(work_dir, "square.obj")
        write_square_obj(mesh_path)
        run_session(session, mesh_path)

    return run_scenario(__doc__, "polybuild", run)


if __name__ == "__main__":
    sys.exit(main())
