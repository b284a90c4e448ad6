#!/usr/bin/env python3
"""End-to-end test of the gizmo tools, with real input in the default
1920 x 1080 window.

Retopology stage: import a sphere as the target, turn on X symmetry in the
EditMesh inspector, press "Modify Origin", grab the symmetry plane where it
crosses the sphere and drag it sideways; the plane follows, and Ctrl+Z puts
it back.

UV stage: import a UV-mapped plane as the edit mesh, give it a texture
set, pack it (which shows the UV view), select its island, choose UV
Transform, drag the gizmo's body; the island follows, and Ctrl+Z puts it
back. Distribute then shows its first layout at once, and Escape puts the
packed island back. With the Viewport inspector open over the UV view, the Unwrap tab
goes back to the 3D scene, and the inspector's content then reads
"3D Scene".

    transform_tools_test.py <tavrilo binary> <output folder for screenshots and logs>

The checks read the picture: the red symmetry plane line in a band below
the gizmo, and the island's checker over the dark UV background.
"""

import os
import sys

from control_test import LogWatch, unwrap_stage_with_a_texture_set
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, confirm_import_modal, write_sphere_obj
from scenario import run_scenario

# Where the default window shows the controls used.
EDITMESH_TAB = (1675, 30)
SYMMETRY_X = (1600, 117)
MODIFY_ORIGIN = (1630, 208)
EDIT_MESH_USAGE = (1022, 526)
UNWRAP_STAGE = (1469, 30)
PACK_ISLANDS = (1676, 1020)
ISLAND_TOOL = (1878, 636)
UV_TRANSFORM_TOOL = (1878, 695)
VIEWPORT_TAB = (1716, 30)
DISTRIBUTE = (1567, 781)  # among the Island tool's actions

# The plane crosses the sphere's top half here, beyond the gizmo's reach.
PLANE_GRAB = (965, 372)
PLANE_SHIFT = 80
PLANE_BAND = Rect(880, 640, 260, 60)

# The packed island fills the UV tile; dragged down and to the left it
# covers the dark background beside the tile.
ISLAND_PRESS = (963, 527)
ISLAND_DROP = (567, 824)
BESIDE_TILE = Rect(60, 700, 220, 300)
# Just left of the UV tile, which the packed island fills.
LEFT_OF_TILE = Rect(220, 300, 90, 400)
# Inside the UV tile, where the 3D view shows the background.
IN_TILE = Rect(400, 100, 300, 200)
# Beside the labels of the Viewport inspector's "3D Scene" and "2D UVs"
# choices: the chosen one is lighter.
SCENE_CHOICE = (1556, 166)
UVS_CHOICE = (1738, 166)


def scene_chosen(shot):
    """Whether the inspector's content choice reads "3D Scene" (None when
    neither choice is clearly the chosen one)."""
    scene, uvs = sum(shot.pixel(*SCENE_CHOICE)), sum(shot.pixel(*UVS_CHOICE))
    if abs(scene - uvs) < 45:
        return None
    return scene > uvs


def red_line_x(shot, band):
    """The mean column of the clearly red pixels in `band`, or None."""
    xs = []
    for y in range(band.y, band.y + band.height, 4):
        for x in range(band.x, band.x + band.width):
            r, g, b = shot.pixel(x, y)[:3]
            if r > g + 60 and r > b + 60:
                xs.append(x)
    return sum(xs) / len(xs) if xs else None


def checker_fraction(shot, region):
    """The share of `region` showing the island's checker: brighter than
    the dark UV background and its grid lines."""
    points = [(x, y) for y in range(region.y, region.y + region.height, 6)
              for x in range(region.x, region.x + region.width, 6)]
    bright = sum(1 for x, y in points if sum(shot.pixel(x, y)[:3]) > 3 * 64)
    return bright / len(points)


def write_uv_plane_obj(path, n=4):
    """A flat square of n x n quads with UVs over [0.1, 0.7]^2: one island."""
    with open(path, "w") as obj:
        obj.write("o Plane\n")
        for j in range(n + 1):
            for i in range(n + 1):
                obj.write(f"v {i / n * 2 - 1:.4f} {j / n * 2 - 1:.4f} 0\n")
        for j in range(n + 1):
            for i in range(n + 1):
                obj.write(f"vt {0.1 + i / n * 0.6:.4f} {0.1 + j / n * 0.6:.4f}\n")
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                corners = (a, a + 1, a + n + 2, a + n + 1)
                obj.write("f " + " ".join(f"{c}/{c}" for c in corners) + "\n")


# The program's line when packed islands are applied.
PACKED = "packed islands"


def run_symmetry_session(session, sphere_path):
    desktop = session.desktop
    seen = {}

    def start_with_sphere():
        session.start(sphere_path)
        session.wait_for_frame("started")
        confirm_import_modal(session)
        session.wait_for_still("imported-still", session.viewport())

    def choose_modify_origin():
        desktop.click_taken(*EDITMESH_TAB)
        desktop.click_taken(*SYMMETRY_X)
        desktop.click(*MODIFY_ORIGIN)
        desktop.xdotool("mousemove", 300, 300)
        seen["x"] = wait_for("the X plane drawn over the sphere",
                             lambda: red_line_x(session.shot("plane"), PLANE_BAND), STEP_BOUND, interval=0.5)

    def drag_plane():
        start = PLANE_GRAB
        desktop.drag(start, (start[0] + PLANE_SHIFT, start[1]))
        desktop.xdotool("mousemove", 300, 300)

        def moved():
            x = red_line_x(session.shot("dragged"), PLANE_BAND)
            return x if x is not None and x > seen["x"] + PLANE_SHIFT / 3 else None
        wait_for("the plane moved towards the drag", moved, STEP_BOUND, interval=0.5)

    def undo_plane():
        desktop.key("ctrl+z")

        def back():
            x = red_line_x(session.shot("undone"), PLANE_BAND)
            return x is not None and abs(x - seen["x"]) < 3
        wait_for("the plane back after Ctrl+Z", back, STEP_BOUND, interval=0.5)

    session.step("import a sphere as the target", start_with_sphere)
    session.step("X symmetry on and Modify Origin chosen in the EditMesh inspector", choose_modify_origin)
    session.step("dragging the plane where it crosses the sphere moves it", drag_plane)
    session.step("Ctrl+Z puts the plane back", undo_plane)
    session.program.stop()


def run_uv_session(session, plane_path):
    desktop = session.desktop

    def start_with_plane():
        session.start(plane_path)
        session.wait_for_frame("started")
        desktop.click_taken(*EDIT_MESH_USAGE)
        confirm_import_modal(session)

    def show_uv_view():
        unwrap_stage_with_a_texture_set(session, LogWatch(session.program),
                                        enter=lambda: desktop.click_taken(*UNWRAP_STAGE))
        packed = desktop.said(PACKED)
        desktop.click_taken(*PACK_ISLANDS)
        desktop.wait_for_said(PACKED, packed, "the islands packed", STEP_BOUND)
        desktop.move_taken(300, 300)
        session.wait_for_still("uv-view", session.program.area())

    def select_and_transform():
        desktop.click_taken(*ISLAND_TOOL)
        desktop.click_taken(*ISLAND_PRESS)
        desktop.click_taken(*UV_TRANSFORM_TOOL)
        desktop.move_taken(300, 300)
        if checker_fraction(session.shot("gizmo"), BESIDE_TILE) > 0.05:
            raise StepFailed("the island already lies beside the tile")
        desktop.drag(ISLAND_PRESS, ISLAND_DROP)
        desktop.xdotool("mousemove", 1300, 200)
        wait_for("the island dragged beside the tile",
                 lambda: checker_fraction(session.shot("moved"), BESIDE_TILE) > 0.5, STEP_BOUND, interval=0.5)

    def undo_transform():
        desktop.key("ctrl+z")
        wait_for("the island back after Ctrl+Z",
                 lambda: checker_fraction(session.shot("uv-undone"), BESIDE_TILE) < 0.05, STEP_BOUND, interval=0.5)

    def back_to_the_scene():
        desktop.click(*VIEWPORT_TAB)
        desktop.xdotool("mousemove", 300, 300)
        # The inspector opens a frame or more after the click: wait for it
        # to read "2D UVs" (it reads nothing until it is drawn).
        wait_for('the inspector reading "2D UVs" over the UV view',
                 lambda: scene_chosen(session.shot("inspector-over-uvs")) is False, STEP_BOUND, interval=0.5)
        desktop.click(*UNWRAP_STAGE)
        desktop.xdotool("mousemove", 300, 300)

        def scene_drawn():
            shot = session.shot("scene")
            return checker_fraction(shot, IN_TILE) < 0.05 and scene_chosen(shot) is True
        wait_for('the 3D scene drawn and "3D Scene" chosen in the inspector', scene_drawn, STEP_BOUND,
                 interval=0.5)

    session.step("import a UV-mapped plane as the edit mesh", start_with_plane)
    session.step("a texture set and Pack Islands show the UV view", show_uv_view)
    session.step("select the island and drag UV Transform's gizmo", select_and_transform)
    session.step("Ctrl+Z puts the island back", undo_transform)
    def distribute_then_escape():
        # Taken before the picture is waited on: two alike pictures from
        # before the click shows its tool would pass for still.
        desktop.click_taken(*ISLAND_TOOL)
        desktop.move_taken(100, 1000)
        packed = session.wait_for_still("island-actions", session.program.area())
        if checker_fraction(packed, LEFT_OF_TILE) > 0.05:
            raise StepFailed("the packed island already reaches left of the tile")
        desktop.click(*DISTRIBUTE)
        desktop.xdotool("mousemove", 100, 1000)
        # The first layout fills the region around the island: its box and
        # a margin, so the island grows past the tile's edge.
        wait_for("Distribute's first layout", lambda: checker_fraction(session.shot("distributed"), LEFT_OF_TILE) > 0.3,
                 STEP_BOUND, interval=0.5)
        desktop.key("Escape")
        wait_for("the packed island back after Escape",
                 lambda: session.shot("escaped").fraction_unlike(packed, session.program.area()) < 0.01, STEP_BOUND,
                 interval=0.5)

    session.step("Distribute shows its first layout at once, and Escape puts the island back", distribute_then_escape)
    session.step("the Unwrap tab shows the 3D scene again, and the inspector says so", back_to_the_scene)


def main():
    def run(session, work_dir):
        sphere_path = os.path.join(work_dir, "sphere.obj")
        write_sphere_obj(sphere_path, stretch=(1.0, 1.0, 1.0))
        run_symmetry_session(session, sphere_path)
        plane_path = os.path.join(work_dir, "plane.obj")
        write_uv_plane_obj(plane_path)
        run_uv_session(session, plane_path)

    return run_scenario(__doc__, "transform_tools", run)


if __name__ == "__main__":
    sys.exit(main())
