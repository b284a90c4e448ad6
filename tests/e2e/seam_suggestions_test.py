#!/usr/bin/env python3
"""End-to-end test of the seam suggestions: import a closed capped cylinder
with no UVs as the edit mesh, go to the unwrap stage and give it a texture
set; the learned seams appear as orange dashed wires. "Apply all seams" in
the Pencil's suggestions panel turns them into seams, "Unwrap" lays the
checker over the cylinder, and "Pack Islands" lays its charts apart in the
UV view.

    seam_suggestions_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import math
import re
import sys

from control_test import (PACK_FROM_BOTTOM_RIGHT, UNWRAP_FROM_BOTTOM_RIGHT, UNWRAP_TASK, click_until_task_ended,
                          corner_point, most_islands_in_a_row, start_with_edit_mesh, unwrap_stage_with_a_texture_set,
                          uv_region)
from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario_on_mesh

SIDES, RINGS = 16, 4
# The suggestions panel's button, above the stage actions (right-handed
# layout, default spacing), from the window's bottom right corner.
APPLY_ALL_SEAMS_FROM_BOTTOM_RIGHT = (-257, -152)


def write_cylinder_obj(path):
    """A closed cylinder standing on the ground plane's axis (y up): SIDES x
    RINGS quads and two SIDES-gon caps, positions only."""
    with open(path, "w") as out:
        for j in range(RINGS + 1):
            for i in range(SIDES):
                a = 2 * math.pi * i / SIDES
                out.write(f"v {math.cos(a):.6f} {3.0 * j / RINGS - 1.5:.6f} {math.sin(a):.6f}\n")
        for j in range(RINGS):
            for i in range(SIDES):
                a, b = j * SIDES + i + 1, j * SIDES + (i + 1) % SIDES + 1
                out.write(f"f {a} {a + SIDES} {b + SIDES} {b}\n")
        out.write("f " + " ".join(str(i + 1) for i in range(SIDES)) + "\n")
        top = RINGS * SIDES
        out.write("f " + " ".join(str(top + i + 1) for i in reversed(range(SIDES))) + "\n")


def count_pixels(shot, region, keep, step=2):
    return sum(1 for y in range(region.y, region.y + region.height, step)
               for x in range(region.x, region.x + region.width, step) if keep(shot.pixel(x, y)))


def predicted_orange(pixel):
    r, g, b = pixel
    return r > 150 and r - g > 50 and g - b > 20


def checker_white(pixel):
    return min(pixel) >= 190


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def wait_for_pixels(what, label, keep, enough):
        """Screenshots until `enough(n)` holds for the number n of sampled
        pixels in the middle of the window that `keep` accepts."""
        def counted():
            shot = session.shot(label)
            return shot if enough(count_pixels(shot, session.program.area().inset(0.2), keep)) else None
        return wait_for(what, counted, STEP_BOUND, interval=0.5)

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def predicted_seams_shown():
        unwrap_stage_with_a_texture_set(session, seen["log"])

        shot = wait_for_pixels("the predicted seams drawn in orange", "predicted", predicted_orange,
                               lambda n: n >= 100)
        seen["white"] = count_pixels(shot, session.program.area().inset(0.2), checker_white)

    def apply_all_seams():
        area = session.program.area()
        desktop.click(*corner_point(area, APPLY_ALL_SEAMS_FROM_BOTTOM_RIGHT, from_bottom=True))
        wait_for("the seams applied", lambda: seen["log"].has("Discriminant(55)"), STEP_BOUND, interval=0.2)
        wait_for_pixels("the predictions drawn as seams now", "applied", predicted_orange, lambda n: n < 10)

    def unwrap_it():
        area = session.program.area()
        click_until_task_ended(session, corner_point(area, UNWRAP_FROM_BOTTOM_RIGHT, from_bottom=True), 10,
                               UNWRAP_TASK, "the unwrap request")
        wait_for_pixels("the checker over the cylinder", "unwrapped", checker_white,
                        lambda n: n >= seen["white"] + 1000)

    def pack_the_charts():
        area = session.program.area()
        desktop.click(*corner_point(area, PACK_FROM_BOTTOM_RIGHT, from_bottom=True))
        packed = re.compile(r"Applying (\d+) packed islands")

        def applied():
            with open(session.program.log_path, errors="replace") as log:
                found = packed.search(log.read())
            return int(found.group(1)) if found else None
        islands = wait_for("the packing result", applied, STEP_BOUND, interval=0.5)
        if islands < 2:
            raise StepFailed(f"the seams left {islands} island: the closed cylinder was not cut into disks")
        region = uv_region(area)
        shot = session.wait_for_still("packed", region)
        most = most_islands_in_a_row(shot, region)
        print(f"[e2e] {islands} packed islands, up to {most} apart in a row of the UV view", flush=True)
        if most < 2:
            raise StepFailed("no row of the UV view crosses two islands apart from each other")

    session.step("import a closed cylinder as the edit mesh", import_as_edit_mesh)
    session.step("unwrap stage with a texture set: the predicted seams", predicted_seams_shown)
    session.step("Apply all seams in the suggestions panel", apply_all_seams)
    session.step("Unwrap in the control panel", unwrap_it)
    session.step("Pack Islands: the charts apart in the UV view", pack_the_charts)


def main():
    return run_scenario_on_mesh(__doc__, "seam_suggestions", "cylinder.obj", write_cylinder_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
