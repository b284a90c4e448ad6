"""End-to-end test of the EditMesh inspector: import a mesh, open the
inspector with its key, mirror the X axis with the inspector's "X" button
(the button fills with the axis colour, the axis's snap and flip row
appears and the viewport draws the symmetry plane in the axis colour), and
undo it with Ctrl+Z.

    editmesh_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from desktop_session import Rect, close, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh, write_sphere_obj
from scenario import run_scenario_on_mesh

# The X axis's colour, in which the inspector draws the "X" letter, the
# outline of the mirrored axis's button and the chips of its row.
X_AXIS_RED = (224, 72, 72)


def inspector_side(window):
    """The right-hand quarter of the window's upper half, where the
    inspector opens."""
    return Rect(window.x + window.width * 3 // 4, window.y, window.width // 4, window.height // 2)


def red_pixels(shot, region):
    """The pixels of `region` in the X axis's colour."""
    r = region.clipped(shot.width, shot.height)
    return [(x, y) for y in range(r.y, r.y + r.height) for x in range(r.x, r.x + r.width)
            if close(shot.pixel(x, y), X_AXIS_RED, 40)]


def reddish_pixels(shot, region, step=2):
    """The pixels of `region` clearly redder than grey: in the viewport,
    where the mesh is grey on black, only the X symmetry plane is."""
    def reddish(x, y):
        r, g, b = shot.pixel(x, y)
        return r > g + 40 and r > b + 40
    c = region.clipped(shot.width, shot.height)
    return [(x, y) for y in range(c.y, c.y + c.height, step) for x in range(c.x, c.x + c.width, step)
            if reddish(x, y)]


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def start():
        start_with_mesh(session, mesh_path)

    def open_inspector():
        window = session.program.area()
        desktop.focus(session.program.window)
        desktop.key("1")

        def letter_shown():
            red = red_pixels(session.shot("inspector"), inspector_side(window))
            return red if len(red) >= 4 else None
        letter = wait_for("the inspector's red \"X\" button", letter_shown, STEP_BOUND, interval=0.5)
        xs, ys = [p[0] for p in letter], [p[1] for p in letter]
        seen["x_button"] = ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
        seen["red_before"] = len(letter)
        seen["region"] = inspector_side(window)

    def mirror_x():
        seen["plane_before"] = len(reddish_pixels(session.last_shot, session.viewport()))
        desktop.click(*seen["x_button"])

        def outlined_and_drawn():
            shot = session.shot("x-mirrored")
            red = red_pixels(shot, seen["region"])
            plane = reddish_pixels(shot, session.viewport())
            if len(red) >= 8 * seen["red_before"] and len(plane) >= seen["plane_before"] + 20:
                return shot
            return None
        wait_for("the \"X\" button outlined in red and the symmetry plane drawn", outlined_and_drawn, STEP_BOUND,
                 interval=0.5)

    def undo_mirror():
        desktop.xdotool("mousemove", seen["region"].x - 200, seen["region"].y + 400)
        desktop.key("ctrl+z")

        def plain():
            shot = session.shot("undone")
            red = red_pixels(shot, seen["region"])
            plane = reddish_pixels(shot, session.viewport())
            if len(red) <= 2 * seen["red_before"] and len(plane) <= seen["plane_before"] + 5:
                return shot
            return None
        wait_for("the \"X\" button back to its plain face and no symmetry plane", plain, STEP_BOUND, interval=0.5)

    session.step("import a mesh", start)
    session.step("open the EditMesh inspector", open_inspector)
    session.step("mirror the X axis from the inspector and see its plane", mirror_x)
    session.step("undo the mirroring", undo_mirror)


def main():
    return run_scenario_on_mesh(__doc__, "editmesh", "sphere.obj", write_sphere_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
