#!/usr/bin/env python3
"""End-to-end test of a guide loop drawn on bare target, over CGAL's
elephant refined to 1.4 million triangles: with no edit mesh, the Pencil
draws one closed stroke round a part of the flank whose right side runs
along the ear's silhouette. The worker proposes a fill (its log says so),
drawn inside the loop and not beside it; a click accepts it.

    guide_loop_fill_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from accepted_fill_test import PROPOSED, inference_lines
from curved_fill_test import PROPOSAL_BOUND, TARGET, accept_at, choose_the_pencil, wait_for_drawn_inside
from curved_target_test import open_zoomed, write_refined_obj
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario_on_mesh

# The loop in the default 1920 x 1080 window once zoomed: the flank below
# the back, its right side at the ear's edge.
LEFT, RIGHT, TOP, BOTTOM = 760, 1000, 600, 740
LEGS = [((LEFT, TOP), (RIGHT, TOP)), ((RIGHT, TOP), (RIGHT, BOTTOM)), ((RIGHT, BOTTOM), (LEFT, BOTTOM)),
        ((LEFT, BOTTOM), (LEFT, TOP))]


def draw_loop(desktop):
    """One stroke round the four sides, 25 moves each."""
    desktop.move_taken(*LEGS[0][0])
    desktop.xdotool("mousedown", 1)
    for (x0, y0), (x1, y1) in LEGS:
        for i in range(1, 26):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // 25, y0 + (y1 - y0) * i // 25)
            time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
    desktop.xdotool("mouseup", 1)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}
    inside = Rect(LEFT + 12, TOP + 12, RIGHT - LEFT - 40, BOTTOM - TOP - 24)
    legs = [Rect(min(a[0], b[0]) - 8, min(a[1], b[1]) - 8, abs(b[0] - a[0]) + 16, abs(b[1] - a[1]) + 16)
            for a, b in LEGS]
    # Beside the loop on the flank: below it and left of it.
    outside = [Rect(LEFT, BOTTOM + 12, RIGHT - LEFT - 40, 50), Rect(LEFT - 90, TOP + 20, 70, BOTTOM - TOP - 40)]

    def start():
        open_zoomed(session, mesh_path, TARGET.zoom)

    def draw_the_loop():
        desktop.focus(session.program.window)
        session.wait_for_still("settled", session.viewport())
        choose_the_pencil(session)
        seen["before"] = session.wait_for_still("before-loop", session.viewport())
        seen["since"] = len(inference_lines(session))
        draw_loop(desktop)
        desktop.xdotool("mousemove", 200, 200)
        session.wait_for_change("the loop drawn", seen["before"], "loop", legs[2], 0.05)

    def see_the_proposal():
        # Under load a request taken before the stroke's release (a view
        # that settled) may be answered first: wait for the answer that
        # proposes, not for the first answer.
        def proposed():
            lines = inference_lines(session)[seen["since"]:]
            return lines if any(line.startswith(PROPOSED) for line in lines) else None
        try:
            lines = wait_for("the worker's proposal for the loop", proposed, PROPOSAL_BOUND, interval=0.5)
        except StepFailed:
            lines = inference_lines(session)[seen["since"]:]
            raise StepFailed("the worker proposed nothing inside the loop: " + " | ".join(lines))
        print("[e2e] " + " | ".join(lines), flush=True)

        wait_for_drawn_inside(session, seen["before"], inside, legs, outside, "the loop", STEP_BOUND)

    def accept():
        accept_at(session, inside.center(), "the loop")

    session.step("the window opens on the refined elephant and zooms in", start)
    session.step("the Pencil draws a closed loop on the bare flank", draw_the_loop)
    session.step("the worker proposes a fill drawn inside the loop", see_the_proposal)
    session.step("a click accepts it", accept)


def main():
    return run_scenario_on_mesh(__doc__, "guide_loop_fill", "elephant.obj",
                                lambda path: write_refined_obj(path, TARGET.off, TARGET.subdivisions), run_session)


if __name__ == "__main__":
    sys.exit(main())
