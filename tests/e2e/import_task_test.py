#!/usr/bin/env python3
"""A long import in the running program: the program starts on a binary
STL of eight million triangles that the test writes. The file is read
and, once "Import" is pressed, its target is built in the background: the
control panel shows the import's task form, the window answers keys
meanwhile, and the form's "Cancel" stops the import without a target.

Usage: import_task_test.py <tavrilo binary> <screenshot folder>
"""

import math
import os
import struct
import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, modal_buttons
from scenario import run_scenario_on_mesh

# The grid's side: 2 * GRID_SIDE^2 triangles, so that building the target
# takes a second or two even on a fast machine (about 2 GB at its peak).
GRID_SIDE = 2000
# Where things sit, measured in the window (right-handed layout, default
# spacing): the task form's "Cancel" from the window's bottom right corner,
# and the control panel's corner of the window that holds the form.
CANCEL_FROM_BOTTOM_RIGHT = (-160, -140)
PANEL_FROM_BOTTOM_RIGHT = Rect(-684, -165, 560, 130)
# The form's progress bar, about 320 pixels wide, and the share of it that
# counts as moved: more than the rounded end its empty fill shows.
BAR_FROM_BOTTOM_RIGHT = Rect(-470, -90, 340, 20)
BAR_WIDTH = 320
BAR_MOVED = 0.05
# A stage change is logged as this document message.
STAGE_MESSAGE = "Discriminant(124)"


def write_grid_stl(path, n=GRID_SIDE):
    """A wavy n x n grid of quads, two triangles each, as binary STL."""
    with open(path, "wb") as out:
        out.write(b"\0" * 80)
        out.write(struct.pack("<I", 2 * n * n))
        row_format = "<" + "12fH" * (2 * n)
        for j in range(n):
            y0, y1 = j / n, (j + 1) / n
            values = []
            for i in range(n):
                x0, x1 = i / n, (i + 1) / n
                z = [0.02 * math.sin(9 * x) * math.cos(7 * y) for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]
                values += [0, 0, 1, x0, y0, z[0], x1, y0, z[1], x1, y1, z[3], 0]
                values += [0, 0, 1, x0, y0, z[0], x1, y1, z[3], x0, y1, z[2], 0]
            out.write(struct.pack(row_format, *values))


class LogWatch:
    """Lines the program wrote, read again on each poll."""

    def __init__(self, program):
        self.program = program

    def count(self, text):
        with open(self.program.log_path, errors="replace") as log:
            return log.read().count(text)

    def has(self, text):
        return self.count(text) > 0


def corner(area, offset):
    return area.x + area.width + offset[0], area.y + area.height + offset[1]


def panel_region(area):
    r = PANEL_FROM_BOTTOM_RIGHT
    return Rect(area.x + area.width + r.x, area.y + area.height + r.y, r.width, r.height)


def bar_fill(shot, area):
    """The share of the progress bar filled with the accent colour: the
    columns of its region that hold a blue pixel."""
    r = BAR_FROM_BOTTOM_RIGHT
    region = Rect(area.x + area.width + r.x, area.y + area.height + r.y, r.width, r.height).clipped(
        shot.width, shot.height)

    def blue(x, y):
        red, _, b = shot.pixel(x, y)
        return b > 120 and b > red + 60

    columns = sum(1 for x in range(region.x, region.x + region.width)
                  if any(blue(x, y) for y in range(region.y, region.y + region.height)))
    return columns / BAR_WIDTH


def viewport(area):
    """The middle of the window, clear of the panels along its edges."""
    return Rect(area.x + area.width // 4, area.y + area.height // 4, area.width // 3, area.height // 2)


def run_import_task_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def still_building():
        if seen["log"].has("[Import] Adding"):
            raise StepFailed("the target was built before the step could see the import run: use a larger mesh")

    def start_and_read():
        session.start(mesh_path)
        seen["log"] = LogWatch(session.program)
        session.wait_for_frame("started")
        area = session.program.area()
        seen["buttons"] = wait_for("the import modal's buttons after the file was read",
                                   lambda: modal_buttons(session.shot("import-modal"), area), STEP_BOUND * 2,
                                   interval=0.5)

    def press_import():
        x, y = seen["buttons"][-1].center()
        desktop.focus(session.program.window)
        desktop.click(x, y)
        wait_for("the build to start", lambda: seen["log"].has("[Import] Building"), STEP_BOUND, interval=0.05)

    def keys_answered_while_building():
        # Quick, so that the build is still running for Cancel: a stage
        # change there and back, then the task form's picture.
        before = seen["log"].count(STAGE_MESSAGE)
        desktop.key("shift+2")
        wait_for("the stage change while the target builds",
                 lambda: seen["log"].count(STAGE_MESSAGE) > before, 5, interval=0.05)
        desktop.key("shift+1")
        wait_for("the stage change back", lambda: seen["log"].count(STAGE_MESSAGE) > before + 1, 5, interval=0.05)
        seen["form"] = session.shot("task-form")
        still_building()
        print(f"[e2e] task form while building: {seen['form'].path}", flush=True)

    def bar_moves_while_building():
        # The build reports per phase, so its bar leaves 0 before it ends.
        area = session.program.area()
        def moved():
            fill = bar_fill(session.shot("bar-moved"), area)
            return fill if fill >= BAR_MOVED else None

        fill = wait_for("the progress bar to move", moved, 5, interval=0.1)
        still_building()
        print(f"[e2e] progress bar filled while building: {fill:.2f}", flush=True)

    def cancel_stops_the_import():
        area = session.program.area()
        desktop.click(*corner(area, CANCEL_FROM_BOTTOM_RIGHT))
        wait_for("the import to be cancelled", lambda: seen["log"].has("[Import] Cancelled"), 5, interval=0.1)
        still_building()
        # The form gives way to the tool's block once the import has ended.
        wait_for("the task form to leave the control panel",
                 lambda: session.shot("cancelled").fraction_unlike(seen["form"], panel_region(area)) >= 0.02,
                 STEP_BOUND, interval=0.5)

    def no_target_after_cancel():
        area = session.program.area()
        # Once the cancelled build's thread has ended, nothing of it can be
        # added any more.
        wait_for("the cancelled build to end", lambda: seen["log"].has("[Task] Ended after its cancel: Import\n"),
                 STEP_BOUND, interval=0.2)
        if seen["log"].has("[Import] Adding"):
            raise StepFailed("the cancelled import still added its target")
        region = viewport(area)
        shot = session.shot("no-target")
        background = shot.commonest_colour(region)
        if shot.fraction_unlike_colour(background, region) >= 0.02:
            raise StepFailed("the viewport shows a mesh after the import was cancelled")

    session.step("the program starts on a large STL and reads it for the import modal", start_and_read)
    session.step("Import starts building the target in the background", press_import)
    session.step("the window answers keys while the target builds, its task form shown", keys_answered_while_building)
    session.step("the task form's bar moves while the target builds", bar_moves_while_building)
    session.step("the task form's Cancel stops the import", cancel_stops_the_import)
    session.step("a cancelled import leaves no target", no_target_after_cancel)


def main():
    return run_scenario_on_mesh(__doc__, "import_task", "grid.stl", write_grid_stl, run_import_task_session)


if __name__ == "__main__":
    sys.exit(main())
