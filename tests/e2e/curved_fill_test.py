#!/usr/bin/env python3
"""End-to-end test of a fill proposal over a curved, dense target, made
with the shipped fill scorer and fill graph model: CGAL's elephant refined
to about 1.4 million triangles (or, with TV_E2E_FILL_MESH=cow or fandisk,
CGAL's cow refined to 1.5 million or its fandisk to 0.8 million), imported
and zoomed onto a smooth part of it. Poly Build makes a row of three quads;
the Pencil draws one C-shaped guide below the row whose ends meet its lower
edge; the proposal is drawn inside the C and nowhere outside it; a click on
it accepts it; the saved document holds only quads, welded to the row (one
piece without holes: vertices - edges + faces = 1) and sharing the lower
edge of each of the row's quads.

    curved_fill_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import os
import sys
import time
from collections import namedtuple

from curved_target_test import ELEPHANT, NO_FACE, ROW_BOTTOM, ROW_TOP, ROW_X, build_a_row, \
    check_one_fan_per_vertex, open_zoomed, saved_edit_mesh, saved_topology, write_refined_obj
from desktop_session import Rect, StepFailed, wait_for
from fill_proposal_test import draw_stroke, inside
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog
from polybuild_test import face_coloured
from scenario import run_scenario_on_mesh

# A target: its CGAL mesh, how often each triangle is split in four, the
# zoom drag onto a smooth part of it, and where the default 1920 x 1080
# window then shows the row's vertical edges and its top and bottom.
Target = namedtuple("Target", "off subdivisions zoom row_x row_top row_bottom")
TARGETS = {
    "elephant": Target(ELEPHANT, 2, 200, ROW_X, ROW_TOP, ROW_BOTTOM),  # the flank
    "cow": Target("data/meshes/cow.off", 4, 300, [700, 800, 900, 1000], 300, 380),  # the flank
    "fandisk": Target("data/meshes/fandisk.off", 3, 300, [500, 600, 700, 800], 300, 380),  # the broad face
}
NAME = os.environ.get("TV_E2E_FILL_MESH", "elephant")
TARGET = TARGETS[NAME]

# The C below the row: down from under the row's first quad, across, and up
# to under its last quad, its ends a few pixels below the row's lower edge,
# 20 px inside the row's end vertices.
C_LEFT, C_RIGHT = TARGET.row_x[0] + 20, TARGET.row_x[3] - 20
# A patch meets the row at the row's vertices: beside the C's ends it may
# reach them.
AT_ENDS = 25
C_TOP, C_BOTTOM = TARGET.row_bottom + 3, TARGET.row_bottom + 75
C_LEGS = [((C_LEFT, C_TOP), (C_LEFT, C_BOTTOM)), ((C_LEFT, C_BOTTOM), (C_RIGHT, C_BOTTOM)),
          ((C_RIGHT, C_BOTTOM), (C_RIGHT, C_TOP))]
# The worker renders about a million triangles, segments and solves off
# the main thread: allow it time.
PROPOSAL_BOUND = 90


def draw_c(desktop):
    """One stroke along the three legs, 25 moves each."""
    desktop.move_taken(*C_LEGS[0][0])
    desktop.xdotool("mousedown", 1)
    for (x0, y0), (x1, y1) in C_LEGS:
        for i in range(1, 26):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // 25, y0 + (y1 - y0) * i // 25)
            time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
    desktop.xdotool("mouseup", 1)


# The Pencil's button in the toolbar of the 1920x1080 right-handed window:
# chosen, its border takes the accent blue.
PENCIL_BUTTON = Rect(1796, 325, 30, 70)


def choose_the_pencil(session):
    """One tap of Q chooses the Pencil, also while frames of the
    1.4-million-triangle target are slow: the tap is timed by when the key
    went down and up, not by when the program read them."""
    def chosen():
        shot = session.shot("pencil")
        for y in range(PENCIL_BUTTON.y, PENCIL_BUTTON.y + PENCIL_BUTTON.height):
            for x in range(PENCIL_BUTTON.x, PENCIL_BUTTON.x + PENCIL_BUTTON.width, 2):
                r, g, b = shot.pixel(x, y)[:3]
                if b > r + 60:
                    return shot
        return None
    session.desktop.key_taken("q")
    wait_for("the Pencil's button shown as chosen after a tap of Q", chosen, STEP_BOUND, interval=0.5)


def changed_pixels(shot, before, region, skip=()):
    out = []
    for y in range(region.y, region.y + region.height, 2):
        for x in range(region.x, region.x + region.width, 2):
            if any(inside(s, x, y) for s in skip):
                continue
            a, b = shot.pixel(x, y)[:3], before.pixel(x, y)[:3]
            if max(abs(p - q) for p, q in zip(a, b)) > 12:
                out.append((x, y))
    return out


ROW_FACES = 3  # the row's quads come first in the saved mesh


def row_edges_shared(saved_path):
    """How many edges of the row's quads the proposal's faces share. The C
    spans every quad's lower edge, so a welded proposal shares three; one
    that ends short of a row vertex lies beside that quad's edge instead,
    along a sliver, and shares fewer."""
    hcon, fcon, _ = saved_topology(saved_path)
    shared = 0
    for first in fcon[:ROW_FACES]:
        h = first
        for _ in range(len(hcon)):
            if hcon[h ^ 1][0] not in (NO_FACE, *range(ROW_FACES)):
                shared += 1
            h = hcon[h][3]
            if h == first:
                break
    return shared


def check_row_and_fill(saved_path):
    """The saved edit mesh holds the row's three quads and more, only
    quads, in one piece without holes (vertices - edges + faces = 1),
    welded along edges: every vertex's faces form one fan."""
    vertices, edges, sizes = saved_edit_mesh(saved_path)
    print(f"[e2e] saved: {vertices} vertices, {edges} edges, faces of sizes {sizes}", flush=True)
    if len(sizes) <= ROW_FACES:
        raise StepFailed(f"the saved edit mesh has {len(sizes)} faces, not the row's three and the proposal's")
    if any(n != 4 for n in sizes):
        raise StepFailed(f"the saved edit mesh has faces of sizes {sizes}, not only quads")
    if vertices - edges + len(sizes) != 1:
        raise StepFailed(f"{vertices} vertices, {edges} edges and {len(sizes)} faces are not one piece "
                         "welded to the row")
    check_one_fan_per_vertex(saved_path)


def draw_the_c_guide(session, seen):
    """Chooses the Pencil once the window has settled and draws the C;
    `seen["before"]` receives the picture before it."""
    session.desktop.focus(session.program.window)
    # Q only once the window has finished with the row: on a loaded
    # machine a key that arrives while a frame is still busy can be taken
    # for a hold, and the stroke would then go to Poly Build.
    session.wait_for_still("row-settled", session.viewport())
    choose_the_pencil(session)
    seen["before"] = session.wait_for_still("before-guide", session.viewport())
    draw_c(session.desktop)
    session.desktop.xdotool("mousemove", 200, 200)
    band = Rect(C_LEFT - 6, C_BOTTOM - 6, C_RIGHT - C_LEFT + 12, 12)
    session.wait_for_change("the C's lower leg drawn", seen["before"], "guide", band, 0.05)


def wait_for_drawn_inside(session, before, inside, legs, outside, what, timeout):
    """Waits until a third of `inside` (leaving the guide's `legs` out)
    changed from `before`, and fails when a region of `outside` changed
    too; returns the picture."""
    def drawn_inside():
        shot = session.shot("proposal")
        changed = changed_pixels(shot, before, inside, legs)
        area = (inside.width // 2) * (inside.height // 2)
        return shot if len(changed) > area // 3 else None
    shot = wait_for(f"the proposal drawn inside {what}", drawn_inside, timeout, interval=1.0)
    for region in outside:
        beside = changed_pixels(shot, before, region, legs)
        if len(beside) > 10:
            raise StepFailed(f"the proposal also shows outside {what}, in {region}: {len(beside)} pixels")
    return shot


def accept_at(session, at, what):
    """A click at `at` accepts the proposal there: its faces are tinted."""
    session.desktop.click_taken(*at)
    session.desktop.xdotool("mousemove", 200, 200)
    wait_for(f"the accepted faces tinted inside {what}",
             lambda: face_coloured(session.shot("accepted").pixel(*at)), STEP_BOUND, interval=0.5)


def run_session(session, mesh_path, saved_path):
    seen = {}
    c_inside = Rect(C_LEFT + 8, C_TOP + 4, C_RIGHT - C_LEFT - 16, C_BOTTOM - C_TOP - 12)
    # Beside the C, left and right of it and below it, on the flank.
    c_outside = [Rect(C_LEFT - AT_ENDS - 60, C_TOP + 4, 60, C_BOTTOM - C_TOP),
                 Rect(C_RIGHT + AT_ENDS, C_TOP + 4, 60, C_BOTTOM - C_TOP),
                 Rect(C_LEFT, C_BOTTOM + 10, C_RIGHT - C_LEFT, 40)]

    def start():
        open_zoomed(session, mesh_path, TARGET.zoom)

    def draw_the_c():
        draw_the_c_guide(session, seen)

    def see_the_proposal():
        legs = [Rect(min(a[0], b[0]) - 8, min(a[1], b[1]) - 8, abs(b[0] - a[0]) + 16, abs(b[1] - a[1]) + 16)
                for a, b in C_LEGS]

        wait_for_drawn_inside(session, seen["before"], c_inside, legs, c_outside, "the C", PROPOSAL_BOUND)

    def accept_and_count():
        accept_at(session, c_inside.center(), "the C")
        save_in_dialog(session, open_save_dialog(session), saved_path)
        check_row_and_fill(saved_path)
        shared = row_edges_shared(saved_path)
        if shared != ROW_FACES:
            raise StepFailed(f"the proposal shares {shared} of the row's {ROW_FACES} lower edges: the rest lie "
                             "beside it")

    session.step(f"the window opens on the refined {NAME} and zooms in", start)
    session.step("Poly Build makes a row of three quads",
                 lambda: build_a_row(session, TARGET.row_x, TARGET.row_top, TARGET.row_bottom))
    session.step("the Pencil draws a C below the row, its ends at the row's lower edge", draw_the_c)
    session.step("the fill proposal is drawn inside the C and not beside it", see_the_proposal)
    session.step("a click accepts it: only quads, welded to the row", accept_and_count)


def main():
    return run_scenario_on_mesh(__doc__, f"curved_fill_{NAME}", f"{NAME}.obj",
                                lambda path: write_refined_obj(path, TARGET.off, TARGET.subdivisions), run_session,
                                saved_file=f"{NAME}.tv3")


if __name__ == "__main__":
    sys.exit(main())
