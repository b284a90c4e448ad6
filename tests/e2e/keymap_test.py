#!/usr/bin/env python3
"""The keymap as a person changes it, on a private X display with real
input: the navigation help's "Show Keymap" opens the settings on the Keymap
page, a click on Save Document's binding opens the keymap editor, its key
button opens the key picker, pressing D there picks the key, and Apply
binds Save Document to Ctrl+D: settings.toml keeps it and the page shows
the new binding with its modified marker.

usage: keymap_test.py <tavrilo> <output folder>

Controls are clicked at their places in the layout (the settings modal is
600 x 400 and centred, the editor is centred on the window, the help
button sits in the bottom-left corner), so a change of those places shows
here first.
"""

import sys

from desktop_session import Rect, wait_for
from import_orbit_save_test import STEP_BOUND, close_program
from scenario import run_scenario
from settings_test import MODAL_WIDTH, modal_rect, open_navigation_help, stored_setting

# Places inside the layout, in pixels.
SHOW_KEYMAP = (160, -112)        # in the navigation help popover, from the window's bottom-left corner
SAVE_BINDING = (565, 139)        # Save Document's binding, from the modal's top-left corner
EDITOR_KEY_BUTTON = (83, 53)     # from the window's centre
EDITOR_APPLY = (-112, 89)        # from the window's centre
EDITOR_SIZE = (340, 220)


def run_session(session):
    desktop = session.desktop
    seen = {}

    def at(origin, offset):
        return origin[0] + offset[0], origin[1] + offset[1]

    def start():
        session.start()
        seen["start"] = session.wait_for_frame("started")
        window = session.program.area()
        seen["window"] = window
        seen["corner"] = (window.x, window.y + window.height)
        seen["centre"] = (window.x + window.width // 2, window.y + window.height // 2)
        seen["modal"] = modal_rect(window)
        seen["editor"] = Rect(seen["centre"][0] - EDITOR_SIZE[0] // 2, seen["centre"][1] - EDITOR_SIZE[1] // 2,
                              *EDITOR_SIZE)

    def open_keymap_page():
        help_shot = open_navigation_help(session, seen["window"], seen["start"])
        desktop.click(*at(seen["corner"], SHOW_KEYMAP))
        seen["page"] = session.wait_for_change("the settings modal on the Keymap page", help_shot, "keymap_page",
                                               seen["modal"].inset(0.1), 0.05)

    def open_editor():
        modal = seen["modal"]
        desktop.click(*at((modal.x, modal.y), SAVE_BINDING))
        seen["editor_shot"] = session.wait_for_change("the keymap editor", seen["page"], "editor",
                                                      seen["editor"].inset(0.1), 0.05)

    def pick_d():
        desktop.click(*at(seen["centre"], EDITOR_KEY_BUTTON))
        picker = session.wait_for_change("the key picker", seen["editor_shot"], "picker",
                                         seen["editor"].inset(0.1), 0.05)
        desktop.key("d")
        # The picker closes and the editor shows the picked key.
        seen["picked"] = session.wait_for_change("the editor again", picker, "picked", seen["editor"].inset(0.1),
                                                 0.05)

    def apply():
        desktop.click(*at(seen["centre"], EDITOR_APPLY))
        wait_for("settings.toml to bind Save Document to Ctrl+D",
                 lambda: stored_setting(session.home, "document_save") == "Ctrl+D", STEP_BOUND)
        # Save Document's row reads differently now (new text, marker).
        modal = seen["modal"]
        row = Rect(modal.x + 105, modal.y + 120, MODAL_WIDTH - 110, 40)
        session.wait_for_change("Save Document's row to show the new binding", seen["page"], "applied", row, 0.01)
        close_program(session)

    session.step("the program starts with an empty scene", start)
    session.step("Show Keymap in the navigation help opens the Keymap page", open_keymap_page)
    session.step("Save Document's binding opens the keymap editor", open_editor)
    session.step("the key picker takes D from the keyboard", pick_d)
    session.step("Apply binds Save Document to Ctrl+D and stores it", apply)


def main():
    def run(session, work_dir):
        run_session(session)

    return run_scenario(__doc__, "keymap", run)


if __name__ == "__main__":
    sys.exit(main())
