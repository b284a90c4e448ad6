#!/usr/bin/env python3
"""SIGTERM while a file dialog is open, on a private X display: the program
starts on a mesh (its undo history now has a private folder in TMPDIR).
Ctrl+S opens the save dialog; with the dialog still open the main window
is given the focus and a stage key (Shift+2), a tool key (R) and an
inspector key (3) are typed into it: once the dialog is cancelled the
window shows what it showed before, while the same stage key typed
afterwards switches the stage. Ctrl+S opens the dialog again, and SIGTERM
then ends the program at once with status 0, leaving no history folder
behind. TV_E2E_SIGNAL names
another signal to send instead (SIGHUP, SIGQUIT), which must end it the same
way.

usage: signal_in_dialog_test.py <tavrilo> <output folder>
"""

import glob
import os
import signal
import sys

from desktop_session import SCREEN_HEIGHT, SCREEN_WIDTH, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, STOP_BOUND, open_save_dialog, start_with_mesh, write_sphere_obj
from scenario import run_scenario_with_private_tmp


def history_folders(tmp, pid):
    return glob.glob(os.path.join(tmp, f"tavrilo-history-{pid}-*"))


def run_session(session, mesh_path, tmp):
    def start():
        start_with_mesh(session, mesh_path)
        wait_for("the program's history folder", lambda: history_folders(tmp, session.program.process.pid),
                 STEP_BOUND)

    desktop = session.desktop
    seen = {}

    def window_region():
        return session.program.area().clipped(SCREEN_WIDTH, SCREEN_HEIGHT)

    def pointer_on_window():
        # Where the hovering tool draws its marker: the same place in every
        # picture that is compared.
        desktop.focus(session.program.window)

    def keys_behind_dialog_do_nothing():
        pointer_on_window()
        before = session.wait_for_still("before-dialog", window_region())
        dialog = open_save_dialog(session)
        pointer_on_window()
        desktop.key("shift+2")
        desktop.key("r")
        desktop.key("3")
        session.shot("keys-behind-dialog")
        desktop.focus(dialog)
        desktop.key("Escape")
        wait_for("the save dialog to close", lambda: dialog not in desktop.visible_windows(), STEP_BOUND)
        pointer_on_window()
        after = session.wait_for_still("after-dialog", window_region())
        unlike = after.fraction_unlike(before, window_region())
        if unlike > 0.005:
            raise StepFailed(f"the keys typed while the dialog was open changed the window ({unlike:.1%} of it)")
        seen["after"] = after

    def stage_key_acts_without_dialog():
        pointer_on_window()
        desktop.key("shift+2")
        session.wait_for_change("the Unwrap stage", seen["after"], "unwrap-stage", window_region(), 0.02)

    def save_dialog_opens():
        open_save_dialog(session)

    name = os.environ.get("TV_E2E_SIGNAL", "SIGTERM")

    def signal_ends_it():
        program = session.program
        program.process.send_signal(getattr(signal, name))
        status = program.wait_for_end(STOP_BOUND)
        if status is None:
            session.shot("still-running")
            raise StepFailed(f"the program was still running {STOP_BOUND} s after {name}")
        if status != 0:
            raise StepFailed(f"the program ended with status {status}")
        left = history_folders(tmp, program.process.pid)
        if left:
            raise StepFailed(f"the program left its history folder: {left}")

    session.step("the program starts on a mesh and makes its history folder", start)
    session.step("keys typed at the main window while the save dialog is open do nothing",
                 keys_behind_dialog_do_nothing)
    session.step("the stage key typed with no dialog open switches the stage", stage_key_acts_without_dialog)
    session.step("Ctrl+S opens the save dialog", save_dialog_opens)
    session.step(f"{name} ends the program at once and its history folder goes", signal_ends_it)


def main():
    def run(session, work_dir, tmp):
        mesh_path = os.path.join(work_dir, "sphere.obj")
        write_sphere_obj(mesh_path)
        run_session(session, mesh_path, tmp)

    return run_scenario_with_private_tmp(__doc__, "signal_in_dialog", run)


if __name__ == "__main__":
    sys.exit(main())
