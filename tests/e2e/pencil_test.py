#!/usr/bin/env python3
"""End-to-end test of the Pencil: import a mesh as the target, draw a stroke
across it with the Pencil (the retopology stage's default tool), see the
stroke kept as a guide line over the target, and undo it with Ctrl+Z.

    pencil_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from desktop_session import Rect, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh, write_sphere_obj
from scenario import run_scenario_on_mesh


def stroke_band(start, end):
    """The pixels around the straight stroke from `start` to `end`."""
    x0, x1 = min(start[0], end[0]), max(start[0], end[0])
    y0, y1 = min(start[1], end[1]), max(start[1], end[1])
    return Rect(x0 - 6, y0 - 6, x1 - x0 + 12, y1 - y0 + 12)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def start():
        start_with_mesh(session, mesh_path)
        view = session.viewport()
        seen["before"] = session.wait_for_still("imported-still", view)
        cx, cy = view.center()
        seen["start"], seen["end"] = (cx - 90, cy - 10), (cx + 90, cy + 20)

    def draw_stroke():
        (x0, y0), (x1, y1) = seen["start"], seen["end"]
        desktop.move_taken(x0, y0)
        desktop.xdotool("mousedown", 1)
        steps = 30
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
        desktop.xdotool("mouseup", 1)
        desktop.xdotool("mousemove", x1 + 150, y1 + 150)
        session.wait_for_change("the stroke drawn as a guide line", seen["before"], "guide",
                                stroke_band(seen["start"], seen["end"]), 0.05)

    def undo_guide():
        desktop.key("ctrl+z")
        band = stroke_band(seen["start"], seen["end"])

        def gone():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["before"], band) < 0.01 else None
        wait_for("the guide line gone after Ctrl+Z", gone, STEP_BOUND, interval=0.5)

    session.step("import a mesh as the target", start)
    session.step("draw a stroke with the Pencil and see the guide", draw_stroke)
    session.step("undo the guide", undo_guide)


def main():
    return run_scenario_on_mesh(__doc__, "pencil", "sphere.obj", write_sphere_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
