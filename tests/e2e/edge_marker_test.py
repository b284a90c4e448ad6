#!/usr/bin/env python3
"""End-to-end test of the Edge Marker: import a flat grid of quads as the
edit mesh, go to the unwrap stage, choose the UV Seam Marker with its key,
mark a seam on one edge with a click and along a row of edges with a
stroke, see the seams drawn, and undo both with Ctrl+Z.

    edge_marker_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from control_test import start_with_edit_mesh
from desktop_session import Rect, line_points, wait_for
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario_on_mesh

GRID = 8  # quads per side


def write_grid_obj(path):
    """A flat GRID x GRID grid of unit quads in the xy plane, facing +z, with
    one UV square over the whole grid."""
    with open(path, "w") as out:
        for y in range(GRID + 1):
            for x in range(GRID + 1):
                out.write(f"v {x - GRID / 2} {y - GRID / 2} 0\n")
                out.write(f"vt {x / GRID} {y / GRID}\n")
        for y in range(GRID):
            for x in range(GRID):
                a = y * (GRID + 1) + x + 1
                face = (a, a + 1, a + GRID + 2, a + GRID + 1)
                out.write("f " + " ".join(f"{v}/{v}" for v in face) + "\n")


def grid_box(shot, region):
    """The bounds of the grid's square within `region`: its checker (in the
    islands' colour) is brighter than the background and the ground."""
    xs, ys = [], []
    for y in range(region.y, region.y + region.height, 2):
        for x in range(region.x, region.x + region.width, 2):
            if max(shot.pixel(x, y)) >= 90:
                xs.append(x)
                ys.append(y)
    if len(xs) < 100:
        return None
    return Rect(min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))


def band(a, b, margin=8):
    x0, x1 = min(a[0], b[0]), max(a[0], b[0])
    y0, y1 = min(a[1], b[1]), max(a[1], b[1])
    return Rect(x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin)


def unwrap_stage_with_tool(session, seen, key):
    """Shift+2 to the unwrap stage (seen["log"] is the program's log), `key`
    chooses the tool; fills seen["before"] (the still view), seen["point"]
    (grid point (i, j) on the screen) and seen["away"] (a pixel off the
    grid)."""
    desktop = session.desktop
    desktop.key("shift+2")
    wait_for("the unwrap stage", lambda: seen["log"].has("Discriminant(124)"), STEP_BOUND, interval=0.2)
    desktop.key_taken(key)
    seen["before"] = session.wait_for_still("unwrap-still", session.viewport())
    box = wait_for("the grid drawn", lambda: grid_box(seen["before"], session.viewport()), STEP_BOUND)

    def point(i, j):
        return (box.x + round(box.width * i / GRID), box.y + box.height - round(box.height * j / GRID))
    seen["point"] = point
    seen["away"] = (box.x - 200, box.y + box.height // 2)


def stroke_along(desktop, start, end, steps=40):
    """A held-button stroke from `start` to `end` along a row (y of start)."""
    desktop.move_taken(*start)
    desktop.stroke(line_points(start, (end[0], start[1]), steps))


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def unwrap_stage_with_seam_marker():
        unwrap_stage_with_tool(session, seen, "f")

    def wait_for_drawn(what, label, region, baseline, least):
        desktop.xdotool("mousemove", *seen["away"])

        def changed():
            shot = session.shot(label)
            return shot if shot.fraction_unlike(baseline, region) >= least else None
        return wait_for(what, changed, STEP_BOUND, interval=0.5)

    def click_an_edge():
        point = seen["point"]
        a, b = point(5, 6), point(6, 6)
        at = (a[0] + (b[0] - a[0]) * 3 // 10, a[1])
        desktop.click(*at)
        seen["clicked"] = wait_for_drawn("the clicked edge drawn as a seam", "clicked", band(a, b, 3),
                                         seen["before"], 0.05)

    def stroke_along_a_row():
        point = seen["point"]
        start, end = point(0, 2), point(GRID, 2)
        stroke_along(desktop, start, end)
        # The middle of the row, away from the anchor marker at its end.
        seen["middle"] = band(point(2, 2), point(5, 2), 3)
        seen["stroked"] = wait_for_drawn("the row drawn as a seam", "stroked", seen["middle"], seen["clicked"], 0.05)

    def undo_both():
        desktop.key("ctrl+z")
        desktop.key("ctrl+z")
        point = seen["point"]
        edge = band(point(5, 6), point(6, 6), 3)

        def plain():
            shot = session.shot("undone")
            if shot.fraction_unlike(seen["before"], seen["middle"]) < 0.01 and \
                    shot.fraction_unlike(seen["before"], edge) < 0.2:
                return shot
            return None
        wait_for("the seams gone after two Ctrl+Z", plain, STEP_BOUND, interval=0.5)

    session.step("import a grid as the edit mesh", import_as_edit_mesh)
    session.step("go to the unwrap stage and choose the seam marker", unwrap_stage_with_seam_marker)
    session.step("click an edge and see it marked", click_an_edge)
    session.step("stroke along a row of edges and see them marked", stroke_along_a_row)
    session.step("undo both", undo_both)


def main():
    return run_scenario_on_mesh(__doc__, "edge_marker", "grid.obj", write_grid_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
