#!/usr/bin/env python3
"""End-to-end test of the selection display over a curved, dense target:
CGAL's elephant refined to about 1.4 million triangles, imported and zoomed
onto its body as in curved_target_test. Poly Build makes a row of three
quads on the flank; the toolbar's Vertex, Edge and Face tools click a
corner, an edge and a face of the row, the pointer then resting away from
the mesh, and each selected element shows in the selection colour (a disc,
a wire, a filled face) over the rounded flank while an element of the same
kind left unselected does not.

    curved_selection_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from curved_target_test import ROW_BOTTOM, ROW_TOP, ROW_X, build_a_row, open_zoomed, write_elephant_obj
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario_on_mesh
from selection_test import EDGE_TOOL, FACE_TOOL, VERTEX_TOOL, around, click_then_leave

# The row's quads are as high as they are wide.
MIDDLE_Y = (ROW_TOP + ROW_BOTTOM) // 2
HALF = (ROW_X[1] - ROW_X[0]) // 2
TOP, BOTTOM = MIDDLE_Y - HALF, MIDDLE_Y + HALF
CORNER, OTHER_CORNER = (ROW_X[0], TOP), (ROW_X[3], BOTTOM)
EDGE_MIDDLE = ((ROW_X[1] + ROW_X[2]) // 2, BOTTOM)  # the second quad's lower edge
OTHER_EDGE = ((ROW_X[1] + ROW_X[2]) // 2, TOP)      # its upper edge
FACE, OTHER_FACE = ((ROW_X[2] + ROW_X[3]) // 2, MIDDLE_Y), ((ROW_X[0] + ROW_X[1]) // 2, MIDDLE_Y)


def selection_share(shot, region):
    """The share of `region`'s pixels in the selection colour (255, 150,
    20), also where the flank's light shades it: red well above green well
    above blue."""
    pixels = [shot.pixel(x, y) for y in range(region.y, region.y + region.height)
              for x in range(region.x, region.x + region.width)]
    return sum(1 for r, g, b in pixels if r > g + 50 and g > b + 50) / len(pixels)


def edge_band(middle):
    return Rect(middle[0] - 30, middle[1] - 2, 61, 5)


def run_session(session, mesh_path):
    desktop = session.desktop

    def row_unselected():
        build_a_row(session)
        if selection_share(session.last_shot, Rect(ROW_X[0], TOP, ROW_X[3] - ROW_X[0], BOTTOM - TOP)) > 0.01:
            raise StepFailed("the row shows the selection colour before anything is selected")

    def wait_for_shares(what, label, wanted):
        """Each (region, least, most) of `wanted` holds a selected share
        within [least, most]."""
        def seen():
            shares = [selection_share(session.shot(label), region) for region, _, _ in wanted]
            seen.last = shares
            return all(least <= s <= most for s, (_, least, most) in zip(shares, wanted))
        seen.last = None
        try:
            wait_for(what, seen, STEP_BOUND, interval=0.5)
        except StepFailed as failure:
            raise StepFailed(f"{failure}; selected shares {seen.last}") from None

    def select_vertex():
        click_then_leave(desktop, VERTEX_TOOL, CORNER)
        wait_for_shares("a disc in the selection colour on the clicked corner, none on the far one", "vertex-selected",
                        [(around(CORNER, 5), 0.3, 1.0), (around(OTHER_CORNER, 5), 0.0, 0.0)])

    def select_edge():
        click_then_leave(desktop, EDGE_TOOL, EDGE_MIDDLE)
        wait_for_shares("the clicked edge as a wire in the selection colour, its opposite edge and the disc not",
                        "edge-selected", [(edge_band(EDGE_MIDDLE), 0.5, 1.0), (edge_band(OTHER_EDGE), 0.0, 0.0),
                                          (around(CORNER, 5), 0.0, 0.0)])

    def select_face():
        click_then_leave(desktop, FACE_TOOL, FACE)
        wait_for_shares("the clicked face filled with the selection colour, the other faces and the wire not",
                        "face-selected", [(around(FACE, 30), 0.9, 1.0), (around(OTHER_FACE, 30), 0.0, 0.0),
                                          (edge_band(EDGE_MIDDLE), 0.0, 0.0)])

    session.step("the window opens on the 1.4-million-triangle elephant and zooms onto its body",
                 lambda: open_zoomed(session, mesh_path))
    session.step("Poly Build makes a row of three quads on the flank", row_unselected)
    session.step("the Vertex tool's selected corner shows over the flank", select_vertex)
    session.step("the Edge tool's selected edge shows over the flank", select_edge)
    session.step("the Face tool's selected face shows over the flank", select_face)


def main():
    return run_scenario_on_mesh(__doc__, "curved_selection", "elephant.obj", write_elephant_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
