#!/usr/bin/env python3
"""End-to-end test of the edit mesh drawn over a curved target: import a
ball as the target, build one large quad on it with Poly Build (corners
half the ball's radius from its middle on the screen, so that the quad's
flat edges and middle pass under the curved surface), and see the quad's
wires along the whole of its edges, not only stubs at its corners, and its
tinted face beside a corner. Then the Pencil's hover over the quad's top
edge, near one end, highlights the edge in the middle too, where it lies
deepest under the ball.

    cage_over_ball_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from curved_fill_test import choose_the_pencil
from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh, write_sphere_obj
from polybuild_test import choose_poly_build_points, place_quad
from scenario import run_scenario_on_mesh


def write_ball_obj(path):
    return write_sphere_obj(path, subdivisions=4, stretch=(1.0, 1.0, 1.0))


def ball_on_screen(shot, view):
    """The ball's middle and radius in pixels: how far the lit target reaches
    from the middle of the view along its row and its column."""
    cx, cy = view.center()

    def reach(dx, dy):
        n = 0
        while max(shot.pixel(cx + dx * (n + 1), cy + dy * (n + 1))) > 40:
            n += 1
        return n

    left, right, up, down = reach(-1, 0), reach(1, 0), reach(0, -1), reach(0, 1)
    centre = (cx + (right - left) // 2, cy + (down - up) // 2)
    return centre, min(left + right, up + down) // 2


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def start():
        start_with_mesh(session, mesh_path)
        area = session.program.area()
        shot = session.wait_for_still("imported", area)
        seen["centre"], seen["radius"] = ball_on_screen(shot, area)

    def build_a_large_quad():
        choose_poly_build_points(session)
        (cx, cy), radius = seen["centre"], seen["radius"]
        place_quad(desktop, (cx, cy), radius // 2)
        desktop.xdotool("mousemove", "200", "200")
        half = radius // 2
        # The wires are darker than the lit ball beside them (faded a little
        # where they lie deepest, in the middle of each edge).
        middles = [(cx, cy - half, 0, 1), (cx + half, cy, 1, 0), (cx, cy + half, 0, 1), (cx - half, cy, 1, 0)]
        inside_corner = (cx - half * 3 // 4, cy + half * 3 // 4)

        def wire_at(shot, x, y, dx, dy):
            across = [max(shot.pixel(x + dx * d, y + dy * d)) for d in range(-4, 5)]
            return min(across) < 0.8 * min(across[0], across[-1])

        def drawn():
            shot = session.shot("quad")
            r, g, b = shot.pixel(*inside_corner)
            return all(wire_at(shot, *m) for m in middles) and b > r + 6
        wait_for("the quad's wires along its whole edges and its face over the ball", drawn, STEP_BOUND,
                 interval=0.5)

    def hover_the_top_edge_with_the_pencil():
        choose_the_pencil(session)
        (cx, cy), radius = seen["centre"], seen["radius"]
        half = radius // 2
        before = session.shot("before-hover")
        desktop.xdotool("mousemove", str(cx - half // 2), str(cy - half))

        def highlighted_in_the_middle():
            # The hover line's blue across the edge's middle, far from the
            # pointer, where it was not before the hover.
            shot = session.shot("edge-hover")
            for d in range(-4, 5):
                r, g, b = shot.pixel(cx, cy - half + d)
                r0, g0, b0 = before.pixel(cx, cy - half + d)
                if b > r + 40 and b > b0 + 20:
                    return True
            return False
        wait_for("the Pencil's edge hover along the whole top edge", highlighted_in_the_middle, STEP_BOUND,
                 interval=0.5)

    session.step("the window opens on a ball named on the command line", start)
    session.step("Poly Build builds a large quad whose wires and face show over the ball", build_a_large_quad)
    session.step("the Pencil's hover shows the top edge in its middle too", hover_the_top_edge_with_the_pencil)


def main():
    return run_scenario_on_mesh(__doc__, "cage_over_ball", "ball.obj", write_ball_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
