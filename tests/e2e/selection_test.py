#!/usr/bin/env python3
"""End-to-end test of the selection display: import a flat square as the
target, build two quads on it with Poly Build, then with the toolbar's
Vertex, Edge and Face tools click a corner, an edge and a face of the
quads, each time moving the pointer off the mesh, and see the selected
element drawn in the selection colour (a disc, a wire, a filled face) while
the tool of its kind is chosen; last Ctrl+A selects every face and both
quads fill.

    selection_test.py <tavrilo binary> <output folder for screenshots and logs>

The checks count the pixels of small regions that show the selection
colour; the pointer rests far from the mesh, so no hover drawing is seen.
"""

import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import choose_poly_build_points, face_coloured, place_quad, write_square_obj
from scenario import run_scenario_on_mesh

# The colour of selected elements (RGB).
SELECTION_COLOUR = (255, 150, 20)

# The toolbar's element edit tools in the default 1920 x 1080 window.
VERTEX_TOOL = (1822, 723)
EDGE_TOOL = (1878, 723)
FACE_TOOL = (1822, 782)

QUAD_HALF = 50
LEFT_QUAD = (830, 420)
RIGHT_QUAD = (1000, 420)
CORNER = (LEFT_QUAD[0] - QUAD_HALF, LEFT_QUAD[1] - QUAD_HALF)      # the left quad's top-left corner
OTHER_CORNER = (LEFT_QUAD[0] + QUAD_HALF, LEFT_QUAD[1] + QUAD_HALF)
EDGE_MIDDLE = (LEFT_QUAD[0], LEFT_QUAD[1] + QUAD_HALF)             # the left quad's bottom edge
AWAY = (200, 200)


def around(point, half):
    return Rect(point[0] - half, point[1] - half, 2 * half + 1, 2 * half + 1)


def inside(quad):
    """The middle of a quad, clear of its outline."""
    return around(quad, QUAD_HALF - 10)


EDGE_REGION = Rect(EDGE_MIDDLE[0] - 30, EDGE_MIDDLE[1] - 2, 61, 5)


def selected_share(shot, region):
    """The share of `region`'s pixels in the selection colour."""
    return 1.0 - shot.fraction_unlike_colour(SELECTION_COLOUR, region, tolerance=12, step=1)


def click_then_leave(desktop, tool, point):
    desktop.click_taken(*tool)
    desktop.click_taken(*point)
    desktop.xdotool("mousemove", *AWAY)


def wait_for_shares(session, what, label, wanted):
    """Waits until each (region, least, most) of `wanted` holds a selected
    share within [least, most]."""
    def seen():
        shot = session.shot(label)
        shares = [selected_share(shot, region) for region, _, _ in wanted]
        if all(least <= s <= most for s, (_, least, most) in zip(shares, wanted)):
            return shot
        seen.last = shares
        return None
    seen.last = None
    try:
        return wait_for(what, seen, STEP_BOUND, interval=0.5)
    except StepFailed as failure:
        raise StepFailed(f"{failure}; selected shares {seen.last}") from None


def run_session(session, mesh_path):
    desktop = session.desktop

    def build_two_quads():
        choose_poly_build_points(session)
        for centre in (LEFT_QUAD, RIGHT_QUAD):
            place_quad(desktop, centre, QUAD_HALF)
        desktop.xdotool("mousemove", *AWAY)

        def built():
            shot = session.shot("quads")
            return all(face_coloured(shot.pixel(*c)) for c in (LEFT_QUAD, RIGHT_QUAD))
        wait_for("two quads over the target", built, STEP_BOUND, interval=0.5)
        if selected_share(session.last_shot, inside(LEFT_QUAD)) > 0.01:
            raise StepFailed("the quads show the selection colour before anything is selected")

    def select_vertex():
        click_then_leave(desktop, VERTEX_TOOL, CORNER)
        # An 8 px disc covers about half of the 11 x 11 pixels around it.
        wait_for_shares(session, "a disc in the selection colour on the clicked corner", "vertex-selected",
                        [(around(CORNER, 5), 0.3, 1.0), (around(OTHER_CORNER, 5), 0.0, 0.0)])

    def select_edge():
        click_then_leave(desktop, EDGE_TOOL, EDGE_MIDDLE)
        wait_for_shares(session, "the clicked edge as a wire in the selection colour, the disc gone", "edge-selected",
                        [(EDGE_REGION, 0.9, 1.0), (around(CORNER, 5), 0.0, 0.0)])

    def select_face():
        click_then_leave(desktop, FACE_TOOL, RIGHT_QUAD)
        wait_for_shares(session, "the clicked face filled with the selection colour, the wire gone", "face-selected",
                        [(inside(RIGHT_QUAD), 0.9, 1.0), (inside(LEFT_QUAD), 0.0, 0.0), (EDGE_REGION, 0.0, 0.0)])

    def select_all():
        desktop.key("ctrl+a")
        wait_for_shares(session, "both faces filled with the selection colour after Ctrl+A", "all-selected",
                        [(inside(RIGHT_QUAD), 0.9, 1.0), (inside(LEFT_QUAD), 0.9, 1.0)])

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build builds two quads", build_two_quads)
    session.step("the Vertex tool selects a corner and shows it once the pointer has left", select_vertex)
    session.step("the Edge tool selects an edge and shows it once the pointer has left", select_edge)
    session.step("the Face tool selects a face and keeps it filled once the pointer has left", select_face)
    session.step("Ctrl+A selects every face", select_all)


def main():
    return run_scenario_on_mesh(__doc__, "selection", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
