#!/usr/bin/env python3
"""End-to-end test of the Tweak tool: import a flat square as the target,
build one quad on it with Poly Build, choose Tweak with its key, drag a
corner of the quad outwards over the target, see the quad grow towards the
pointer, and undo the drag with Ctrl+Z.

    tweak_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport: the edit mesh's faces are bluer than the grey
target, so a pixel just outside the quad turns blue when the corner is
dragged past it and grey again after the undo.
"""

import sys

from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import choose_poly_build_points, face_coloured, place_quad, write_square_obj
from scenario import run_scenario_on_mesh

QUAD_CENTRE = (830, 420)
QUAD_HALF = 50
CORNER = (QUAD_CENTRE[0] + QUAD_HALF, QUAD_CENTRE[1] + QUAD_HALF)
DRAGGED_TO = (CORNER[0] + 50, CORNER[1] + 50)
# Outside the quad as built, inside it once the corner is at DRAGGED_TO.
GAINED = (CORNER[0] + 10, QUAD_CENTRE[1] + 30)


def build_one_quad(session):
    """Poly Build places four points around QUAD_CENTRE and builds a quad."""
    choose_poly_build_points(session)
    place_quad(session.desktop, QUAD_CENTRE, QUAD_HALF)
    session.desktop.xdotool("mousemove", "200", "200")

    def built():
        shot = session.shot("quad")
        return face_coloured(shot.pixel(*QUAD_CENTRE)) and not face_coloured(shot.pixel(*GAINED))
    wait_for("one quad over the target", built, STEP_BOUND, interval=0.5)


def see_the_corner_grown(session, label):
    def grown():
        shot = session.shot(label)
        return face_coloured(shot.pixel(*GAINED)) and face_coloured(shot.pixel(*QUAD_CENTRE))
    wait_for("the quad's corner followed the pointer", grown, STEP_BOUND, interval=0.5)


def undo_the_drag(session):
    """Ctrl+Z puts the dragged corner back."""
    session.desktop.key("ctrl+z")

    def back():
        shot = session.shot("undone")
        return not face_coloured(shot.pixel(*GAINED)) and face_coloured(shot.pixel(*QUAD_CENTRE))
    wait_for("the corner back after Ctrl+Z", back, STEP_BOUND, interval=0.5)


def run_session(session, mesh_path):
    desktop = session.desktop

    def tweak_the_corner():
        desktop.key_taken("d")
        desktop.drag(CORNER, DRAGGED_TO)
        desktop.xdotool("mousemove", "200", "200")
        see_the_corner_grown(session, "tweaked")

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build places four points and builds a quad", lambda: build_one_quad(session))
    session.step("D chooses Tweak and a drag moves the quad's corner with the pointer", tweak_the_corner)
    session.step("Ctrl+Z puts the corner back", lambda: undo_the_drag(session))


def main():
    return run_scenario_on_mesh(__doc__, "tweak", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
