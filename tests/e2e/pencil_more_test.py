#!/usr/bin/env python3
"""End-to-end test of the bake stage's Pencil: import a mesh to edit, go to
the bake stage, whose default tool is the Pencil, and draw a stroke with
it. While the button is held the stroke is drawn as a line in the stage's
green. The stroke is no gesture; it runs along edges of the mesh, so the
release marks them as hard edges: the stroke's line goes and the bake view
draws those edges' wires in its place. Ctrl+Z takes the marking back and
leaves the view as it was.

    pencil_more_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys
import time

from control_test import EDIT_MESH_CHOICE_FROM_IMPORT, LogWatch
from desktop_session import close, wait_for
from import_orbit_save_test import STEP_BOUND, click_and_wait_for_import, modal_buttons, write_sphere_obj
from pencil_test import stroke_band
from scenario import run_scenario_on_mesh

# The bake stage's accent, the colour of the Pencil's stroke line there.
BAKE_ACCENT = (30, 130, 30)


def share_on_stroke_line(shot, start, end, samples=21):
    """The share of points along the straight stroke from `start` to `end`
    with the stroke line's colour within a pixel of them. The line is drawn
    over the whole picture in that very colour; the hard-edge wires under
    the bake view's half-transparent thin wires come within 40 of it."""
    def coloured(x, y):
        return any(close(shot.pixel(x + dx, y + dy), BAKE_ACCENT, 24) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    hits = 0
    for i in range(samples):
        x = start[0] + (end[0] - start[0]) * i // (samples - 1)
        y = start[1] + (end[1] - start[1]) * i // (samples - 1)
        hits += 1 if coloured(x, y) else 0
    return hits / samples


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
        click_and_wait_for_import(session, (x, y))
        wait_for("the import modal to close", lambda: not modal_buttons(session.shot("imported"), area), STEP_BOUND,
                 interval=0.5)
        seen["log"] = LogWatch(session.program)

    def bake_stage():
        retopology = session.shot("retopology-stage")
        desktop.key("shift+3")
        wait_for("the bake stage", lambda: seen["log"].has("Discriminant(124)"), STEP_BOUND, interval=0.2)
        view = session.viewport()
        cx, cy = view.center()
        seen["start"], seen["end"] = (cx - 120, cy - 20), (cx + 120, cy + 40)
        band = stroke_band(seen["start"], seen["end"])

        # The retopology stage's shaded sphere can stay on screen for a
        # while after the switch (a still picture, but not the bake view);
        # the bake view draws the sphere as wires over black.
        def bake_view_drawn():
            shot = session.shot("bake-view")
            return shot if shot.fraction_unlike(retopology, band) > 0.3 else None
        wait_for("the bake view drawn in place of the retopology stage's", bake_view_drawn, STEP_BOUND, interval=0.3)
        seen["before"] = session.wait_for_still("bake-stage", band)

    def draw_and_see_the_line():
        (x0, y0), (x1, y1) = seen["start"], seen["end"]
        band = stroke_band(seen["start"], seen["end"])
        desktop.move_taken(x0, y0)
        desktop.xdotool("mousedown", 1)
        steps = 30
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait

        def green_line():
            shot = session.shot("drawing")
            drawn = shot.fraction_unlike_colour(BAKE_ACCENT, band, tolerance=40, step=1) < 0.995
            return shot if drawn and share_on_stroke_line(shot, seen["start"], seen["end"]) > 0.7 else None
        wait_for("the stroke drawn in the bake stage's green while held", green_line, STEP_BOUND, interval=0.3)

    def release_and_see_the_hard_edges():
        desktop.xdotool("mouseup", 1)
        (x1, y1) = seen["end"]
        desktop.xdotool("mousemove", x1 + 150, y1 + 150)
        band = stroke_band(seen["start"], seen["end"])

        # The wires cross the straight stroke only here and there.
        def marked():
            shot = session.shot("released")
            line_gone = share_on_stroke_line(shot, seen["start"], seen["end"]) < 0.3
            return shot if line_gone and shot.fraction_unlike(seen["before"], band) > 0.01 else None
        wait_for("the line gone after the release and the marked edges' wires drawn", marked, STEP_BOUND,
                 interval=0.5)

    def undo_and_see_the_view_as_before():
        desktop.key("ctrl+z")
        band = stroke_band(seen["start"], seen["end"])

        def as_before():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["before"], band) < 0.01 else None
        wait_for("the view as before after Ctrl+Z", as_before, STEP_BOUND, interval=0.5)

    session.step("import a mesh to edit", import_as_edit_mesh)
    session.step("go to the bake stage", bake_stage)
    session.step("draw a stroke with the Pencil and see its line", draw_and_see_the_line)
    session.step("release it: the line goes and the edges it ran along show as hard edges",
                 release_and_see_the_hard_edges)
    session.step("Ctrl+Z takes the marking back and the view is as before", undo_and_see_the_view_as_before)


def main():
    return run_scenario_on_mesh(__doc__, "pencil_more", "sphere.obj", write_sphere_obj, run_session)


if __name__ == "__main__":
    sys.exit(main())
