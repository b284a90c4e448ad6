#!/usr/bin/env python3
"""End-to-end test of the unwrap stage's Pencil marking seams: import a flat
grid of quads as the edit mesh, go to the unwrap stage, choose the Pencil
with its key, stroke along a row of edges, see the row drawn as a seam, and
undo it with Ctrl+Z.

    wiring_b_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import os
import sys
import time

from control_test import start_with_edit_mesh
from desktop_session import wait_for
from edge_marker_test import GRID, band, grid_box, write_grid_obj
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def unwrap_stage_with_pencil():
        desktop.key("shift+2")
        wait_for("the unwrap stage", lambda: seen["log"].has("Discriminant(124)"), STEP_BOUND, interval=0.2)
        desktop.key("q")
        time.sleep(1.0)
        seen["before"] = session.wait_for_still("unwrap-still", session.viewport())
        box = wait_for("the grid drawn", lambda: grid_box(seen["before"], session.viewport()), STEP_BOUND)

        def point(i, j):
            return (box.x + round(box.width * i / GRID), box.y + box.height - round(box.height * j / GRID))
        seen["point"] = point
        seen["away"] = (box.x - 200, box.y + box.height // 2)

    def stroke_along_a_row():
        point = seen["point"]
        start, end = point(1, 3), point(GRID - 1, 3)
        desktop.xdotool("mousemove", *start)
        time.sleep(0.2)
        desktop.xdotool("mousedown", 1)
        steps = 40
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1])
            time.sleep(0.02)
        desktop.xdotool("mouseup", 1)
        desktop.xdotool("mousemove", *seen["away"])
        seen["middle"] = band(point(2, 3), point(5, 3), 3)

        def marked():
            shot = session.shot("stroked")
            return shot if shot.fraction_unlike(seen["before"], seen["middle"]) >= 0.05 else None
        wait_for("the row drawn as a seam", marked, STEP_BOUND, interval=0.5)

    def undo_it():
        desktop.key("ctrl+z")

        def plain():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["before"], seen["middle"]) < 0.01 else None
        wait_for("the seam gone after Ctrl+Z", plain, STEP_BOUND, interval=0.5)

    session.step("import a grid as the edit mesh", import_as_edit_mesh)
    session.step("go to the unwrap stage and choose the pencil", unwrap_stage_with_pencil)
    session.step("stroke along a row of edges and see them marked", stroke_along_a_row)
    session.step("undo the stroke", undo_it)


def main():
    def run(session, work_dir):
        mesh_path = os.path.join(work_dir, "grid.obj")
        write_grid_obj(mesh_path)
        run_session(session, mesh_path)

    return run_scenario(__doc__, "wiring_b", run)


if __name__ == "__main__":
    sys.exit(main())
