#!/usr/bin/env python3
"""The main control panel in the running program: import a cube whose six
faces each carry their own UV square, go to the unwrap stage, give it a
texture set through the stage's notices, then press "Unwrap" and "Pack
Islands" in the control panel. While the pack runs the panel shows only the
task form; afterwards the UV view shows the six islands side by side.

Usage: control_test.py <tavrilo binary> <screenshot folder>
"""

import os
import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, click_and_wait_for_import, modal_buttons
from scenario import run_scenario

# Where things sit, measured in the window (right-handed layout, default
# spacing): from the modal's "Import" button to the "Edit Mesh / Unwrap"
# usage choice, from the window's top right corner to the notice card's
# button, and from its bottom right corner to the stage actions that the
# control panel holds.
EDIT_MESH_CHOICE_FROM_IMPORT = (71, -148)
NOTICE_BUTTON_FROM_TOP_RIGHT = (-401, 218)
UNWRAP_FROM_BOTTOM_RIGHT = (-257, -96)
PACK_FROM_BOTTOM_RIGHT = (-257, -60)
# The title of the unwrap's task, as its form shows it.
UNWRAP_TASK = "Unwrap"
# The control panel's corner of the window, its column of stage actions.
PANEL_FROM_BOTTOM_RIGHT = Rect(-684, -165, 560, 130)

# The UV view's empty texture space, between the packed islands, and the
# stage's accent, which fills the task form's progress bar.
UV_BACKGROUND = (32, 32, 32)
ACCENT = (200, 100, 0)


def handled(discriminant):
    """The log line of a document message the program has handled (the
    whole line: Discriminant(10) is not Discriminant(101))."""
    return f"after processing message: Discriminant({discriminant})\n"


def click_until_handled(session, point, discriminant, what):
    """Clicks `point` and waits until the program has handled the message
    once more and ended that turn, its frame drawn."""
    desktop = session.desktop
    before = desktop.said(handled(discriminant))
    desktop.click(*point)
    desktop.wait_for_said(handled(discriminant), before, what, STEP_BOUND)


def task_line(kind, title):
    """The whole log line of a document task's start ("Started") or end
    ("Ended", once its result is applied) or cancel ("Cancelled")."""
    return f"[Task] {kind}: {title}\n"


def click_until_task_ended(session, point, discriminant, title, what):
    """Clicks `point` until the program has handled the message, then waits
    for the task it started, titled `title`, to start and to end, and for
    the turn that collected it to end, its frame drawn."""
    desktop = session.desktop
    started, ended = desktop.said(task_line("Started", title)), desktop.said(task_line("Ended", title))
    click_until_handled(session, point, discriminant, what)
    desktop.wait_for_said(task_line("Started", title), started, f"the task of {what} to start", STEP_BOUND)
    desktop.wait_for_said(task_line("Ended", title), ended, f"the task of {what} to end", STEP_BOUND)


def write_cube_obj(path):
    """A cube whose six faces each map to the whole UV square: six islands,
    all on top of each other until they are packed."""
    with open(path, "w") as out:
        for x, y, z in [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1),
                        (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]:
            out.write(f"v {x} {y} {z}\n")
        for u, v in [(0, 0), (1, 0), (1, 1), (0, 1)]:
            out.write(f"vt {u} {v}\n")
        for face in [(1, 4, 3, 2), (5, 6, 7, 8), (1, 2, 6, 5), (2, 3, 7, 6), (3, 4, 8, 7), (4, 1, 5, 8)]:
            out.write("f " + " ".join(f"{v}/{i + 1}" for i, v in enumerate(face)) + "\n")


def corner_point(area, offset, from_right=True, from_bottom=False):
    x = area.x + area.width + offset[0] if from_right else area.x + offset[0]
    y = area.y + area.height + offset[1] if from_bottom else area.y + offset[1]
    return x, y


def panel_region(area):
    r = PANEL_FROM_BOTTOM_RIGHT
    return Rect(area.x + area.width + r.x, area.y + area.height + r.y, r.width, r.height)


def uv_region(area):
    """The UV view left of the toolbar and the control panel's column."""
    return Rect(area.x + 40, area.y + 80, area.width - 700, area.height - 160)


def island_runs(shot, region, y):
    """How many separate islands a row of the region crosses: stretches of
    checker pixels (light grey or white) at least 24 px long, apart from
    each other by pixels that are not checker (the UV view's background, or
    the outlines where two islands lie only the padding apart)."""
    runs, length, gap = 0, 0, True
    for x in range(region.x, region.x + region.width):
        pixel = shot.pixel(x, y)
        if min(pixel) >= 140:
            length += 1
            if length == 24 and gap:
                runs += 1
                gap = False
        else:
            length = 0
            gap = True
    return runs


def most_islands_in_a_row(shot, region):
    """The most islands apart from each other that one of 15 rows across
    the region crosses."""
    rows = [region.y + region.height * k // 16 for k in range(1, 16)]
    return max(island_runs(shot, region, y) for y in rows)


def background_share(shot, region):
    return 1.0 - shot.fraction_unlike_colour(UV_BACKGROUND, region, tolerance=12, step=4)


class LogWatch:
    """Lines the program wrote, read again on each poll."""

    def __init__(self, program):
        self.program = program

    def has(self, text):
        with open(self.program.log_path, errors="replace") as log:
            return text in log.read()


def start_with_edit_mesh(session, mesh_path):
    """Starts the program on `mesh_path`, imports it as the edit mesh through
    the import modal's usage choice, and answers a watch on its log."""
    session.start(mesh_path)
    area = session.program.area()
    buttons = wait_for("the import modal's buttons",
                       lambda: modal_buttons(session.shot("import-modal"), area), STEP_BOUND, interval=0.5)
    x, y = buttons[-1].center()
    session.desktop.click(x + EDIT_MESH_CHOICE_FROM_IMPORT[0], y + EDIT_MESH_CHOICE_FROM_IMPORT[1])
    click_and_wait_for_import(session, (x, y))
    wait_for("the import modal to close", lambda: not modal_buttons(session.shot("imported"), area), STEP_BOUND,
             interval=0.5)
    return LogWatch(session.program)


def unwrap_stage_with_a_texture_set(session, log, enter=None):
    """Shift+2 (or `enter()`) to the unwrap stage, then a texture set and
    its assignment through the stage's notice card (`log` watches the
    program's log)."""
    desktop = session.desktop
    area = session.program.area()
    if enter:
        enter()
    else:
        desktop.key_taken("shift+2")
    wait_for("the unwrap stage", lambda: log.has("Discriminant(124)"), STEP_BOUND, interval=0.2)
    for message, what in [("Discriminant(101)", "a texture set"), ("Discriminant(106)", "its assignment")]:
        def press_the_notice_button(m=message):
            # A notification arriving above the notice card (the seam
            # request's answer on entering the stage) pushes the card
            # down for a while: press again until the message is seen.
            # A press while the card still fades in may miss it too.
            desktop.click_taken(*corner_point(area, NOTICE_BUTTON_FROM_TOP_RIGHT))
            try:
                wait_for(what, lambda: log.has(m), 3, interval=0.2)
                return True
            except StepFailed:
                return False

        wait_for(what, press_the_notice_button, STEP_BOUND, interval=0.5)


def run_control_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def unwrap_stage_with_texture_set():
        unwrap_stage_with_a_texture_set(session, seen["log"])
        seen["panel"] = session.wait_for_still("unwrap-stage", panel_region(session.program.area()))

    def unwrap_from_the_control_panel():
        area = session.program.area()
        click_until_task_ended(session, corner_point(area, UNWRAP_FROM_BOTTOM_RIGHT, from_bottom=True), 10,
                               UNWRAP_TASK, "the unwrap request")
        # The task form gives way to the stage's actions once it has ended.
        wait_for("the stage actions back in the control panel",
                 lambda: session.shot("unwrapped").fraction_unlike(seen["panel"], panel_region(area)) < 0.02,
                 STEP_BOUND, interval=0.5)

    def pack_from_the_control_panel():
        area = session.program.area()
        click_until_handled(session, corner_point(area, PACK_FROM_BOTTOM_RIGHT, from_bottom=True), 11,
                            "the pack request")
        # While it packs, the panel is the task form with its progress bar
        # and the UV view shows the six islands still on top of each other.
        # A fast machine may finish before a screenshot catches it.
        def form_or_result():
            if seen["log"].has("Applying 6 packed islands"):
                return "result"
            shot = session.shot("packing")
            return shot if shot.fraction_unlike_colour(ACCENT, panel_region(area), tolerance=30, step=1) < 0.999 \
                else None
        running = wait_for("the task form or the packing result", form_or_result, STEP_BOUND, interval=0.2)
        if running != "result":
            seen["overlapping"] = background_share(running, uv_region(area))
            print(f"[e2e] task form seen while packing: {running.path}", flush=True)
        wait_for("the packing result", lambda: seen["log"].has("Applying 6 packed islands"), STEP_BOUND,
                 interval=0.5)

    def packed_islands_in_the_uv_view():
        area = session.program.area()
        region = uv_region(area)
        shot = session.wait_for_still("packed", region)
        background = background_share(shot, region)
        most = most_islands_in_a_row(shot, region)
        before = seen.get("overlapping", 0.0)
        print(f"[e2e] UV view: background {before:.0%} while packing, {background:.0%} after; "
              f"up to {most} islands apart in a row", flush=True)
        if background < before + 0.05:
            raise StepFailed("the UV view shows no new space between islands: nothing was packed apart")
        if most < 2:
            raise StepFailed("no row of the UV view crosses two islands apart from each other")

    session.step("import the cube as the edit mesh", import_as_edit_mesh)
    session.step("unwrap stage with a texture set", unwrap_stage_with_texture_set)
    session.step("Unwrap in the control panel", unwrap_from_the_control_panel)
    session.step("Pack Islands in the control panel", pack_from_the_control_panel)
    session.step("the packed islands in the UV view", packed_islands_in_the_uv_view)


def main():
    def run(session, work_dir):
        mesh_path = os.path.join(work_dir, "cube.obj")
        write_cube_obj(mesh_path)
        run_control_session(session, mesh_path)

    return run_scenario(__doc__, "control", run)


if __name__ == "__main__":
    sys.exit(main())
