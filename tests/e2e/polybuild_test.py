#!/usr/bin/env python3
"""End-to-end test of the Poly Build tool: import a flat square as the
target, choose Poly Build with its key, switch it to "Build Points" in the
control panel, place four points and click inside them for each of four
quads, see the quads drawn over the target, save with Ctrl+S through the
file dialog and find the four faces (and no build point left) in the saved
document, undo the last quad and delete the build points it gives back.

    polybuild_test.py <tavrilo binary> <output folder for screenshots and logs>

The viewport checks read each built quad's centre: it shows the edit
mesh's face colour (bluer than the grey target).
"""

import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog, start_with_mesh
from outliner_test import read_saved_model
from scenario import run_scenario_on_mesh

# Where the default 1920 x 1080 window shows the square and the control
# panel's "Build Points" option.
BUILD_POINTS_OPTION = (1205, 999)
DELETE_BUILD_POINTS_BUTTON = (1700, 996)  # shown while the object has build points
QUAD_CENTRES = [(830, 420), (1000, 420), (830, 620), (1000, 620)]
QUAD_HALF = 50


def write_square_obj(path, n=10):
    """A flat square of n x n quads, side 2, in the plane z = 0."""
    with open(path, "w") as obj:
        for j in range(n + 1):
            for i in range(n + 1):
                obj.write(f"v {i / n * 2 - 1:.3f} {j / n * 2 - 1:.3f} 0\n")
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                obj.write(f"f {a} {a + 1} {a + n + 2} {a + n + 1}\n")


def face_coloured(pixel):
    """The edit mesh's faces are tinted blue over the grey target (the
    green preview of a quad to build is not)."""
    r, g, b = pixel[:3]
    return b > r + 15 and b > g + 10


def built_quads(shot):
    return [c for c in QUAD_CENTRES if face_coloured(shot.pixel(*c))]


def saved_edit_mesh_counts(path):
    """The faces and build points of the saved document's edit meshes: the
    topology's face handles and the build points are stored as binary
    buffers of 4-byte words and of three 4-byte floats."""
    faces = points = 0
    for obj in read_saved_model(path).get("objects", []):
        editmesh = obj.get("editmesh", {})
        faces += len(editmesh.get("source_mesh", {}).get("topology", {}).get("fcon", b"")) // 4
        points += len(editmesh.get("build_points", b"")) // 12
    return faces, points


def place_quad(desktop, centre, half=QUAD_HALF):
    """Poly Build with Build Points chosen: four points around `centre`, then
    a click inside them that builds the quad."""
    x, y = centre
    for dx, dy in [(-1, -1), (1, -1), (1, 1), (-1, 1)]:
        desktop.click_taken(x + dx * half, y + dy * half)
    desktop.click_taken(x, y)


def choose_poly_build_points(session):
    """R chooses Poly Build; its block's option switches to Build Points."""
    session.desktop.focus(session.program.window)
    session.desktop.key_taken("r")
    session.desktop.click_taken(*BUILD_POINTS_OPTION)


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop

    def start():
        start_with_mesh(session, mesh_path)

    def choose_build_points():
        choose_poly_build_points(session)

    def build_four_quads():
        for centre in QUAD_CENTRES:
            place_quad(desktop, centre)
        wait_for("four quads over the target", lambda: len(built_quads(session.shot("quads"))) == 4, STEP_BOUND,
                 interval=0.5)

    def save_and_read_faces():
        save_in_dialog(session, open_save_dialog(session), saved_path)
        faces, points = saved_edit_mesh_counts(saved_path)
        if (faces, points) != (4, 0):
            raise StepFailed(f"the saved document holds {faces} faces and {points} build points, not 4 and 0")

    def undo_last():
        # Away from the square, so that no preview covers the quads.
        desktop.focus(session.program.window)
        desktop.xdotool("mousemove", "200", "200")
        desktop.key("ctrl+z")
        wait_for("three quads after the undo",
                 lambda: built_quads(session.shot("undone")) == QUAD_CENTRES[:3], STEP_BOUND, interval=0.5)

    def delete_build_points():
        # The undo gave the last quad's four points back; one of them:
        x, y = QUAD_CENTRES[-1][0] - QUAD_HALF, QUAD_CENTRES[-1][1] - QUAD_HALF
        point = Rect(x - 12, y - 12, 24, 24)
        before = session.shot("points-back")
        desktop.click(*DELETE_BUILD_POINTS_BUTTON)
        session.wait_for_change("the build points to go", before, "points-deleted", point, 0.02)

    session.step("the window opens on a square named on the command line", start)
    session.step("R chooses Poly Build and the control panel switches it to Build Points", choose_build_points)
    session.step("four points and a click inside build each of four quads", build_four_quads)
    session.step("Ctrl+S saves the document with the four faces", save_and_read_faces)
    session.step("Ctrl+Z takes the last quad away and gives its points back", undo_last)
    session.step("Delete Build Points in the control panel removes them", delete_build_points)


def main():
    return run_scenario_on_mesh(__doc__, "polybuild", "square.obj", write_square_obj, run_session, saved_file="quads.tv3")


if __name__ == "__main__":
    sys.exit(main())
