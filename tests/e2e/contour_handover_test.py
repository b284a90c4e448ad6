#!/usr/bin/env python3
"""End-to-end test of Poly Contour handing a press over: import a flat
square as the target, build one quad with Poly Build, choose Poly Contour
("Tube") on the toolbar and drag the quad's lower edge down; the press near
the boundary becomes a Poly Extend drag that adds a second quad below the
first. Ctrl+Z takes the extension away again; Poly Fill then outlines the
quad's boundary under the pointer and builds nothing.

    contour_handover_test.py <tavrilo binary> <output folder for screenshots and logs>

After each step the document is saved and its edit mesh read back (counts,
new vertices, welds, each vertex's fan of faces); the outline is read from
the screen.
"""

import sys

from extend_loop_test import (QUAD_CENTRE, QUAD_HALF, build_quad, choose_tool, expect_extension, expect_same_mesh,
                              hover, move_away)
from import_orbit_save_test import start_with_mesh
from polybuild_test import write_square_obj
from saved_mesh import save_and_read
from scenario import run_scenario_on_mesh

TUBE_BUTTON = (1878, 666)  # the toolbar's "Tube" (Poly Contour) button
FILL_BUTTON = (1878, 607)  # the toolbar's "Fill" (Poly Fill) button


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    x, y = QUAD_CENTRE
    edge = (x, y + QUAD_HALF - 4)
    seen = {}

    def build():
        seen["quad"] = build_quad(session, saved_path)

    def contour_drag_extends():
        choose_tool(session, TUBE_BUTTON, "tube chosen")
        desktop.drag(edge, (x, edge[1] + 2 * QUAD_HALF))
        move_away(desktop)
        expect_extension(seen["quad"], save_and_read(session, saved_path), "after the Poly Contour drag")

    def undo_extension():
        desktop.key("ctrl+z")
        expect_same_mesh(save_and_read(session, saved_path), seen["quad"], "after undoing the extension")

    def fill_hover():
        choose_tool(session, FILL_BUTTON, "fill chosen")
        hover(session, edge, "fill hover")  # the quad's boundary outlined
        expect_same_mesh(save_and_read(session, saved_path), seen["quad"], "after the Poly Fill hover")

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build builds one quad from four points", build)
    session.step("a Poly Contour drag from the quad's lower edge extends it", contour_drag_extends)
    session.step("Ctrl+Z undoes the extension", undo_extension)
    session.step("Poly Fill outlines the boundary loop under the pointer and builds nothing", fill_hover)


def main():
    return run_scenario_on_mesh(__doc__, "contour_handover", "square.obj", write_square_obj, run_session,
                                saved_file="contour_handover.tv3")


if __name__ == "__main__":
    sys.exit(main())
