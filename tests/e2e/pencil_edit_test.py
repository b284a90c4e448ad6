#!/usr/bin/env python3
"""End-to-end test of the Pencil's edit gestures: import a flat square as
the target, build one quad over it with Poly Build, choose the Pencil with
its key, draw a stroke from one corner of the quad to the opposite one, see
the quad split by a new edge along the stroke, and undo the split with
Ctrl+Z.

    pencil_edit_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport: the new edge is drawn across the middle of
the quad, where before there was only the face's colour.
"""

import sys
import time

from desktop_session import Rect, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import built_quads, choose_poly_build_points, place_quad, write_square_obj
from scenario import run_scenario_on_mesh

# The quad, as Poly Build builds it in polybuild_test.py's first place.
QUAD_CENTRE = (830, 420)
QUAD_HALF = 50
# Around the quad's centre, which the split's diagonal crosses.
MIDDLE = Rect(QUAD_CENTRE[0] - 6, QUAD_CENTRE[1] - 6, 12, 12)
AWAY = (200, 200)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def start():
        start_with_mesh(session, mesh_path)

    def build_one_quad():
        choose_poly_build_points(session)
        place_quad(desktop, QUAD_CENTRE, QUAD_HALF)
        desktop.xdotool("mousemove", *AWAY)
        wait_for("a quad over the target", lambda: QUAD_CENTRE in built_quads(session.shot("quad")), STEP_BOUND,
                 interval=0.5)
        seen["quad"] = session.wait_for_still("quad-still", session.viewport())

    def split_with_the_pencil():
        desktop.key_taken("q")
        x, y = QUAD_CENTRE
        x0, y0, x1, y1 = x - QUAD_HALF, y - QUAD_HALF, x + QUAD_HALF, y + QUAD_HALF
        desktop.move_taken(x0, y0)
        desktop.xdotool("mousedown", 1)
        steps = 20
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
        desktop.xdotool("mouseup", 1)
        desktop.xdotool("mousemove", *AWAY)
        session.wait_for_change("the quad split along the stroke", seen["quad"], "split", MIDDLE, 0.1)

    def undo_split():
        desktop.key("ctrl+z")

        def joined():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["quad"], MIDDLE) < 0.02 else None
        wait_for("one quad again after Ctrl+Z", joined, STEP_BOUND, interval=0.5)

    session.step("the window opens on a square named on the command line", start)
    session.step("Poly Build builds one quad over the target", build_one_quad)
    session.step("Q chooses the Pencil and a stroke from corner to corner splits the quad", split_with_the_pencil)
    session.step("Ctrl+Z joins the quad again", undo_split)


def main():
    return run_scenario_on_mesh(__doc__, "pencil_edit", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
