#!/usr/bin/env python3
"""End-to-end test of Poly Contour and Knife Cut: import an upright tube as
the target, choose Poly Contour on the toolbar, see the contour ring drawn
round the tube under the pointer, drag along the tube for a band of quads,
choose the Knife and cut across the band, then undo the cut and the band.

    contour_knife_test.py <tavrilo binary> <output folder for screenshots and logs>

The default 1920 x 1080 window frames the tube in its middle, upright
between y = 345 and 733, x = 897 and 1023.
"""

import math
import sys
import time

from desktop_session import Rect, wait_for
from import_orbit_save_test import STEP_BOUND, click_and_wait_for_import, modal_buttons
from scenario import run_scenario

TUBE_TOOL = (1878, 666)   # the toolbar's "Tube" (Polygonal Contour) button
KNIFE_TOOL = (1822, 607)  # the toolbar's "Knife" button
HOVER = (960, 480)
BAND_DRAG = ((960, 430), (960, 620))
BAND_FRONT = Rect(915, 470, 90, 110)  # the band's front quads, clear of the cut
CUT_DRAG = ((880, 560), (1040, 560))
CUT_LINE = Rect(905, 552, 110, 16)  # where the cut runs across the band's front quads


def write_tube_obj(path, segments=48, rows=16, radius=0.5, half=1.5):
    """An open tube of quads around the y axis."""
    with open(path, "w") as obj:
        for r in range(rows + 1):
            y = -half + 2 * half * r / rows
            for s in range(segments):
                angle = 2 * math.pi * s / segments
                obj.write(f"v {radius * math.cos(angle):.4f} {y:.4f} {radius * math.sin(angle):.4f}\n")
        for r in range(rows):
            for s in range(segments):
                a = r * segments + s + 1
                b = r * segments + (s + 1) % segments + 1
                obj.write(f"f {a} {a + segments} {b + segments} {b}\n")


def ring_coloured(pixel):
    """The hover ring's yellow."""
    r, g, b = pixel[:3]
    return r > 190 and g > 140 and b < 120


def ring_pixels(shot, y):
    return sum(1 for x in range(860, 1060) for dy in range(-30, 31) if ring_coloured(shot.pixel(x, y + dy)))


def confirm_import(session):
    """Clicks "Import" and waits for its button to go: the tube in the
    window's middle keeps the modal finder of the other scenarios from
    telling the closed modal apart."""
    window = session.program.area()
    buttons = wait_for("the import modal's buttons",
                       lambda: modal_buttons(session.shot("import-modal"), window), STEP_BOUND, interval=0.5)
    button = buttons[-1]
    before = session.last_shot
    click_and_wait_for_import(session, button.center())
    session.wait_for_change("the import modal to close", before, "imported", button, 0.5)


def start_with_tube(session, mesh_path):
    session.start(mesh_path)
    session.wait_for_frame("started")
    confirm_import(session)


def hover_ring(session):
    desktop = session.desktop
    desktop.focus(session.program.window)
    desktop.click_taken(*TUBE_TOOL)
    desktop.xdotool("mousemove", *HOVER)
    wait_for("the contour ring round the tube under the pointer",
             lambda: ring_pixels(session.shot("ring"), HOVER[1]) >= 40, STEP_BOUND, interval=0.5)


def drag_band(session):
    desktop = session.desktop
    desktop.move_taken(300, 300)
    session.before_band = session.shot("before-band")
    desktop.drag(*BAND_DRAG, steps=30)
    desktop.xdotool("mousemove", 300, 300)
    # The band's faces tint the grey tube only faintly.
    wait_for("the band of quads over the tube",
             lambda: session.shot("band").fraction_unlike(session.before_band, BAND_FRONT, tolerance=6) >= 0.5,
             STEP_BOUND, interval=0.5)


def cut_band(session, knife=KNIFE_TOOL):
    """Cuts across the band's front quads with the Knife (its toolbar button
    at `knife`); keeps the picture before the cut in session.before_cut."""
    desktop = session.desktop
    desktop.click_taken(*knife)
    desktop.xdotool("mousemove", 300, 300)
    before = session.shot("before-cut")
    # Slowly: a cut point needs a pointer event within 5 px of each edge.
    (x0, y), (x1, _) = CUT_DRAG
    desktop.xdotool("mousemove", x0, y)
    desktop.xdotool("mousedown", 1)
    for x in range(x0, x1 + 1, 2):
        desktop.xdotool("mousemove", x, y)
        time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
    desktop.xdotool("mouseup", 1)
    desktop.xdotool("mousemove", 300, 300)
    # At least one quad cut: a new edge of 25 px or more along the line.
    session.wait_for_change("the cut across the band", before, "cut", CUT_LINE, 0.02)
    session.before_cut = before


def undo_cut(session):
    session.desktop.key("ctrl+z")
    wait_for("the cut to go", lambda: session.shot("cut-undone").fraction_unlike(session.before_cut, CUT_LINE) < 0.02,
             STEP_BOUND, interval=0.5)


def run_session(session, mesh_path):
    desktop = session.desktop

    def undo_cut_and_band():
        undo_cut(session)
        desktop.key("ctrl+z")
        wait_for("the band to go",
                 lambda: session.shot("band-undone").fraction_unlike(session.before_band, BAND_FRONT, tolerance=6) < 0.05,
                 STEP_BOUND, interval=0.5)

    session.step("the window opens on a tube named on the command line", lambda: start_with_tube(session, mesh_path))
    session.step("Poly Contour on the toolbar draws the ring under the pointer", lambda: hover_ring(session))
    session.step("a drag along the tube adds a band of quads", lambda: drag_band(session))
    session.step("the Knife cuts across the band's quads", lambda: cut_band(session))
    session.step("Ctrl+Z takes the cut away, then the band", undo_cut_and_band)


def run(session, work_dir):
    mesh_path = f"{work_dir}/tube.obj"
    write_tube_obj(mesh_path)
    run_session(session, mesh_path)


if __name__ == "__main__":
    sys.exit(run_scenario(__doc__, "contour_knife", run))
