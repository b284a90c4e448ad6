#!/usr/bin/env python3
"""End-to-end test of Poly Fill over a curved, dense target: CGAL's
elephant refined to about 1.4 million triangles, imported and zoomed onto
its body as in curved_target_test. Poly Build makes a quad on the flank and
extrudes it into seven quads round a square hole (the last extrusion's far
corner welded by merge on drop); Poly Fill ("Fill" on the toolbar) outlines
the whole hole under the pointer, a click there shows the fill's preview
(its wires and its two handles) before anything is added, and the control
panel's "Apply" adds it. The saved document holds eight quads on 15
vertices, and the only boundary left is the patch's outer one.

    curved_hole_fill_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from curved_target_test import (EXTRUDE_OPTION, boundary_loops, check_one_fan_per_vertex, open_zoomed, paced_drag,
                                saved_edit_mesh, saved_topology, write_elephant_obj)
from desktop_session import StepFailed, close, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog
from polybuild_test import choose_poly_build_points, face_coloured, place_quad
from scenario import run_scenario_on_mesh

FILL_TOOL = (1878, 607)     # the toolbar's "Fill" (Poly Fill) button
APPLY_BUTTON = (1698, 952)  # the control panel's "Apply", shown while a preview exists
# The patch on the flank: quads of 70 px between these lines; the hole is
# the second column's middle row.
X = [760, 830, 900, 970]
Y = [830, 760, 690, 620]
HOLE = ((X[1] + X[2]) // 2, (Y[1] + Y[2]) // 2)
# Each extrusion: a drag from just inside an edge to where its far edge goes.
EXTRUSIONS = [((X[1] + 3, 795), (X[2], 795)), ((X[2] + 3, 795), (X[3], 795)),      # the bottom row
              ((795, Y[1] - 3), (795, Y[2])), ((935, Y[1] - 3), (935, Y[2])),      # up from its ends
              ((795, Y[2] - 3), (795, Y[3])),                                      # the top left quad
              ((X[1] + 3, 655), (X[2], 655))]  # its right neighbour, welded on the hole's top right corner
# The hole's four edges, at their middles.
HOLE_EDGES = [(HOLE[0], Y[1]), (HOLE[0], Y[2]), (X[1], HOLE[1]), (X[2], HOLE[1])]
OUTLINE = (20, 100, 200)   # the hover outline, the viewport's accent colour
PREVIEW = (90, 200, 255)   # the preview's wires
HANDLE = (255, 180, 80)    # its control vertices


def near(shot, point, colour, reach=3):
    """Whether a pixel within `reach` of `point` shows `colour`."""
    x0, y0 = point
    return any(close(shot.pixel(x, y), colour, 16) for x in range(x0 - reach, x0 + reach + 1)
               for y in range(y0 - reach, y0 + reach + 1))


def face_shown(shot, middle):
    """Whether most of four points round a quad's middle show the face
    colour: off the middle, where the shading of the quad's two triangles
    can meet."""
    x, y = middle
    return sum(face_coloured(shot.pixel(x + dx, y + dy)) for dx, dy in [(0, 20), (0, -20), (20, 0), (-20, 0)]) >= 3


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop

    def build_round_a_hole():
        choose_poly_build_points(session)
        place_quad(desktop, ((X[0] + X[1]) // 2, (Y[0] + Y[1]) // 2), (X[1] - X[0]) // 2)
        desktop.click_taken(*EXTRUDE_OPTION)
        for start, end in EXTRUSIONS:
            paced_drag(desktop, start, end, 6)
        desktop.xdotool("mousemove", 200, 200)
        middles = [((X[i] + X[i + 1]) // 2, (Y[j] + Y[j + 1]) // 2) for i in range(3) for j in range(3)]
        quads = [m for m in middles if m != HOLE and m != ((X[2] + X[3]) // 2, (Y[2] + Y[3]) // 2)]

        def round_the_hole():
            shot = session.shot("patch")
            return all(face_shown(shot, m) for m in quads) and not face_shown(shot, HOLE)
        wait_for("seven quads round an empty square on the flank", round_the_hole, STEP_BOUND, interval=0.5)

    def outline_the_hole():
        desktop.click_taken(*FILL_TOOL)
        desktop.xdotool("mousemove", HOLE[0], Y[1] - 8)
        wait_for("the whole hole outlined under the pointer",
                 lambda: all(near(session.shot("hover"), e, OUTLINE) for e in HOLE_EDGES), STEP_BOUND, interval=0.5)

    def preview_the_fill():
        desktop.click_taken(HOLE[0], Y[1] - 8)
        desktop.xdotool("mousemove", 200, 200)
        corners = [(X[1], Y[1]), (X[2], Y[1])]

        def previewed():
            shot = session.shot("preview")
            return all(near(shot, e, PREVIEW) for e in HOLE_EDGES) and all(near(shot, c, HANDLE) for c in corners)
        wait_for("the fill's wires round the hole and its two handles on the lower corners", previewed, STEP_BOUND,
                 interval=0.5)
        if face_shown(session.last_shot, HOLE):
            raise StepFailed("the hole shows a face before the fill is applied")

    def apply_and_count():
        desktop.click_taken(*APPLY_BUTTON)
        desktop.xdotool("mousemove", 200, 200)
        wait_for("the hole filled with a face", lambda: face_shown(session.shot("applied"), HOLE),
                 STEP_BOUND, interval=0.5)
        save_in_dialog(session, open_save_dialog(session), saved_path)
        counts = saved_edit_mesh(saved_path)
        hcon, _, _ = saved_topology(saved_path)
        loops = boundary_loops(hcon)
        print(f"[e2e] saved: {counts[0]} vertices, {counts[1]} edges, faces of sizes {counts[2]}, holes {loops}",
              flush=True)
        # Eight quads of a 3 x 3 grid with its top right corner missing; an
        # unwelded corner would give 16 vertices and 23 edges.
        if counts != (15, 22, [4] * 8):
            raise StepFailed(f"the saved edit mesh has {counts[0]} vertices, {counts[1]} edges and faces of sizes "
                             f"{counts[2]}, not 15, 22 and eight quads")
        if loops != [12]:
            raise StepFailed(f"the boundary loops have {loops} edges, not the outer twelve alone")
        check_one_fan_per_vertex(saved_path)

    session.step("the window opens on the 1.4-million-triangle elephant and zooms onto its body",
                 lambda: open_zoomed(session, mesh_path))
    session.step("Poly Build makes seven quads round a square hole on the flank", build_round_a_hole)
    session.step("Poly Fill outlines the whole hole under the pointer", outline_the_hole)
    session.step("a click shows the fill's preview before it is applied", preview_the_fill)
    session.step("the control panel's Apply fills the hole: eight quads, no hole left", apply_and_count)


def main():
    return run_scenario_on_mesh(__doc__, "curved_hole_fill", "elephant.obj", write_elephant_obj, run_session,
                                saved_file="elephant.tv3")


if __name__ == "__main__":
    sys.exit(main())
