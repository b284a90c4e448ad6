#!/usr/bin/env python3
"""End-to-end test of the bake stage's Pencil: import a mesh to edit, go to
the bake stage, whose default tool is the Pencil, and draw a stroke with
it. While the button is held the stroke is drawn as a line in the stage's
green; after the release a stroke that is no gesture and ran along no edge
leaves the view as it was.

    pencil_more_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from control_test import EDIT_MESH_CHOICE_FROM_IMPORT, LogWatch
from desktop_session import wait_for
from import_orbit_save_test import STEP_BOUND, modal_buttons, write_sphere_obj
from pencil_test import stroke_band
from scenario import run_scenario_on_mesh

# The bake stage's accent, the colour of the Pencil's stroke line there.
BAKE_ACCENT = (30, 130, 30)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        session.start(mesh_path)
        area = session.program.area()
        buttons = wait_for("the import modal's buttons",
                           lambda: modal_buttons(session.shot("import-modal"), area), STEP_BOUND, interval=0.5)
        x, y = buttons[-1].center()
        desktop.click(x + EDIT_MESH_CHOICE_FROM_IMPORT[0], y + EDIT_MESH_CHOICE_FROM_IMPORT[1])
        desktop.click(x, y)
        wait_for("the import modal to close", lambda: not modal_buttons(session.shot("imported"), area), STEP_BOUND,
                 interval=0.5)
        seen["log"] = LogWatch(session.program)

    def bake_stage():
        desktop.key("shift+3")
        wait_for("the bake stage", lambda: seen["log"].has("Discriminant(124)"), STEP_BOUND, interval=0.2)
        view = session.viewport()
        cx, cy = view.center()
        seen["start"], seen["end"] = (cx - 120, cy - 20), (cx + 120, cy + 40)
        seen["before"] = session.wait_for_still("bake-stage", stroke_band(seen["start"], seen["end"]))

    def draw_and_see_the_line():
        (x0, y0), (x1, y1) = seen["start"], seen["end"]
        band = stroke_band(seen["start"], seen["end"])
        desktop.xdotool("mousemove", x0, y0)
        time.sleep(0.2)
        desktop.xdotool("mousedown", 1)
        steps = 30
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)

        def green_line():
            shot = session.shot("drawing")
            return shot if shot.fraction_unlike_colour(BAKE_ACCENT, band, tolerance=40, step=1) < 0.995 else None
        wait_for("the stroke drawn in the bake stage's green while held", green_line, STEP_BOUND, interval=0.3)

    def release_and_see_it_gone():
        desktop.xdotool("mouseup", 1)
        (x1, y1) = seen["end"]
        desktop.xdotool("mousemove", x1 + 150, y1 + 150)
        band = stroke_band(seen["start"], seen["end"])

        def gone():
            shot = session.shot("released")
            return shot if shot.fraction_unlike(seen["before"], band) < 0.01 else None
        wait_for("the line gone after the release, the view as before", gone, STEP_BOUND, interval=0.5)

    session.step("import a mesh to edit", import_as_edit_mesh)
    session.step("go to the bake stage", bake_stage)
    session.step("draw a stroke with the Pencil and see its line", draw_and_see_the_line)
    session.step("release it and see the view unchanged", release_and_see_it_gone)


def main():
    return run_scenario_on_mesh(__doc__, "pencil_more", "sphere.obj", write_sphere_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
