#!/usr/bin/env python3
"""End-to-end test of the viewport inspector's display settings, with real
input in the default 1920 x 1080 window.

Import a tilted grid of two UV islands as the edit mesh, go to the unwrap
stage and give it a texture set, open the Viewport inspector with its key:
"Grid Color" colours the islands apart ("Island ID"), in grey ("Disabled")
or by their UVs ("UV Coords": red grows with u, green with v), and
"Orientation Triangles" puts a triangle into the checker's cells. In the
bake stage each "Display Mode" shows what it names on the grid (no maps are
baked: white base colour and occlusion, the flat tangent-space normal, the
grid's own normal and tangent). Then a sphere is imported as the target
through the stage's notice, "Preview" shows it, and "Target Display" draws
it lit, in its flat white base colour or by its normals.

    viewport_display_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import math
import os
import sys

from control_test import start_with_edit_mesh, unwrap_stage_with_a_texture_set
from desktop_session import Rect, StepFailed, close, wait_for
from edge_marker_test import grid_box
from import_orbit_save_test import STEP_BOUND, write_sphere_obj
from scenario import run_scenario

GRID = 8  # quads per side
TILT = math.radians(30)  # leaning back about x: the grid's normal is (0, sin, cos)

# Where the default window shows the controls used.
VIEWPORT_TAB_KEY = "2"
GRID_COLOR = {"Disabled": (1808, 248), "Island ID": (1808, 283), "UV Coords": (1808, 319)}
ORIENTATION_TRIANGLES = (1747, 357)
DISPLAY_MODE = {"Shaded": (1630, 268), "Flat Color": (1808, 268), "Geo Normal": (1630, 304),
                "Geo Tangent": (1808, 304), "Tangent Normal": (1630, 339), "World Normal": (1808, 339),
                "Occlusion": (1630, 374)}
WIRE_OPACITY = Rect(1725, 404, 170, 24)  # the slider; its value at the fill's end
PREVIEW_CONTENT = (1810, 167)
TARGET_DISPLAY = {"Shaded": (1808, 499), "Flat Color": (1808, 535), "World Normal": (1808, 570)}
IMPORT_TARGET_NOTICE = (1168, 194)
INSPECTOR = Rect(1530, 60, 390, 560)


def write_two_island_grid(path):
    """A GRID x GRID grid of unit quads leaning back by TILT about x; the
    left and the right half are UV islands of their own (u in [0, 0.45]
    and [0.55, 1], v from 0 at the bottom to 1 at the top)."""
    c, s = math.cos(TILT), math.sin(TILT)
    with open(path, "w") as out:
        for y in range(GRID + 1):
            for x in range(GRID + 1):
                out.write(f"v {x - GRID / 2} {(y - GRID / 2) * c} {-(y - GRID / 2) * s}\n")
        for side in (0, 1):
            for y in range(GRID + 1):
                for x in range(GRID + 1):
                    out.write(f"vt {x / GRID * 0.9 + 0.1 * side} {y / GRID}\n")

        def corner(side, x, y):
            v = y * (GRID + 1) + x + 1
            return f"{v}/{side * (GRID + 1) ** 2 + v}"
        for y in range(GRID):
            for x in range(GRID):
                side = 0 if x < GRID // 2 else 1
                quad = [(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)]
                out.write("f " + " ".join(corner(side, *p) for p in quad) + "\n")


def pixels(shot, rect, step=3):
    r = rect.clipped(shot.width, shot.height)
    return [shot.pixel(x, y) for y in range(r.y, r.y + r.height, step) for x in range(r.x, r.x + r.width, step)]


def mean(colours):
    n = max(len(colours), 1)
    return tuple(sum(c[k] for c in colours) / n for k in range(3))


def tinted(colours):
    """The checker's coloured cells: the white ones carry no island colour."""
    return [c for c in colours if min(c) < 140]


def saturated(colours):
    return [c for c in colours if max(c) - min(c) > 30]


def dominant(colour):
    return max(range(3), key=lambda k: colour[k])


def part(box, fx, fy, fw, fh):
    """A part of the grid's box given in fractions of it, y from the top."""
    return Rect(box.x + int(box.width * fx), box.y + int(box.height * fy), int(box.width * fw),
                int(box.height * fh))


def run_session(session, paths):
    desktop = session.desktop
    seen = {}

    def shot_until(label, what, test):
        """Screenshots until `test(shot)` holds; returns the shot."""
        return wait_for(what, lambda: (lambda s: s if test(s) else None)(session.shot(label)), STEP_BOUND,
                        interval=0.3)

    def import_and_unwrap_stage():
        seen["log"] = start_with_edit_mesh(session, paths["grid"])
        unwrap_stage_with_a_texture_set(session, seen["log"])
        # Away from the grid and the panels, so that no hover shows.
        desktop.xdotool("mousemove", 200, 900)

    def open_the_viewport_inspector():
        before = session.shot("before-inspector")
        desktop.key(VIEWPORT_TAB_KEY)
        session.wait_for_change("the Viewport inspector to open", before, "inspector", INSPECTOR, 0.05)
        shot = session.wait_for_still("inspector", session.viewport())
        box = wait_for("the grid drawn", lambda: grid_box(session.shot("grid"), session.viewport()), STEP_BOUND)
        seen["box"] = box.inset(0.04)
        seen["islands"] = shot

    def islands_apart_by_id():
        # The default: each island in a colour of its own.
        box = seen["box"]
        left = saturated(pixels(seen["islands"], part(box, 0.05, 0.1, 0.35, 0.8)))
        right = saturated(pixels(seen["islands"], part(box, 0.6, 0.1, 0.35, 0.8)))
        print(f"[e2e] island colours {mean(left)} and {mean(right)}", flush=True)
        if len(left) < 100 or len(right) < 100 or dominant(mean(left)) == dominant(mean(right)):
            raise StepFailed(f"the islands are not coloured apart: {mean(left)} and {mean(right)}")

    def grey_when_disabled():
        desktop.click(*GRID_COLOR["Disabled"])

        # Both islands, clear of the seam between them (dark blue dashes).
        box = seen["box"]
        halves = [part(box, 0.0, 0.0, 0.45, 1.0), part(box, 0.55, 0.0, 0.45, 1.0)]

        def grey(shot):
            return all(max(c) - min(c) <= 12 for half in halves for c in pixels(shot, half, step=5))
        shot_until("disabled", "the grid in grey", grey)

    def uv_gradient():
        desktop.click(*GRID_COLOR["UV Coords"])
        box = seen["box"]

        def gradient(shot):
            left = mean(tinted(pixels(shot, part(box, 0.02, 0.3, 0.2, 0.4))))
            right = mean(tinted(pixels(shot, part(box, 0.78, 0.3, 0.2, 0.4))))
            bottom = mean(tinted(pixels(shot, part(box, 0.3, 0.78, 0.4, 0.2))))
            top = mean(tinted(pixels(shot, part(box, 0.3, 0.02, 0.4, 0.2))))
            seen["gradient"] = (left, right, bottom, top)
            return right[0] > left[0] + 60 and top[1] > bottom[1] + 60 and abs(right[1] - left[1]) < 40
        try:
            shot_until("uv-coords", "red growing to the right and green upwards", gradient)
        except StepFailed as failure:
            raise StepFailed(f"{failure}; left, right, bottom, top: {seen.get('gradient')}") from None

    def orientation_triangles():
        desktop.click(*GRID_COLOR["Island ID"])
        box = seen["box"]
        shot_until("island-id", "the island colours back", lambda s: s.fraction_unlike(seen["islands"], box) < 0.01)
        desktop.click(*ORIENTATION_TRIANGLES)
        # The triangles are faint (a fifth to a third of the island colour).
        shot_until("no-triangles", "the triangles gone",
                   lambda s: s.fraction_unlike(seen["islands"], box, tolerance=6) >= 0.05)
        off = session.wait_for_still("no-triangles", box)
        # Only the cells' middles change: nothing beside the grid.
        around = Rect(box.x - 60, box.y - 60, box.width + 120, 50)
        if off.fraction_unlike(seen["islands"], around) > 0:
            raise StepFailed("turning the triangles off changed the picture beside the grid")
        # The triangles sit inside the cells, away from their borders: they
        # cover a small part of the grid.
        changed = off.fraction_unlike(seen["islands"], box, tolerance=6)
        print(f"[e2e] the triangles cover {changed:.1%} of the grid", flush=True)
        if changed > 0.4:
            raise StepFailed(f"turning the triangles off changed {changed:.0%} of the grid, more than the cells' middles")
        desktop.click(*ORIENTATION_TRIANGLES)
        shot_until("triangles", "the triangles back", lambda s: s.fraction_unlike(seen["islands"], box) < 0.01)

    def bake_display_modes():
        desktop.key("shift+3")
        wait_for("the bake stage", lambda: seen["log"].has("Discriminant(124)"), STEP_BOUND, interval=0.2)
        # The stages share the camera: the grid lies where the unwrap stage
        # showed it, lit grey once the stage's fade has ended.
        middle = seen["box"].inset(0.3)

        def lit_grey(shot):
            colour = shot.commonest_colour(middle)
            return 40 < max(colour) and min(colour) < 245 and max(colour) - min(colour) <= 12
        shot_until("bake", "the grid shaded in grey", lit_grey)
        shaded = session.wait_for_still("bake", session.viewport())
        lit = shaded.commonest_colour(middle)
        seen["bake_shaded"] = shaded
        c, s = math.cos(TILT), math.sin(TILT)

        def packed(v):
            return tuple(round((k * 0.5 + 0.5) * 255) for k in v)
        # The start camera looks along -z with +y up, so the view-space
        # normal ("World Normal") is the grid's own.
        expected = [("Flat Color", (255, 255, 255)), ("Geo Normal", packed((0, s, c))),
                    ("Geo Tangent", packed((1, 0, 0))), ("Tangent Normal", (128, 128, 255)),
                    ("World Normal", packed((0, s, c))), ("Occlusion", (255, 255, 255))]
        for name, colour in expected:
            desktop.click(*DISPLAY_MODE[name])
            label = name.lower().replace(" ", "-")

            def shows(shot, colour=colour):
                seen["got"] = shot.commonest_colour(middle)
                return close(seen["got"], colour, 12)
            try:
                shot_until(label, f"{name} showing {colour}", shows)
            except StepFailed as failure:
                raise StepFailed(f"{failure}; the grid's middle shows {seen.get('got')}") from None
            print(f"[e2e] {name}: {seen['got']}", flush=True)
        desktop.click(*DISPLAY_MODE["Shaded"])
        shot_until("shaded-again", "the shaded grid again", lambda shot: close(shot.commonest_colour(middle), lit, 4))

    def wire_opacity():
        # The bake view's thin wires over the lit faces: gone at opacity 0,
        # darker at 1 than at the 0.5 the stage began with.
        middle = seen["box"].inset(0.2)
        half = seen["bake_shaded"]
        y = WIRE_OPACITY.y + WIRE_OPACITY.height // 2
        # Dragging past either end of the slider takes its bound.
        desktop.drag((WIRE_OPACITY.x + WIRE_OPACITY.width // 2, y), (WIRE_OPACITY.x - 80, y))
        session.wait_for_change("the wires to fade", half, "wire-opacity-0", middle, 0.01)
        bare = session.wait_for_still("wire-opacity-0", middle)

        def darkness(shot):
            """How much darker than the picture without wires, summed."""
            r = middle.clipped(shot.width, shot.height)
            return sum(max(0, max(bare.pixel(x, y)) - max(shot.pixel(x, y)))
                       for y in range(r.y, r.y + r.height) for x in range(r.x, r.x + r.width))
        # Without wires the faces are smooth: no pixel is much darker than
        # the one above it.
        r = middle.clipped(bare.width, bare.height)
        if any(max(bare.pixel(x, y - 1)) - max(bare.pixel(x, y)) > 8
               for y in range(r.y + 1, r.y + r.height, 2) for x in range(r.x, r.x + r.width, 2)):
            raise StepFailed("the wires still show at opacity 0")
        at_half = darkness(half)
        desktop.drag((WIRE_OPACITY.x + 2, y), (WIRE_OPACITY.x + WIRE_OPACITY.width + 80, y))
        shot_until("wire-opacity-1", "the wires darker at opacity 1", lambda shot: darkness(shot) > at_half * 1.5)

    def import_a_target():
        shown = set(desktop.visible_windows())
        before = session.shot("before-target")
        desktop.click(*IMPORT_TARGET_NOTICE)
        dialog = wait_for("the open dialog", lambda: session.windows_since(shown), STEP_BOUND)[0]
        session.wait_for_change("the open dialog to be drawn", before, "open-dialog", desktop.geometry(dialog), 0.3)
        desktop.focus(dialog)
        # The leading "/" opens the location field; a key typed before the
        # field is drawn can be lost.
        before = session.shot("open-dialog")
        desktop.type_text("/")
        session.wait_for_change("the location field", before, "location-field", desktop.geometry(dialog), 0.001)
        desktop.type_text(paths["sphere"][1:])
        # The first Return may only close the name completion popup.
        for _ in range(4):
            desktop.key("Return")
            try:
                wait_for("the dialog to close", lambda: dialog not in desktop.visible_windows(), 3)
                break
            except StepFailed:
                continue
        wait_for("the dialog to close", lambda: dialog not in desktop.visible_windows(), STEP_BOUND)
        desktop.xdotool("mousemove", 200, 900)

    def target_display_modes():
        before = session.shot("before-preview")
        desktop.click(*PREVIEW_CONTENT)
        session.wait_for_change("the preview of the target", before, "preview", session.viewport(), 0.05)
        view = session.viewport()
        shot = session.wait_for_still("preview", view)
        # The sphere covers the middle of the window; where it ends within
        # the row through the middle, if it does.
        cx, cy = view.center()
        background = shot.commonest_colour(Rect(view.x, view.y, 40, 40))
        xs = [x for x in range(view.x, view.x + view.width, 2) if not close(shot.pixel(x, cy), background, 6)]
        if len(xs) < 20:
            raise StepFailed("no target in the preview")
        x0, x1 = min(xs), max(xs)
        mid = Rect((x0 + x1) // 2 - 15, cy - 15, 30, 30)
        lit = shot.commonest_colour(mid)
        if min(lit) >= 245 or max(lit) - min(lit) > 12:
            raise StepFailed(f"the shaded target is not lit grey: {lit}")

        desktop.click(*TARGET_DISPLAY["Flat Color"])
        shot_until("target-flat", "the target in flat white", lambda s: close(s.commonest_colour(mid), (255, 255, 255), 6))

        desktop.click(*TARGET_DISPLAY["World Normal"])
        quarter = (x1 - x0) // 4

        def normals(s):
            left = s.pixel(x0 + quarter // 2, cy)
            right = s.pixel(x1 - quarter // 2, cy)
            centre = s.commonest_colour(mid)
            seen["normals"] = (left, centre, right)
            return centre[2] > 220 and right[0] > left[0] + 60
        try:
            shot_until("target-normals", "the target's normals: blue ahead, red growing to the right", normals)
        except StepFailed as failure:
            raise StepFailed(f"{failure}; left, centre, right: {seen.get('normals')}") from None

        desktop.click(*TARGET_DISPLAY["Shaded"])
        shot_until("target-shaded", "the lit target again", lambda s: close(s.commonest_colour(mid), lit, 4))

    session.step("import the two-island grid and go to the unwrap stage with a texture set", import_and_unwrap_stage)
    session.step("open the Viewport inspector with its key", open_the_viewport_inspector)
    session.step("Grid Color \"Island ID\" colours the islands apart", islands_apart_by_id)
    session.step("Grid Color \"Disabled\" leaves the checker grey", grey_when_disabled)
    session.step("Grid Color \"UV Coords\" shows red along u and green along v", uv_gradient)
    session.step("Orientation Triangles come and go in the cells", orientation_triangles)
    session.step("each bake Display Mode shows what it names", bake_display_modes)
    session.step("Wire Opacity fades the bake view's thin wires out and in", wire_opacity)
    session.step("import a sphere as the target through the notice", import_a_target)
    session.step("Target Display draws the previewed target lit, flat or by its normals", target_display_modes)


def main():
    def run(session, work_dir):
        paths = {"grid": os.path.join(work_dir, "grid.obj"), "sphere": os.path.join(work_dir, "sphere.obj")}
        write_two_island_grid(paths["grid"])
        write_sphere_obj(paths["sphere"], subdivisions=3, stretch=(1.5, 1.5, 1.5))
        run_session(session, paths)

    return run_scenario(__doc__, "viewport_display", run)


if __name__ == "__main__":
    sys.exit(main())
