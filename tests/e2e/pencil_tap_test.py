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

from import_orbit_save_test import start_with_mesh
from polybuild_test import write_square_obj
from scenario import run_scenario_on_mesh
from tweak_test import CORNER, DRAGGED_TO, build_one_quad, see_the_corner_grown, undo_the_drag


def run_session(session, mesh_path):
    desktop = session.desktop

    def tap_and_drag_the_corner():
        desktop.key_taken("q")
        # The second press follows the tap within the toolkit's double-tap
        # interval: it is the one Tweak takes over.
        desktop.click(*CORNER)
        desktop.drag(CORNER, DRAGGED_TO)
        desktop.xdotool("mousemove", "200", "200")
        see_the_corner_grown(session, "tapped-and-dragged")

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build places four points and builds a quad", lambda: build_one_quad(session))
    session.step("Q chooses the Pencil; a tap and a drag from the corner move it with the pointer",
                 tap_and_drag_the_corner)
    session.step("Ctrl+Z puts the corner back", lambda: undo_the_drag(session))


def main():
    return run_scenario_on_mesh(__doc__, "pencil_tap", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
