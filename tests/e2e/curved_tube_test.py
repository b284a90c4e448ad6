#!/usr/bin/env python3
"""End-to-end test of Poly Contour along a limb of a curved, dense target:
CGAL's elephant refined to about 1.4 million triangles, imported and zoomed
onto its body as in curved_target_test. Poly Contour ("Tube" on the
toolbar) shows the ring round the front leg under the pointer; a drag down
the leg makes a band of quads between two rings; a drag from the band's
lower boundary hands over to Poly Extend and extends the band further down
the leg. The saved document holds three closed rings of twelve vertices
joined by 24 quads: the middle ring's vertices have four edges, the end
rings' three, both ends are holes of twelve edges, and no edge has
collapsed to nothing.

    curved_tube_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import math
import struct
import sys

from contour_knife_test import ring_coloured
from curved_target_test import (boundary_loops, check_one_fan_per_vertex, open_zoomed, paced_drag, saved_edit_mesh,
                                saved_topology, valences, write_elephant_obj)
from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog
from outliner_test import read_saved_model
from polybuild_test import face_coloured
from scenario import run_scenario_on_mesh

TUBE_TOOL = (1878, 666)  # the toolbar's "Tube" (Poly Contour) button
# The front leg after the zoom: upright, about 90 px wide around x = 1088,
# from the belly (y = 845) to the foot (y = 1010). The column below lies
# between two of the band's lengthwise edges.
LEG_X = 1076
RING_Y, BAND_END = 870, 930
EXTENSION = 60  # the drag past the band's lower boundary
COUNT = 12  # the contour vertex count the control panel starts with


def saved_positions(path):
    positions = read_saved_model(path)["objects"][0]["editmesh"]["source_mesh"]["vdata"]["positions"]
    return [struct.unpack_from("<3f", positions, 12 * i) for i in range(len(positions) // 12)]


def edge_lengths(hcon, positions):
    """The length of each edge: from the head of its first half-edge to
    the head of its twin."""
    return [math.dist(positions[hcon[2 * e][1]], positions[hcon[2 * e + 1][1]]) for e in range(len(hcon) // 2)]


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    seen = {}

    def ring_round_the_leg():
        desktop.click_taken(*TUBE_TOOL)
        desktop.xdotool("mousemove", LEG_X, RING_Y)

        def ring_on_both_sides():
            # Left and right of the leg's middle, level with the pointer:
            # the ring goes round the leg (the pointer's ring at its place
            # before lies further left and higher).
            shot = session.shot("ring")
            sides = [range(LEG_X - 60, LEG_X - 20), range(LEG_X + 20, LEG_X + 60)]
            return all(any(ring_coloured(shot.pixel(x, y)) for x in xs for y in range(RING_Y - 25, RING_Y + 25))
                       for xs in sides)
        wait_for("the contour ring round the leg under the pointer", ring_on_both_sides, STEP_BOUND, interval=0.5)

    def band_down_the_leg():
        paced_drag(desktop, (LEG_X, RING_Y), (LEG_X, BAND_END), 6)
        desktop.xdotool("mousemove", 200, 200)
        middle = (LEG_X, (RING_Y + BAND_END) // 2)
        wait_for("the band's quads over the leg", lambda: face_coloured(session.shot("band").pixel(*middle)),
                 STEP_BOUND, interval=0.5)
        shot = session.last_shot
        # The lower ring runs round the front of the leg below the pointer's
        # last place: the band's faces end there.
        y = middle[1]
        while y < 1075 and (face_coloured(shot.pixel(LEG_X, y)) or face_coloured(shot.pixel(LEG_X, y + 3))):
            y += 1
        seen["boundary"] = y
        print(f"[e2e] the band's lower boundary at y = {y}", flush=True)

    def extend_down_the_leg():
        start = (LEG_X, seen["boundary"] + 2)
        paced_drag(desktop, start, (LEG_X, start[1] + EXTENSION), 6)
        desktop.xdotool("mousemove", 200, 200)
        below = (LEG_X, seen["boundary"] + EXTENSION // 2)
        wait_for("the extension's quads below the band", lambda: face_coloured(session.shot("extended").pixel(*below)),
                 STEP_BOUND, interval=0.5)

    def save_and_count():
        save_in_dialog(session, open_save_dialog(session), saved_path)
        vertices, edges, sizes = saved_edit_mesh(saved_path)
        hcon, _, _ = saved_topology(saved_path)
        print(f"[e2e] saved: {vertices} vertices, {edges} edges, faces of sizes {sorted(set(sizes))}", flush=True)
        if (vertices, edges, sizes) != (3 * COUNT, 5 * COUNT, [4] * (2 * COUNT)):
            raise StepFailed(f"the saved edit mesh has {vertices} vertices, {edges} edges and faces of sizes {sizes}, "
                             f"not {3 * COUNT}, {5 * COUNT} and {2 * COUNT} quads")
        loops = boundary_loops(hcon)
        if loops != [COUNT, COUNT]:
            raise StepFailed(f"the tube's holes have {loops} edges, not two closed rings of {COUNT}")
        check_one_fan_per_vertex(saved_path)
        valence = sorted(valences(hcon, vertices))
        if valence != [3] * (2 * COUNT) + [4] * COUNT:
            raise StepFailed(f"the vertices have {valence} edges, not three on the end rings and four in the middle")
        lengths = edge_lengths(hcon, saved_positions(saved_path))
        if min(lengths) < 0.2 * sum(lengths) / len(lengths):
            raise StepFailed(f"an edge of length {min(lengths):.6f} has all but collapsed (mean "
                             f"{sum(lengths) / len(lengths):.6f}): a ring lies on another")

    session.step("the window opens on the 1.4-million-triangle elephant and zooms onto its body",
                 lambda: open_zoomed(session, mesh_path))
    session.step("Poly Contour shows the ring round the front leg under the pointer", ring_round_the_leg)
    session.step("a drag down the leg makes a band of quads between two rings", band_down_the_leg)
    session.step("a drag from the band's lower boundary extends it down the leg", extend_down_the_leg)
    session.step("the saved document holds three closed rings of quads", save_and_count)


def main():
    return run_scenario_on_mesh(__doc__, "curved_tube", "elephant.obj", write_elephant_obj, run_session,
                                saved_file="elephant.tv3")


if __name__ == "__main__":
    sys.exit(main())
