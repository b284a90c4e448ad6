#!/usr/bin/env python3
"""End-to-end test of hiding target triangles, with real input in the
default 1920 x 1080 window: import a sphere as the target, choose the
Visibility Lasso in the toolbar and draw a loop round the sphere's left
half. That half is no longer drawn (the background shows through where it
was) while the right half stays as it was; Ctrl+Z brings the half back.

    target_visibility_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from desktop_session import Rect, StepFailed, line_points, wait_for
from import_orbit_save_test import STEP_BOUND, confirm_import_modal, write_sphere_obj
from scenario import run_scenario_on_mesh

# Where the default window shows the toolbar's Visibility Lasso ("Visib").
VISIBILITY_LASSO = (1823, 477)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_the_target():
        session.start(mesh_path)
        confirm_import_modal(session)
        desktop.xdotool("mousemove", 200, 900)
        view = session.viewport()
        seen["before"] = session.wait_for_still("target", view)
        shot = seen["before"]
        background = shot.commonest_colour(Rect(view.x, view.y, 40, 40))
        cx, cy = view.center()
        xs = [x for x in range(view.x, view.x + view.width) if max(shot.pixel(x, cy)) > max(background) + 30]
        if len(xs) < 100:
            raise StepFailed("no sphere across the middle of the view")
        x0, x1 = min(xs), max(xs)
        seen["cx"], seen["cy"], seen["x0"], seen["x1"] = (x0 + x1) // 2, cy, x0, x1
        seen["background"] = background
        # A band of each half, clear of the lasso's line down the middle.
        quarter = (x1 - x0) // 4
        seen["left"] = Rect(x0 + quarter // 2, cy - 20, quarter, 40)
        seen["right"] = Rect(x1 - quarter - quarter // 2, cy - 20, quarter, 40)

    def lasso_the_left_half():
        desktop.click_taken(*VISIBILITY_LASSO)
        cx, cy, x0 = seen["cx"], seen["cy"], seen["x0"]
        corners = [(x0 - 80, cy - 200), (cx, cy - 200), (cx, cy + 200), (x0 - 80, cy + 200), (x0 - 80, cy - 200)]
        desktop.move_taken(*corners[0])
        path = [corners[0]]
        for a, b in zip(corners, corners[1:]):
            path += line_points(a, b, 10)[1:]
        desktop.stroke(path)
        desktop.xdotool("mousemove", 200, 900)

        def left_gone(shot):
            gone = shot.fraction_unlike_colour(seen["background"], seen["left"], tolerance=8) < 0.01
            kept = shot.fraction_unlike(seen["before"], seen["right"], tolerance=8) < 0.01
            return shot if gone and kept else None
        wait_for("the left half gone and the right half as it was", lambda: left_gone(session.shot("hidden")),
                 STEP_BOUND, interval=0.5)

    def undo_brings_it_back():
        desktop.key("ctrl+z")

        def back():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["before"], seen["left"], tolerance=8) < 0.01 else None
        wait_for("the left half back after Ctrl+Z", back, STEP_BOUND, interval=0.5)

    session.step("import a sphere as the target", import_the_target)
    session.step("a Visibility Lasso round the left half hides it from the picture", lasso_the_left_half)
    session.step("Ctrl+Z shows it again", undo_brings_it_back)


def main():
    return run_scenario_on_mesh(__doc__, "target_visibility", "sphere.obj",
                                lambda path: write_sphere_obj(path, subdivisions=3), run_session)


if __name__ == "__main__":
    sys.exit(main())
