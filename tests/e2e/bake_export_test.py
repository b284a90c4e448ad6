#!/usr/bin/env python3
"""From import to a checked GLB, as a person does it: import a flat square
as the edit mesh and a coloured bowl under a roof as its target, unwrap
and pack it, give it a texture set, bake colour, normal and occlusion at
256 x 256, look at the bake view's display modes (Flat Color shows the
target's colour at each place, Tangent Normal leans as the bowl climbs,
Occlusion darkens under the roof), export a GLB from the
Document inspector and check it with the Khronos glTF validator and with
tests/bake/sample_export.py, which samples each of its maps at its UVs
(the colour must be the target's at each face, the normal must tilt as
the bowl does and, decoded in the GLB's own tangent frames, point as the
target's does, the occlusion must darken under the roof).

usage: bake_export_test.py <tavrilo> <output folder>
"""

import json
import math
import os
import struct
import subprocess
import sys

from control_test import (PACK_FROM_BOTTOM_RIGHT, UNWRAP_FROM_BOTTOM_RIGHT, UNWRAP_TASK, click_until_task_ended,
                          corner_point, panel_region, start_with_edit_mesh, unwrap_stage_with_a_texture_set)
from desktop_session import Rect, StepFailed, wait_for
from export_test import close_without_saving, type_into_file_dialog
from import_orbit_save_test import STEP_BOUND
from polybuild_test import write_square_obj
from scenario import run_scenario

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLER = os.path.join(HERE, "..", "bake", "sample_export.py")
VALIDATOR = os.path.join(HERE, "..", "oracles", "gltf_validate.cjs")
# Debian's Python, with numpy and PIL (scripts/setup installs both).
DEBIAN_PYTHON = "/usr/bin/python3"

# The target: a bowl whose height climbs along the diagonal (x + y) / √2
# under the edit mesh at z = 0, and a roof over the half where x + y > 0.
# Both along a diagonal, so that an image read upside down disagrees
# whichever way the packer turns the island.
DIAGONAL = (math.sqrt(0.5), math.sqrt(0.5), 0.0)
BOWL_FROM = -math.sqrt(0.5)
BOWL_CURVATURE = 0.2
FLOOR = -0.5
ROOF = 0.55

# Where things sit in the window (right-handed layout, default spacing),
# from its top right corner: the notice card's button (the first; the
# second lies below it), the bake settings' Occlusion toggle and the
# Resolution field in the EditMesh inspector, its "Bake Texture Set", the
# Viewport inspector's display modes, the Document inspector's "glTF"
# scene format and its Export button (below the summary of a document
# never saved: "Currently Editing:" over an empty name). From the
# window's middle: the resolution chooser's "256 x 256" and its Confirm.
IMPORT_TARGET_FROM_TOP_RIGHT = (-401, 218)
OCCLUSION_TOGGLE_FROM_TOP_RIGHT = (-50, 245)
RESOLUTION_FROM_TOP_RIGHT = (-112, 405)
BAKE_TEXTURE_SET_FROM_TOP_RIGHT = (-202, 92)
DISPLAY_MODES_FROM_TOP_RIGHT = {"Shaded": (-290, 268), "Flat Color": (-112, 268),
                                "Tangent Normal": (-290, 339), "Occlusion": (-290, 374)}
GLTF_FROM_TOP_RIGHT = (-112, 468)
EXPORT_FROM_TOP_RIGHT = (-290, 323)
RESOLUTION_256_FROM_MIDDLE = (-96, -32)
CONFIRM_FROM_MIDDLE = (-1, 74)


def write_target_obj(path, n=24, scale=1.0):
    """The bowl over [-1, 1]² with vertex colours (red climbs with x, green
    with y over the edit mesh) and the roof, one quad reaching far; its
    positions times `scale`."""
    with open(path, "w") as out:
        for j in range(n + 1):
            for i in range(n + 1):
                x, y = -1.0 + 2.0 * i / n, -1.0 + 2.0 * j / n
                d = DIAGONAL[0] * x + DIAGONAL[1] * y - BOWL_FROM
                z = FLOOR + BOWL_CURVATURE * d * d
                red, green = min(max(x + 0.5, 0.0), 1.0), min(max(y + 0.5, 0.0), 1.0)
                out.write(f"v {x * scale:.6f} {y * scale:.6f} {z * scale:.6f} {red:.6f} {green:.6f} 0.235294\n")
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                out.write(f"f {a} {a + 1} {a + n + 2} {a + n + 1}\n")
        first = (n + 1) ** 2 + 1
        for x, y in [(2.0, -2.0), (4.0, 0.0), (0.0, 4.0), (-2.0, 2.0)]:
            out.write(f"v {x * scale} {y * scale} {ROOF * scale} 1 1 1\n")
        out.write(f"f {first} {first + 1} {first + 2} {first + 3}\n")


def what_the_maps_hold(path, target):
    """The sampler's description of the target, whose mesh is the OBJ file
    `target`."""
    with open(path, "w") as out:
        json.dump({"color_ramp": {"red": [-0.5, 0.5], "green": [-0.5, 0.5]},
                   "normal_tilt": {"direction": DIAGONAL, "from": BOWL_FROM, "curvature": BOWL_CURVATURE},
                   "normal_direction": {"target": target, "median_degrees": 1.0, "p95_degrees": 1.5},
                   "occlusion_falls_along": {"direction": DIAGONAL}}, out)


def plane_on_screen(shot, view):
    """The baked plane's box in `view`, where the camera faces it: its
    pixels that are not black along the middle row and column."""
    cx, cy = view.center()
    xs = [x for x in range(view.x, view.x + view.width) if max(shot.pixel(x, cy)) > 30]
    ys = [y for y in range(view.y, view.y + view.height) if max(shot.pixel(cx, y)) > 30]
    if not xs or not ys:
        raise StepFailed(f"no plane in the middle of the view: {shot.path}")
    return Rect(xs[0], ys[0], xs[-1] - xs[0] + 1, ys[-1] - ys[0] + 1)


# Places on the plane as fractions from its left and bottom edges, inside
# the quads of its 6 x 6 grid and off their edges and diagonals, where the
# bake view draws wires: left, right, top, bottom, top right, bottom left.
PLANE_PLACES = [(1.3 / 6, 3.6 / 6), (4.3 / 6, 3.6 / 6), (3.3 / 6, 4.6 / 6), (3.3 / 6, 1.6 / 6), (4.3 / 6, 4.6 / 6),
                (1.3 / 6, 1.6 / 6)]


def plane_points(shot, view):
    """The PLANE_PLACES on the screen: ((x, y), (fx, fy)) each."""
    box = plane_on_screen(shot, view)
    return [((box.x + int(fx * box.width), box.y + int((1 - fy) * box.height)), (fx, fy)) for fx, fy in PLANE_PLACES]


def check_flat_color(shot, view):
    """The colour map shows the target's own colour at each place: red
    climbs to the right, green upwards."""
    for (x, y), (fx, fy) in plane_points(shot, view):
        want = (255 * fx, 255 * fy, 60)
        got = shot.pixel(x, y)
        if max(abs(a - b) for a, b in zip(got, want)) > 16:
            raise StepFailed(f"Flat Color shows {got} at {fx:.0%} across and {fy:.0%} up the plane, the target has "
                             f"{tuple(round(w) for w in want)} there ({shot.path})")


def normal_tilt(pixel):
    return math.hypot((pixel[0] - 127.5) / 127.5, (pixel[1] - 127.5) / 127.5)


def check_tangent_normal(shot, view):
    """The normal map leans away from the flat edit mesh more where the bowl
    climbs steeper, towards the top right."""
    points = plane_points(shot, view)
    for (x, y), _ in points:
        if shot.pixel(x, y)[2] < 220:
            raise StepFailed(f"Tangent Normal shows {shot.pixel(x, y)}, not a normal near the surface's ({shot.path})")
    low, high = normal_tilt(shot.pixel(*points[5][0])), normal_tilt(shot.pixel(*points[4][0]))
    if high < low + 0.1:
        raise StepFailed(f"Tangent Normal tilts {low:.2f} at the bottom left and {high:.2f} at the top right, where "
                         f"the bowl is steeper ({shot.path})")


def check_occlusion(shot, view):
    """The occlusion map is grey, darker under the roof at the top right."""
    points = plane_points(shot, view)
    for (x, y), _ in points:
        r, g, b = shot.pixel(x, y)
        if max(r, g, b) - min(r, g, b) > 6:
            raise StepFailed(f"Occlusion shows {(r, g, b)}, not grey ({shot.path})")
    open_side, roofed = shot.pixel(*points[5][0])[0], shot.pixel(*points[4][0])[0]
    if roofed > open_side - 40:
        raise StepFailed(f"Occlusion is {open_side} at the bottom left and {roofed} under the roof at the top right "
                         f"({shot.path})")


def glb_image_sizes(path):
    """(width, height) of each PNG the GLB carries, from its IHDR."""
    with open(path, "rb") as glb:
        data = glb.read()
    length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + length])
    binary = data[20 + length + 8:]
    sizes = []
    for image in doc.get("images", []):
        view = doc["bufferViews"][image["bufferView"]]
        start = view.get("byteOffset", 0)
        sizes.append(struct.unpack_from(">II", binary, start + 16))
    return sizes


def run_session(session, meshes, folder):
    desktop = session.desktop
    seen = {}

    def area():
        return session.program.area()

    def at(offset):
        return corner_point(area(), offset)

    def from_middle(offset):
        x, y = area().center()
        return x + offset[0], y + offset[1]

    def click_until_changed(what, point, before, region, label):
        """Clicks `point` until `region` differs from `before`, a few
        seconds apart."""
        def changed():
            shot = session.shot(label)
            return shot if shot.fraction_unlike(before, region) >= 0.02 else None

        def clicked():
            desktop.click(*point)
            try:
                return wait_for(what, changed, 3, interval=0.3)
            except StepFailed:
                return None
        return wait_for(what, clicked, STEP_BOUND, interval=0.5)

    def open_file_dialog_with(point):
        shown = set(desktop.visible_windows())
        desktop.click(*point)
        return wait_for("a file dialog", lambda: session.windows_since(shown), STEP_BOUND)[0]

    def import_the_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, meshes["plane"])

    def import_the_target():
        dialog = open_file_dialog_with(at(IMPORT_TARGET_FROM_TOP_RIGHT))
        type_into_file_dialog(session, dialog, meshes["target"], lambda: seen["log"].has("Creating Target from"))
        session.wait_for_still("target", area())

    def unwrap_and_pack():
        log = seen["log"]
        unwrap_stage_with_a_texture_set(session, log)
        panel = session.wait_for_still("unwrap-stage", panel_region(area()))
        click_until_task_ended(session, corner_point(area(), UNWRAP_FROM_BOTTOM_RIGHT, from_bottom=True), 10,
                               UNWRAP_TASK, "the unwrap request")
        wait_for("the stage actions back in the control panel",
                 lambda: session.shot("unwrapped").fraction_unlike(panel, panel_region(area())) < 0.02,
                 STEP_BOUND, interval=0.5)
        desktop.click(*corner_point(area(), PACK_FROM_BOTTOM_RIGHT, from_bottom=True))
        wait_for("the packed island", lambda: log.has("Applying 1 packed islands"), STEP_BOUND, interval=0.5)

    def bake_all_three_maps():
        log = seen["log"]
        desktop.focus(session.program.window)
        desktop.key("shift+3")
        desktop.key("1")
        inspector = Rect(area().x + area().width - 400, area().y + 60, 400, 500)
        before = session.wait_for_still("bake-settings", inspector)
        # Occlusion is off by default; turned on, its samples and denoise
        # rows push the rest of the settings down.
        desktop.click(*at(OCCLUSION_TOGGLE_FROM_TOP_RIGHT))
        session.wait_for_change("the occlusion rows", before, "occlusion-on", inspector, 0.02)
        settings = session.wait_for_still("occlusion-on", inspector)
        desktop.click(*at(RESOLUTION_FROM_TOP_RIGHT))
        chooser = Rect(*from_middle((-160, -110)), 320, 220)
        session.wait_for_change("the resolution chooser", settings, "resolution-chooser", chooser, 0.2)
        # The chooser fades in; a click before it has settled is lost, and
        # a second one on the same preset does no harm.
        shown = session.wait_for_still("resolution-chooser", chooser)
        confirm_x, confirm_y = from_middle(CONFIRM_FROM_MIDDLE)
        click_until_changed("256 x 256 named on the Confirm button", from_middle(RESOLUTION_256_FROM_MIDDLE), shown,
                            Rect(confirm_x - 150, confirm_y - 12, 300, 24), "resolution-256")
        desktop.click(confirm_x, confirm_y)
        field_x, field_y = at(RESOLUTION_FROM_TOP_RIGHT)
        session.wait_for_change("256 x 256 in the Resolution field", settings, "resolution-chosen",
                                Rect(field_x - 80, field_y - 12, 160, 24), 0.02)
        session.wait_for_still("resolution-chosen", inspector)
        desktop.click(*at(BAKE_TEXTURE_SET_FROM_TOP_RIGHT))
        wait_for("the bake to end", lambda: log.has("Bake task finalized"), STEP_BOUND, interval=0.5)

    def display_modes():
        desktop.focus(session.program.window)
        desktop.key("2")
        view = session.viewport()
        session.wait_for_still("viewport-inspector", Rect(area().x + area().width - 400, area().y + 60, 400, 500))
        shots = {}
        for mode, offset in DISPLAY_MODES_FROM_TOP_RIGHT.items():
            label = f"mode-{mode.lower().replace(' ', '-')}"
            if shots:
                # Each mode draws the plane unlike the one before it.
                click_until_changed(f"the plane drawn in {mode}", at(offset), list(shots.values())[-1], view, label)
            else:
                desktop.click(*at(offset))
            desktop.xdotool("mousemove", view.x, view.y + view.height)
            shot = session.wait_for_still(label, view)
            if shot.fraction_not_black(view) < 0.2:
                raise StepFailed(f"{mode}: the baked plane is not drawn ({shot.path})")
            shots[mode] = shot
        if shots["Flat Color"].fraction_unlike(shots["Shaded"], view) < 0.1:
            raise StepFailed(f"Flat Color looks like Shaded: {shots['Flat Color'].path}")
        check_flat_color(shots["Flat Color"], view)
        check_tangent_normal(shots["Tangent Normal"], view)
        check_occlusion(shots["Occlusion"], view)

    def export_a_glb():
        desktop.focus(session.program.window)
        desktop.key("4")
        inspector = Rect(area().x + area().width - 400, area().y + 60, 400, 500)
        before = session.wait_for_still("document-inspector", inspector)
        click_until_changed("the export summary for glTF", at(GLTF_FROM_TOP_RIGHT), before, inspector, "gltf-chosen")
        session.wait_for_still("gltf-chosen", inspector)
        dialog = open_file_dialog_with(at(EXPORT_FROM_TOP_RIGHT))

        def written():
            return [n for n in os.listdir(folder) if n.endswith(".glb")]
        type_into_file_dialog(session, dialog, folder + "/", written)
        wait_for("the folder dialog to close", lambda: dialog not in desktop.visible_windows(), STEP_BOUND)
        seen["glb"] = os.path.join(folder, written()[0])

    def the_glb_is_valid():
        report = subprocess.run(["node", VALIDATOR, seen["glb"]], capture_output=True, text=True, timeout=60)
        if report.returncode != 0 or f"{seen['glb']} 0 " not in report.stdout:
            raise StepFailed(f"the glTF validator rejects {seen['glb']}:\n{report.stdout}{report.stderr}")
        sizes = glb_image_sizes(seen["glb"])
        if sizes != [(256, 256)] * 3:
            raise StepFailed(f"expected three 256 x 256 maps in the GLB, found {sizes}")

    def its_maps_line_up_with_its_uvs():
        truth = os.path.join(folder, "..", "maps.json")
        # The sampler reads the target where the document holds it, in the
        # edit mesh's space.
        what_the_maps_hold(truth, meshes["target in space"])
        report = subprocess.run([DEBIAN_PYTHON, SAMPLER, truth, seen["glb"]], capture_output=True, text=True,
                                timeout=60)
        print(f"[e2e] {report.stdout.strip()}", flush=True)
        if report.returncode != 0 or "color=72 normal=72 occlusion=72 frame=72 " not in report.stdout:
            raise StepFailed(f"the maps do not line up with the UVs:\n{report.stdout}{report.stderr}")

    session.step("import a flat square as the edit mesh", import_the_edit_mesh)
    session.step("import its target through the notice card's file dialog", import_the_target)
    session.step("unwrap stage: a texture set, Unwrap, Pack Islands", unwrap_and_pack)
    session.step("bake stage: colour, normal and occlusion baked at 256 x 256", bake_all_three_maps)
    session.step("the bake view's display modes", display_modes)
    session.step("export a GLB from the Document inspector", export_a_glb)
    session.step("the glTF validator accepts it, with its three maps", the_glb_is_valid)
    session.step("each map sampled at the GLB's UVs holds what the target has there", its_maps_line_up_with_its_uvs)
    session.step("closing the window without saving ends the program", lambda: close_without_saving(session))


def main():
    def run(session, work_dir):
        meshes = {"plane": os.path.join(work_dir, "plane.obj"), "target": os.path.join(work_dir, "target.obj"),
                  "target in space": os.path.join(work_dir, "target_in_space.obj")}
        # Side 2 at z = 0: the import's Normalize Scale brings it to
        # [-0.5, 0.5]², and the target, imported after it, by the same
        # frame: written twice as large, it lies there as described above.
        write_square_obj(meshes["plane"], 6)
        write_target_obj(meshes["target"], scale=2.0)
        write_target_obj(meshes["target in space"])
        folder = os.path.join(work_dir, "exported")
        os.makedirs(folder)
        run_session(session, meshes, folder)

    return run_scenario(__doc__, "bake_export", run)


if __name__ == "__main__":
    sys.exit(main())
