#!/usr/bin/env python3
"""End-to-end test of the unwrap stage's Pencil marking seams: import a flat
grid of quads as the edit mesh, go to the unwrap stage, choose the Pencil
with its key, stroke along a row of edges, see the row drawn as a seam, and
undo it with Ctrl+Z.

    seam_pencil_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from control_test import start_with_edit_mesh
from desktop_session import wait_for
from edge_marker_test import GRID, band, stroke_along, unwrap_stage_with_tool, write_grid_obj
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario_on_mesh


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def unwrap_stage_with_pencil():
        unwrap_stage_with_tool(session, seen, "q")

    def stroke_along_a_row():
        point = seen["point"]
        start, end = point(1, 3), point(GRID - 1, 3)
        stroke_along(desktop, start, end)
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
    return run_scenario_on_mesh(__doc__, "seam_pencil", "grid.obj", write_grid_obj, run_session)

if __name__ == "__main__":
    sys.exit(main())
