#!/usr/bin/env python3
"""End-to-end test of a topology edit under the subdivision preview: import
an upright tube as the target, draw a band of quads over it with Poly
Contour, open the EditMesh inspector with its key and turn its
"Subdivisions" preview on (the band's picture changes as its quads are
smoothed), cut across the band with the Knife while the preview is on,
then undo the cut and see the smoothed band as it was.

    subdivided_cut_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from contour_knife_test import BAND_FRONT, cut_band, drag_band, hover_ring, start_with_tube, undo_cut, write_tube_obj
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from scenario import run_scenario

# With the EditMesh inspector open at 1920 x 1080: its "Subdivisions" switch
# and the toolbar's "Knife" button, which moves aside for the inspector.
SUBDIVISIONS_TOGGLE = (1870, 322)
SWITCH_KNOB_TRACK = (1860, 322)  # the switch's track left of its knob: blue when on
KNIFE_BESIDE_INSPECTOR = (1432, 607)
INSPECTOR_SECTIONS = Rect(1540, 60, 360, 360)
BAND = Rect(885, 440, 150, 260)  # the whole front of the band
ABOVE_CUT = Rect(905, 500, 110, 48)  # the band's front above the cut, clear of its line
# The subdivided band's thin inner wires and smoother shading change about a
# tenth of its front quads' pixels.
SUBDIVIDED_SHARE = 0.04


def switch_on(shot):
    r, g, b = shot.pixel(*SWITCH_KNOB_TRACK)
    return b > r + 100 and b > g + 60


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def open_inspector():
        desktop.xdotool("mousemove", 300, 300)
        before = session.shot("before-inspector")
        desktop.key("1")
        session.wait_for_change("the EditMesh inspector", before, "inspector", INSPECTOR_SECTIONS, 0.2)
        if switch_on(session.last_shot):
            raise StepFailed("the \"Subdivisions\" switch was on before it was touched")

    def turn_subdivisions_on():
        plain = session.shot("plain-band")
        desktop.click(*SUBDIVISIONS_TOGGLE)
        desktop.xdotool("mousemove", 300, 300)

        def smoothed():
            shot = session.shot("subdivided")
            return switch_on(shot) and shot.fraction_unlike(plain, BAND_FRONT, tolerance=6) >= SUBDIVIDED_SHARE
        wait_for("the switch on and the band drawn subdivided", smoothed, STEP_BOUND, interval=0.5)
        seen["plain"] = plain

    def cut_under_preview():
        cut_band(session, KNIFE_BESIDE_INSPECTOR)
        # The cage gains an edge only along the cut; the smoothed faces
        # above it change shape with the new corners.
        session.wait_for_change("the subdivided faces above the cut redrawn", session.before_cut, "cut",
                                ABOVE_CUT, 0.05)

    def undo_under_preview():
        undo_cut(session)

        def as_before_the_cut():
            shot = session.shot("undone-subdivided")
            return (shot.fraction_unlike(session.before_cut, BAND, tolerance=6) < 0.01
                    and shot.fraction_unlike(seen["plain"], BAND_FRONT, tolerance=6) >= SUBDIVIDED_SHARE)
        wait_for("the band subdivided as before the cut", as_before_the_cut, STEP_BOUND, interval=0.5)

    session.step("the window opens on a tube named on the command line", lambda: start_with_tube(session, mesh_path))
    session.step("Poly Contour on the toolbar draws the ring under the pointer", lambda: hover_ring(session))
    session.step("a drag along the tube adds a band of quads", lambda: drag_band(session))
    session.step("the EditMesh inspector opens with its key", open_inspector)
    session.step("its \"Subdivisions\" switch draws the band subdivided", turn_subdivisions_on)
    session.step("the Knife cuts across the subdivided band", cut_under_preview)
    session.step("Ctrl+Z takes the cut away and the band stays subdivided", undo_under_preview)


def run(session, work_dir):
    mesh_path = f"{work_dir}/tube.obj"
    write_tube_obj(mesh_path)
    run_session(session, mesh_path)


if __name__ == "__main__":
    sys.exit(run_scenario(__doc__, "subdivided_cut", run))
