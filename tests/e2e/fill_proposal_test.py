#!/usr/bin/env python3
"""End-to-end test of fill proposals: import a flat square as the target,
build one quad on it with Poly Build, choose the Pencil and draw two
guides from the quad's lower corners down to the target's edge; the
inference worker's proposal is drawn
over the target; one click on it accepts it as faces of the edit mesh (the
saved document has them), and one Ctrl+Z takes them all away again.

    fill_proposal_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import os
import sys
import time

from curved_target_test import check_one_fan_per_vertex
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog, start_with_mesh
from pencil_test import stroke_band
from polybuild_test import QUAD_HALF, choose_poly_build_points, place_quad, saved_edit_mesh_counts, write_square_obj
from scenario import run_scenario_on_mesh

# The square's middle in the default 1920 x 1080 window, where the quad is
# built, and two guides from just below its lower corners down to the
# square's lower edge: the strip between them is what the worker proposes.
QUAD_CENTRE = (915, 520)
GUIDES = [((865, 580), (865, 735)), ((965, 580), (965, 735))]
# The worker renders, segments and solves off the main thread: allow it time.
PROPOSAL_BOUND = 90


def draw_stroke(desktop, start, end, steps=30):
    (x0, y0), (x1, y1) = start, end
    desktop.move_taken(x0, y0)
    desktop.xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
    desktop.xdotool("mouseup", 1)


def inside(rect, x, y):
    return rect.x <= x < rect.x + rect.width and rect.y <= y < rect.y + rect.height


def proposal_box(shot, before):
    """Where the proposal's outline is drawn: the box of the pixels that
    changed since `before` below the quad, between the guides (their own
    bands left out); None when nothing changed there."""
    guides = [stroke_band(*guide) for guide in GUIDES]
    x0, x1 = GUIDES[0][0][0] - 10, GUIDES[1][0][0] + 10
    y0, y1 = QUAD_CENTRE[1] + QUAD_HALF + 4, GUIDES[0][1][1]
    changed = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if any(inside(g, x, y) for g in guides):
                continue
            a, b = shot.pixel(x, y)[:3], before.pixel(x, y)[:3]
            if max(abs(p - q) for p, q in zip(a, b)) > 10:
                changed.append((x, y))
    if len(changed) < 20:
        return None
    xs, ys = [p[0] for p in changed], [p[1] for p in changed]
    return Rect(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    seen = {}

    def start():
        start_with_mesh(session, mesh_path)

    def build_quad():
        choose_poly_build_points(session)
        place_quad(desktop, QUAD_CENTRE)
        desktop.xdotool("mousemove", 200, 200)

    def draw_guides():
        desktop.focus(session.program.window)
        desktop.key_taken("q")
        seen["before"] = session.wait_for_still("before-guides", session.viewport())
        for guide in GUIDES:
            before = session.shot("before-guide")
            draw_stroke(desktop, *guide)
            desktop.xdotool("mousemove", 200, 200)
            session.wait_for_change("the guide line drawn", before, "guide", stroke_band(*guide), 0.05)

    def see_proposal():
        box = wait_for("the fill proposal drawn between the guides",
                       lambda: proposal_box(session.shot("proposal"), seen["before"]), PROPOSAL_BOUND, interval=1.0)
        # The middle of the outline lies on a proposed face.
        seen["click"] = box.center()

    def accept_and_save():
        x, y = seen["click"]
        desktop.click_taken(x, y)
        desktop.xdotool("mousemove", 200, 200)
        save_in_dialog(session, open_save_dialog(session), saved_path)
        faces, _ = saved_edit_mesh_counts(saved_path)
        if faces <= 1:
            raise StepFailed(f"the saved document holds {faces} faces after the click, not the quad and the proposal's")
        check_one_fan_per_vertex(saved_path)
        seen["accepted"] = faces

    def undo_once():
        desktop.focus(session.program.window)
        written = os.path.getmtime(saved_path)
        desktop.key_taken("ctrl+z")
        desktop.key("ctrl+s")
        wait_for("the document saved again", lambda: os.path.getmtime(saved_path) > written, STEP_BOUND, interval=0.5)
        faces, _ = saved_edit_mesh_counts(saved_path)
        if faces != 1:
            raise StepFailed(f"after one Ctrl+Z the saved document holds {faces} faces, not the quad alone")

    session.step("the window opens on a square named on the command line", start)
    session.step("Poly Build builds one quad in the square's middle", build_quad)
    session.step("Q chooses the Pencil; two strokes down from the quad's corners are kept as guides", draw_guides)
    session.step("the fill proposal is drawn over the target", see_proposal)
    session.step("a click on the proposal accepts it and the saved document has its faces", accept_and_save)
    session.step("one Ctrl+Z takes the accepted faces away", undo_once)


def main():
    return run_scenario_on_mesh(__doc__, "fill_proposal", "square.obj", write_square_obj, run_session,
                                saved_file="proposal.tv3")


if __name__ == "__main__":
    sys.exit(main())
