#!/usr/bin/env python3
"""End-to-end test of "predict ahead": CGAL's elephant is imported and the
view zoomed onto its flank; the navigation help opens the settings, the
page list leads to the Tools page and a click on its "Predict ahead" toggle
turns it on (the toggle turns blue, settings.toml keeps it); a press on the
backdrop closes the settings. Poly Build makes a row of three quads and,
with no guide drawn, a fill proposal is drawn beside the row; the Pencil's
click on it accepts it; the saved document holds only quads, more than the
row's three, in one piece without holes (vertices - edges + faces = 1) that
shares edges of the row, with no two vertices at one place.

    predict_ahead_test.py <tavrilo binary> <output folder for screenshots and logs>

The elephant is the one of the curved-target scenarios, not refined (89
thousand triangles, not 1.4 million): the same shape in the same view,
quicker to write and to draw.
"""

import struct
import sys

from curved_fill_test import changed_pixels, check_row_and_fill, choose_the_pencil, row_edges_shared
from curved_target_test import ELEPHANT, ROW_BOTTOM, ROW_TOP, ROW_X, build_a_row, open_zoomed, write_refined_obj
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, open_save_dialog, save_in_dialog
from outliner_test import read_saved_model
from polybuild_test import face_coloured
from scenario import run_scenario_on_mesh
from settings_test import modal_rect, open_navigation_help, stored_setting

# Places inside the layout, in pixels: in the navigation help popover, from
# the window's bottom-left corner; in the settings modal, from its top-left
# corner (the page list's Tools entry and the Tools page's toggle).
OPEN_NAVIGATION_SETTINGS = (160, -147)
TOOLS_ENTRY = (48, 162)
PREDICT_AHEAD_TOGGLE = Rect(356, 205, 40, 20)
# The row, its wires and corner dots included, and the ring beside it where
# a proposal ahead is looked for.
ROW = Rect(ROW_X[0] - 8, ROW_TOP - 8, ROW_X[3] - ROW_X[0] + 16, ROW_BOTTOM - ROW_TOP + 16)
BESIDE = 120
AROUND_ROW = Rect(ROW.x - BESIDE, ROW.y - BESIDE, ROW.width + 2 * BESIDE, ROW.height + 2 * BESIDE)
# The worker renders the target, runs the region-field network, segments
# and solves off the main thread: allow it time on a loaded machine.
PROPOSAL_BOUND = 90


def blue_share(shot, rect):
    """The share of `rect` in the accent blue of a toggle that is on."""
    points = [(x, y) for y in range(rect.y, rect.y + rect.height, 2) for x in range(rect.x, rect.x + rect.width, 2)]
    return sum(1 for p in points if shot.pixel(*p)[2] > shot.pixel(*p)[0] + 60) / len(points)


def tinted(pixel):
    """The proposal's green-blue tint over the grey target."""
    r, g, b = pixel[:3]
    return g > r + 8


def proposal_pixels(shot, before):
    """The sampled pixels beside the row that changed since `before` and
    took the proposal's tint."""
    return [p for p in changed_pixels(shot, before, AROUND_ROW, [ROW]) if tinted(shot.pixel(*p))]


def inner_point(pixels, reach=12):
    """A point of `pixels` (sampled every 2 px) with its neighbours `reach`
    px away on all four sides in the set too, so inside a proposed face and
    clear of its wires: the one nearest the middle of the row's lower edge."""
    found = set(pixels)
    inner = [(x, y) for x, y in pixels
             if all((x + dx, y + dy) in found for dx, dy in ((reach, 0), (-reach, 0), (0, reach), (0, -reach)))]
    if not inner:
        return None
    below = ((ROW_X[0] + ROW_X[3]) // 2, ROW_BOTTOM)
    return min(inner, key=lambda p: (p[0] - below[0]) ** 2 + (p[1] - below[1]) ** 2)


def vertices_at_one_place(saved_path, apart=1e-4):
    """Pairs of the saved edit mesh's vertices closer than `apart` (the
    elephant is about one unit across): a fill that was not welded to the
    row keeps its own copies of the row's vertices."""
    raw = read_saved_model(saved_path)["objects"][0]["editmesh"]["source_mesh"]["vdata"]["positions"]
    points = [struct.unpack_from("<3f", raw, 12 * i) for i in range(len(raw) // 12)]
    return [(i, j) for i in range(len(points)) for j in range(i + 1, len(points))
            if max(abs(a - b) for a, b in zip(points[i], points[j])) < apart]


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    seen = {}

    def start():
        open_zoomed(session, mesh_path)
        window = session.program.area()
        seen["window"], seen["modal"] = window, modal_rect(window)

    def open_tools_page():
        window, modal = seen["window"], seen["modal"]
        # The flank as it is before anything is proposed: with "predict
        # ahead" on, even the bare target gets a proposal.
        seen["before"] = session.wait_for_still("before-settings", session.viewport())
        help_shot = open_navigation_help(session, window, seen["before"])
        desktop.click(window.x + OPEN_NAVIGATION_SETTINGS[0], window.y + window.height + OPEN_NAVIGATION_SETTINGS[1])
        opened = session.wait_for_change("the settings modal", help_shot, "settings", modal.inset(0.1), 0.05)
        desktop.click(modal.x + TOOLS_ENTRY[0], modal.y + TOOLS_ENTRY[1])
        content = Rect(modal.x + 130, modal.y + 10, modal.width - 140, modal.height - 20)
        seen["tools"] = session.wait_for_change("the Tools page", opened, "tools", content, 0.02)

    def turn_predict_ahead_on():
        modal = seen["modal"]
        toggle = Rect(modal.x + PREDICT_AHEAD_TOGGLE.x, modal.y + PREDICT_AHEAD_TOGGLE.y, PREDICT_AHEAD_TOGGLE.width,
                      PREDICT_AHEAD_TOGGLE.height)
        if blue_share(seen["tools"], toggle) > 0.0 or stored_setting(session.home, "inference_predict_ahead") == "true":
            raise StepFailed("Predict ahead is on before it was clicked")
        desktop.click(*toggle.center())

        def on():
            shot = session.shot("predict-ahead-on")
            return shot if blue_share(shot, toggle) > 0.3 else None
        seen["on"] = wait_for("the Predict ahead toggle turned blue", on, STEP_BOUND, interval=0.5)
        wait_for("settings.toml to keep Predict ahead on",
                 lambda: stored_setting(session.home, "inference_predict_ahead") == "true", STEP_BOUND)

    def close_settings():
        window = seen["window"]
        desktop.click(window.x + 40, window.y + window.height // 2)
        session.wait_for_change("the settings modal to close", seen["on"], "closed", seen["modal"].inset(0.2), 0.05)
        session.wait_for_still("before-row", session.viewport())

    def build_the_row():
        build_a_row(session, ROW_X, ROW_TOP, ROW_BOTTOM)

    def find_proposal(label):
        """The proposal beside the row once it is drawn: its sampled pixels
        and the point to click."""
        def drawn():
            pixels = proposal_pixels(session.shot(label), seen["before"])
            point = inner_point(pixels)
            return (pixels, point) if point and len(pixels) > 200 else None
        return wait_for("a fill proposal drawn beside the row", drawn, PROPOSAL_BOUND, interval=1.0)

    def see_the_proposal_ahead():
        desktop.xdotool("mousemove", 200, 200)
        # The last extrusion has been taken in: a proposal made for the row
        # before it would be gone.
        session.wait_for_still("row-settled", AROUND_ROW)
        pixels, seen["click"] = find_proposal("proposal-ahead")
        print(f"[e2e] the proposal ahead covers {len(pixels)} sampled pixels beside the row; "
              f"to be clicked at {seen['click']}", flush=True)

    def accept():
        desktop.focus(session.program.window)
        session.wait_for_still("before-pencil", session.viewport())
        choose_the_pencil(session)
        if seen["click"] not in proposal_pixels(session.shot("pencil-chosen"), seen["before"]):
            _, seen["click"] = find_proposal("proposal-again")
        desktop.click_taken(*seen["click"])
        desktop.xdotool("mousemove", 200, 200)
        wait_for("the accepted faces tinted as the edit mesh's",
                 lambda: face_coloured(session.shot("accepted").pixel(*seen["click"])), STEP_BOUND, interval=0.5)

    def save_and_count():
        save_in_dialog(session, open_save_dialog(session), saved_path)
        check_row_and_fill(saved_path)
        doubled = vertices_at_one_place(saved_path)
        if doubled:
            raise StepFailed(f"vertices {doubled} lie at one place: the accepted faces are not welded there")
        shared = row_edges_shared(saved_path)
        if shared < 1:
            raise StepFailed("the accepted faces share no edge with the row: they lie beside it")
        print(f"[e2e] the accepted faces share {shared} of the row's edges", flush=True)

    session.step("the window opens on the elephant and zooms onto its flank", start)
    session.step("the navigation help opens the settings; the page list shows the Tools page", open_tools_page)
    session.step("a click turns Predict ahead on; settings.toml keeps it", turn_predict_ahead_on)
    session.step("a backdrop press closes the settings", close_settings)
    session.step("Poly Build makes a row of three quads", build_the_row)
    session.step("with no guide drawn, a fill proposal is drawn beside the row", see_the_proposal_ahead)
    session.step("the Pencil's click on it accepts it", accept)
    session.step("the saved document holds only quads, one piece welded to the row", save_and_count)


def main():
    return run_scenario_on_mesh(__doc__, "predict_ahead", "elephant.obj",
                                lambda path: write_refined_obj(path, ELEPHANT, 0), run_session,
                                saved_file="elephant.tv3")


if __name__ == "__main__":
    sys.exit(main())
