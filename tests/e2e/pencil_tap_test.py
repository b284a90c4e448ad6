#!/usr/bin/env python3
"""End-to-end test of the Pencil's tap: import a flat square as the target,
build one quad on it with Poly Build, choose the Pencil with its key, tap a
corner of the quad and at once press it again and drag it outwards: the
tap hands the press over to Tweak, so the corner follows the pointer. Ctrl+Z
puts it back.

    pencil_tap_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport as the Tweak scenario does: a pixel just
outside the quad turns blue when the corner is dragged past it and grey
again after the undo.
"""

import sys
import time

from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import choose_poly_build_points, face_coloured, place_quad, write_square_obj
from scenario import run_scenario_on_mesh
from tweak_test import CORNER, DRAGGED_TO, GAINED, QUAD_CENTRE, QUAD_HALF


def run_session(session, mesh_path):
    desktop = session.desktop

    def start():
        start_with_mesh(session, mesh_path)

    def build_a_quad():
        choose_poly_build_points(session)
        place_quad(desktop, QUAD_CENTRE, QUAD_HALF)
        desktop.xdotool("mousemove", "200", "200")

        def built():
            shot = session.shot("quad")
            return face_coloured(shot.pixel(*QUAD_CENTRE)) and not face_coloured(shot.pixel(*GAINED))
        wait_for("one quad over the target", built, STEP_BOUND, interval=0.5)

    def tap_and_drag_the_corner():
        desktop.key("q")
        time.sleep(1.0)
        # The second press follows the tap within the toolkit's double-tap
        # interval: it is the one Tweak takes over.
        desktop.click(*CORNER)
        desktop.drag(CORNER, DRAGGED_TO)
        desktop.xdotool("mousemove", "200", "200")

        def grown():
            shot = session.shot("tapped-and-dragged")
            return face_coloured(shot.pixel(*GAINED)) and face_coloured(shot.pixel(*QUAD_CENTRE))
        wait_for("the quad's corner followed the pointer", grown, STEP_BOUND, interval=0.5)

    def undo_the_drag():
        desktop.key("ctrl+z")

        def back():
            shot = session.shot("undone")
            return not face_coloured(shot.pixel(*GAINED)) and face_coloured(shot.pixel(*QUAD_CENTRE))
        wait_for("the corner back after Ctrl+Z", back, STEP_BOUND, interval=0.5)

    session.step("the window opens on a square named on the command line", start)
    session.step("Poly Build places four points and builds a quad", build_a_quad)
    session.step("Q chooses the Pencil; a tap and a drag from the corner move it with the pointer",
                 tap_and_drag_the_corner)
    session.step("Ctrl+Z puts the corner back", undo_the_drag)


def main():
    return run_scenario_on_mesh(__doc__, "pencil_tap", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
