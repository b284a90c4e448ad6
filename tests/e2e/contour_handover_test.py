#!/usr/bin/env python3
"""End-to-end test of Poly Contour handing a press over: import a flat
square as the target, build one quad with Poly Build, choose Poly Contour
("Tube") on the toolbar and drag the quad's lower edge down; the press near
the boundary becomes a Poly Extend drag that adds a second quad below the
first. Ctrl+Z takes the extension away again; Poly Fill then outlines the
quad's boundary under the pointer (a screenshot for a person to look at).

    contour_handover_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport: edit-mesh faces are tinted blue over the grey
target.
"""

import sys
import time

from desktop_session import wait_for
from extend_loop_test import EXTENDED_CENTRE, QUAD_CENTRE, QUAD_HALF, build_quad, faces_at, move_away
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import write_square_obj
from scenario import run_scenario_on_mesh

TUBE_BUTTON = (1878, 666)  # the toolbar's "Tube" (Poly Contour) button
FILL_BUTTON = (1878, 607)  # the toolbar's "Fill" (Poly Fill) button


def run_session(session, mesh_path):
    desktop = session.desktop
    x, y = QUAD_CENTRE

    def contour_drag_extends():
        desktop.click(*TUBE_BUTTON)
        time.sleep(1.0)
        edge = (x, y + QUAD_HALF - 4)
        desktop.drag(edge, (x, edge[1] + 2 * QUAD_HALF))
        move_away(desktop)
        wait_for("a second quad below the first",
                 lambda: faces_at(session.shot("extended")) == [QUAD_CENTRE, EXTENDED_CENTRE], STEP_BOUND,
                 interval=0.5)

    def undo_extension():
        desktop.key("ctrl+z")
        wait_for("the first quad alone after undoing the extension",
                 lambda: faces_at(session.shot("extension undone")) == [QUAD_CENTRE], STEP_BOUND, interval=0.5)

    def fill_hover():
        desktop.click(*FILL_BUTTON)
        time.sleep(1.0)
        edge = (x, y + QUAD_HALF - 4)
        desktop.xdotool("mousemove", edge[0] - 10, edge[1])
        time.sleep(0.5)
        desktop.xdotool("mousemove", *edge)
        time.sleep(1.5)
        session.shot("fill hover")  # the quad's boundary outlined, for a person to look at

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build builds one quad from four points", lambda: build_quad(session))
    session.step("a Poly Contour drag from the quad's lower edge extends it", contour_drag_extends)
    session.step("Ctrl+Z undoes the extension", undo_extension)
    session.step("Poly Fill outlines the boundary loop under the pointer", fill_hover)


def main():
    return run_scenario_on_mesh(__doc__, "contour_handover", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
