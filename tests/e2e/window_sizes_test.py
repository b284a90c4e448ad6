#!/usr/bin/env python3
"""The window at the sizes and in the languages a user runs it: the
smallest supported window (900x600) left-handed in Japanese, and a laptop's
1366x768 right-handed in Chinese. A sphere is imported so that each stage
shows its controls; then each stage is opened by its key, with no
inspector and with each of the four inspectors, and then the retopology
stage's split layout (each stage group keeps a layout of its own) too;
between the two the stats layer opens from its strip and shows and hides
a statistic. Every picture is kept in the screenshot folder for
a person to look at; each step waits for the window to change so that the
picture shows the state it is named after.

Usage: window_sizes_test.py <tavrilo binary> <screenshot folder>
"""

import os
import sys

from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, confirm_import_modal, write_sphere_obj
from scenario import run_scenario

CASES = [
    # `split`: the Viewport inspector's "Split" choice in the window (its
    # place with the inspector at the side of the user's hand).
    # `stats`: the statistics strip with no inspector open, and the first
    # row of the stats layer that opens beside it.
    {"name": "900x600-left-ja", "size": (900, 600), "language": "Japanese", "hand": "Left", "split": (290, 105),
     "stats": ((228, 73), (360, 80))},
    {"name": "1366x768-right-zh", "size": (1366, 768), "language": "Chinese", "hand": "Right",
     "split": (1256, 105), "stats": ((1156, 73), (1000, 80))},
]
STAGES = [("retopo", "shift+1"), ("unwrap", "shift+2"), ("bake", "shift+3")]
INSPECTORS = [("editmesh", "1"), ("viewport", "2"), ("scene", "3"), ("document", "4")]


def write_settings(home, language, hand):
    config = os.path.join(home, ".config", "org.tavrilo.tavrilo-pro")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "settings.toml"), "w") as settings:
        settings.write(f'[system]\nlanguage = "{language}"\nlayout_handeness = "{hand}"\n'
                       "[theme]\n[camera_control]\n[interface]\n"
                       "[tool]\nshow_inference_tutorial = false\n[keymap]\n")


def run_case(session, work_dir, case):
    desktop = session.desktop
    write_settings(session.home, case["language"], case["hand"])
    mesh_path = os.path.join(work_dir, "sphere.obj")
    write_sphere_obj(mesh_path)
    width, height = case["size"]
    prefix = case["name"]
    shots = []

    def start():
        session.start(mesh_path)
        desktop.xdotool("windowsize", session.program.window, str(width), str(height))
        desktop.xdotool("windowmove", session.program.window, "0", "0")
        wait_for(f"the window to be {width}x{height}",
                 lambda: (session.program.area().width, session.program.area().height) == (width, height),
                 STEP_BOUND, interval=0.5)
        session.wait_for_frame(f"{prefix}-started")
        confirm_import_modal(session)

    def press(keys, label, changes=True):
        area = session.program.area()
        before = session.shot(f"{prefix}-before-{label}")
        desktop.focus(session.program.window)
        desktop.key(keys)
        if changes:
            shot = session.wait_for_change(f"the window to show {label}", before, f"{prefix}-{label}", area, 0.002)
        else:
            shot = session.wait_for_still(f"{prefix}-{label}", area)
        shots.append(shot)

    def every_stage_and_inspector():
        for stage, stage_key in STAGES:
            # The program starts in the retopology stage.
            press(stage_key, f"{stage}", changes=stage != "retopo")
            for inspector, key in INSPECTORS:
                press(key, f"{stage}-{inspector}")
                press(key, f"{stage}-{inspector}-closed")

    def click(at, label, least=0.002):
        area = session.program.area()
        before = session.shot(f"{prefix}-before-{label}")
        desktop.click(area.x + at[0], area.y + at[1])
        shots.append(session.wait_for_change(f"the window to show {label}", before, f"{prefix}-{label}", area, least))

    def stats_layer():
        strip, first_row = case["stats"]
        click(strip, "stats-layer")
        click(first_row, "stats-layer-vertex-count-shown")
        click(first_row, "stats-layer-vertex-count-hidden")
        width, height = case["size"]
        click((width // 2, height - 40), "stats-layer-closed")

    def split_layout():
        press("shift+1", "split-retopo", changes=True)
        press("2", "split-retopo-viewport-inspector")
        area = session.program.area()
        before = session.shot(f"{prefix}-before-split")
        desktop.click(area.x + case["split"][0], area.y + case["split"][1])
        shots.append(session.wait_for_change("the window to show two viewports", before, f"{prefix}-split-viewport",
                                             area, 0.01))
        press("2", "split-retopo")
        for inspector, key in INSPECTORS:
            press(key, f"split-retopo-{inspector}")
            press(key, f"split-retopo-{inspector}-closed")

    session.step(f"{prefix}: the window opens at its size and imports the sphere", start)
    session.step(f"{prefix}: each stage with no inspector and with each inspector", every_stage_and_inspector)
    session.step(f"{prefix}: the stats layer beside its strip, a statistic shown and hidden", stats_layer)
    session.step(f"{prefix}: the split layout of the retopology stage, then each stage", split_layout)
    session.program.stop()
    session.program = None
    if not shots:
        raise StepFailed("no screenshot was taken")


def run(session, work_dir):
    for case in CASES:
        run_case(session, work_dir, case)


if __name__ == "__main__":
    sys.exit(run_scenario(__doc__, "window-sizes", run))
