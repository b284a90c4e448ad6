#!/usr/bin/env python3
"""End-to-end test of the Poly Extend and Poly Loop tools: import a flat
square as the target, build one quad with Poly Build, choose Poly Extend
on the toolbar and drag the quad's lower edge down into a second quad,
choose Poly Loop and cut a loop across the first, then undo the loop and the
extension one step at a time. Last, Poly Loop again with the right button
pressed while the left one is down: each press cuts a loop, each loop is a
step of its own, and two undos take both back and leave the quad.

    extend_loop_test.py <tavrilo binary> <output folder for screenshots and logs>

The check reads the viewport: edit-mesh faces are tinted blue over the grey
target. The loop itself is not read from the picture; that it is its own
step shows in the extension surviving the first undo.
"""

import sys
import time

from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import choose_poly_build_points, face_coloured, place_quad, write_square_obj
from scenario import run_scenario_on_mesh

# Where the default 1920 x 1080 window shows the toolbar's buttons once the
# history holds a step (the toolbar then starts with "Undo").
EXTEND_BUTTON = (1822, 666)
LOOP_BUTTON = (1878, 547)
# The quad built first, and where the extension lands below it.
QUAD_CENTRE = (915, 420)
QUAD_HALF = 60
EXTENDED_CENTRE = (QUAD_CENTRE[0], QUAD_CENTRE[1] + 2 * QUAD_HALF)


def faces_at(shot):
    return [c for c in (QUAD_CENTRE, EXTENDED_CENTRE) if face_coloured(shot.pixel(*c))]


def move_away(desktop):
    # Off the square, so that no hover preview covers the faces.
    desktop.xdotool("mousemove", "200", "200")


def build_quad(session):
    """Poly Build's four clicks and a click inside build the quad at QUAD_CENTRE."""
    desktop = session.desktop
    x, y = QUAD_CENTRE
    choose_poly_build_points(session)
    place_quad(desktop, (x, y), QUAD_HALF)
    move_away(desktop)
    wait_for("the quad over the target", lambda: faces_at(session.shot("quad")) == [QUAD_CENTRE], STEP_BOUND,
             interval=0.5)


def run_session(session, mesh_path):
    desktop = session.desktop
    x, y = QUAD_CENTRE

    def away():
        move_away(desktop)

    def extend_down():
        desktop.click(*EXTEND_BUTTON)
        time.sleep(1.0)
        edge = (x, y + QUAD_HALF - 4)
        desktop.xdotool("mousemove", edge[0] - 10, edge[1])
        time.sleep(0.5)
        desktop.xdotool("mousemove", *edge)
        time.sleep(1.5)
        session.shot("extend hover")  # the run under the pointer, for a person to look at
        desktop.drag(edge, (x, edge[1] + 2 * QUAD_HALF))
        away()
        wait_for("a second quad below the first",
                 lambda: faces_at(session.shot("extended")) == [QUAD_CENTRE, EXTENDED_CENTRE], STEP_BOUND,
                 interval=0.5)

    def insert_loop():
        desktop.click(*LOOP_BUTTON)
        time.sleep(1.0)
        desktop.xdotool("mousemove", x - QUAD_HALF, y - QUAD_HALF // 2)
        time.sleep(0.5)
        session.shot("loop hover")
        # On the left side of the first quad, a quarter of the way down: the
        # loop crosses that quad above its centre.
        desktop.click(x - QUAD_HALF, y - QUAD_HALF // 2)
        time.sleep(1.0)
        away()
        wait_for("both quads still there",
                 lambda: faces_at(session.shot("loop")) == [QUAD_CENTRE, EXTENDED_CENTRE], STEP_BOUND,
                 interval=0.5)

    def undo_loop_then_extension():
        desktop.key("ctrl+z")
        time.sleep(1.0)
        wait_for("the extension after undoing the loop",
                 lambda: faces_at(session.shot("loop undone")) == [QUAD_CENTRE, EXTENDED_CENTRE], STEP_BOUND,
                 interval=0.5)
        desktop.key("ctrl+z")
        wait_for("the first quad alone after undoing the extension",
                 lambda: faces_at(session.shot("extension undone")) == [QUAD_CENTRE], STEP_BOUND, interval=0.5)

    def loop_with_second_press():
        px, py = x - QUAD_HALF, y - QUAD_HALF // 2
        desktop.xdotool("mousemove", px, py)
        time.sleep(0.5)
        desktop.xdotool("mousedown", "1")
        time.sleep(0.4)
        desktop.xdotool("mousedown", "3")
        time.sleep(0.4)
        desktop.xdotool("mouseup", "3")
        desktop.xdotool("mouseup", "1")
        time.sleep(0.5)
        away()
        session.shot("two loops")  # for a person to look at: two lines across the quad
        for n in (1, 2):
            desktop.key("ctrl+z")
            time.sleep(1.0)
            wait_for(f"the quad after undo {n} of the two loops",
                     lambda: faces_at(session.shot(f"loops undo {n}")) == [QUAD_CENTRE], STEP_BOUND, interval=0.5)

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build builds one quad from four points", lambda: build_quad(session))
    session.step("Poly Extend drags the quad's lower edge into a second quad", extend_down)
    session.step("Poly Loop cuts a loop across the first quad", insert_loop)
    session.step("Ctrl+Z undoes the loop, then the extension", undo_loop_then_extension)
    session.step("a second press cuts a second loop; each loop is one undo", loop_with_second_press)


def main():
    return run_scenario_on_mesh(__doc__, "extend_loop", "square.obj", write_square_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
