#!/usr/bin/env python3
"""The settings as a person reaches them, on a private X display with real
input: the "View Navigation" button at the bottom left opens the navigation
help, its "Open Navigation Settings" opens the settings modal, the page list
leads to the System page, choosing Japanese there relabels the modal at
once (its page list too) and the main window and is kept in
settings.toml, and a press on the dimmed backdrop closes the modal. Shortcuts pressed while the modal is open do
nothing behind it: "1" opens the EditMesh inspector only once the modal
is closed.

usage: settings_test.py <tavrilo> <output folder>

Controls are clicked at their places in the layout (the modal is 600 x 400
and centred; the help button sits in the bottom-left corner), so a change
of those places shows here first.
"""

import os
import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, close_program
from scenario import run_scenario

MODAL_WIDTH, MODAL_HEIGHT = 600, 400
# Places inside the layout, in pixels.
HELP_BUTTON = (70, -24)               # from the window's bottom-left corner
OPEN_NAVIGATION_SETTINGS = (160, -147)  # in the popover above it, same corner
SYSTEM_ENTRY = (48, 21)               # from the modal's top-left corner
JAPANESE_OPTION = (473, 92)           # on the System page, English layout


def page_list(modal):
    """The page titles down the modal's left side."""
    return Rect(modal.x + 8, modal.y + 8, 110, 220)


def modal_rect(window):
    return Rect(window.x + (window.width - MODAL_WIDTH) // 2, window.y + (window.height - MODAL_HEIGHT) // 2,
                MODAL_WIDTH, MODAL_HEIGHT)


def top_bar(window):
    """The stage tabs and the inspector bar along the top right."""
    return Rect(window.x + window.width - 720, window.y, 720, 50)


def inspector_area(window):
    """Where the tool column stands while an inspector is open on its right;
    empty viewport while none is (the inspector's own fill is too close to
    the viewport's black to tell apart)."""
    return Rect(window.x + window.width - 510, window.y + 300, 100, 400)


def stored_setting(home, key):
    """The value of `key` in the settings.toml found under `home` (in a hidden
    configuration folder, which glob would skip)."""
    for folder, _, files in os.walk(home):
        if "settings.toml" not in files:
            continue
        with open(os.path.join(folder, "settings.toml")) as text:
            for line in text:
                if line.startswith(f"{key} = "):
                    return line.split("=", 1)[1].strip().strip('"')
    return None


def open_navigation_help(session, window, before):
    """Clicks the navigation help button; the screenshot with its popover."""
    session.desktop.focus(session.program.window)
    session.desktop.click(window.x + HELP_BUTTON[0], window.y + window.height + HELP_BUTTON[1])
    region = Rect(window.x, window.y + window.height - 260, 320, 220)
    return session.wait_for_change("the navigation help popover", before, "help", region, 0.1)


def run_session(session):
    desktop = session.desktop
    seen = {}

    def at(origin, offset):
        return origin[0] + offset[0], origin[1] + offset[1]

    def start():
        session.start()
        seen["english"] = session.wait_for_frame("started")
        window = session.program.area()
        seen["window"] = window
        seen["corner"] = (window.x, window.y + window.height)
        seen["modal"] = modal_rect(window)

    def open_help():
        seen["help"] = open_navigation_help(session, seen["window"], seen["english"])

    def open_settings():
        desktop.click(*at(seen["corner"], OPEN_NAVIGATION_SETTINGS))
        seen["navigation"] = session.wait_for_change("the settings modal", seen["help"], "settings",
                                                     seen["modal"].inset(0.1), 0.05)

    def shortcuts_behind_the_modal():
        # Checked once the modal has closed: the keys are handled in order,
        # before the press that closes it.
        desktop.key("1")
        desktop.key("ctrl+z")
        desktop.key("BackSpace")
        desktop.key("ctrl+n")

    def system_page():
        modal = seen["modal"]
        desktop.click(*at((modal.x, modal.y), SYSTEM_ENTRY))
        content = Rect(modal.x + 130, modal.y + 10, MODAL_WIDTH - 140, MODAL_HEIGHT - 20)
        seen["system"] = session.wait_for_change("the System page", seen["navigation"], "system", content, 0.02)

    def choose_japanese():
        modal = seen["modal"]
        desktop.click(*at((modal.x, modal.y), JAPANESE_OPTION))
        # The page titles read in Japanese now: they differ from the English
        # ones of the System page's picture.
        seen["japanese"] = session.wait_for_change("the modal relabelled in Japanese", seen["system"], "japanese",
                                                   page_list(seen["modal"]), 0.02)
        wait_for("settings.toml to hold the Japanese language", lambda: stored_setting(session.home, "language") == "Japanese",
                 STEP_BOUND)

    def close_modal_and_see_main_window_relabelled():
        window = seen["window"]
        desktop.click(window.x + 40, window.y + window.height // 2)
        session.wait_for_change("the modal to close", seen["japanese"], "closed", seen["modal"].inset(0.2), 0.05)
        # The top bar reads in Japanese now: its labels differ from the
        # English start-up picture.
        relabelled = session.wait_for_change("the main window's top bar relabelled", seen["english"], "relabelled",
                                             top_bar(window), 0.01)
        if relabelled.fraction_unlike(seen["english"], inspector_area(window)) > 0.002:
            raise StepFailed("an inspector opened behind the settings modal")
        seen["relabelled"] = relabelled

    def one_opens_the_inspector_now():
        desktop.key("1")
        session.wait_for_change("the EditMesh inspector", seen["relabelled"], "inspector",
                                inspector_area(seen["window"]), 0.05)
        close_program(session)

    session.step("the program starts with an empty scene", start)
    session.step("the View Navigation button opens the navigation help", open_help)
    session.step("Open Navigation Settings opens the settings modal", open_settings)
    session.step("shortcuts pressed over the modal", shortcuts_behind_the_modal)
    session.step("the page list shows the System page", system_page)
    session.step("choosing Japanese relabels the modal and is stored", choose_japanese)
    session.step("a backdrop press closes the modal; the main window is in Japanese, no inspector opened",
                 close_modal_and_see_main_window_relabelled)
    session.step("with the modal closed, 1 opens the EditMesh inspector", one_opens_the_inspector_now)


def main():
    def run(session, work_dir):
        run_session(session)

    return run_scenario(__doc__, "settings", run)


if __name__ == "__main__":
    sys.exit(main())
