#!/usr/bin/env python3
"""End-to-end test of the seam suggestions on a real mesh at the default
effort and Cut Density: CGAL's cow (5,804 triangles, from Debian's
libcgal-demo data) imported as the edit mesh gets suggested seams in the
unwrap stage; "Apply all seams", "Unwrap" and "Pack Islands" then give
charts of which none is folded (the unwrap reports any folded share of the
UV area as a notification, which the log shows) and several islands. The
saved document, read back by the scenarios' own reader, holds seams that
run close to straight (their excess length over the surface distance
between the ends of short spans, as the seam gate measures it,
tools/ml/eval/seam_paths.py) and UVs whose texel density varies little over
the body (between the 5th and 95th percentile of the surface).

With TV_E2E_SEAM_MESH=flat the mesh is a flat grid instead, a single disk
chart that needs no cut: the panel then says "No seams suggested for this
mesh" where the cow's panel has none of it.

Before any seam is applied, "Unwrap" unwraps the flat grid as it is (a
disk needs no seam) and leaves the closed cow as it was, with a notice that
names it and says to mark seams or apply the suggestion.

    seam_cow_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import math
import os
import re
import struct
import sys
import tarfile

from control_test import PACK_FROM_BOTTOM_RIGHT, UNWRAP_FROM_BOTTOM_RIGHT, UNWRAP_TASK, click_until_task_ended, \
    corner_point, panel_region, start_with_edit_mesh, unwrap_stage_with_a_texture_set
from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from polybuild_test import write_square_obj
from scenario import run_scenario_on_mesh
from saved_mesh import save_and_read
from outliner_test import read_saved_model
from seam_suggestions_test import APPLY_ALL_SEAMS_FROM_BOTTOM_RIGHT, count_pixels, predicted_orange

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ml", "eval"))
import seam_paths  # noqa: E402

CGAL_DATA = "/usr/share/doc/libcgal-demo/data.tar.gz"
COW = "data/meshes/cow.off"
FLAT = os.environ.get("TV_E2E_SEAM_MESH") == "flat"
# The row of the suggestions panel above "Cut Density" where the notice
# stands, from the window's bottom right corner (right-handed layout,
# default spacing).
NOTICE_FROM_BOTTOM_RIGHT = Rect(-340, -252, 230, 30)
# The notice column below the top bar, from the window's top right corner.
NOTIFICATIONS_FROM_TOP_RIGHT = Rect(-500, 90, 330, 260)
# The applied seams' excess length at most (the program's cut measures
# about 0.22, the seams it cut before its borders were straightened 0.42),
# and the texel density spread at most.
MAX_SEAM_EXCESS = 0.3
MAX_DENSITY_SPREAD = 1.5
EDGE_SEAM = 1 << 1  # the seam bit of an edge's flag byte


def write_cow_obj(path):
    """CGAL's cow, its OFF triangles as an OBJ of positions and faces."""
    with tarfile.open(CGAL_DATA) as archive:
        words = archive.extractfile(COW).read().decode().split()
    if words[0] != "OFF":
        raise StepFailed(f"{COW} is not an OFF file")
    vertices, faces = int(words[1]), int(words[2])
    at = 4
    with open(path, "w") as out:
        for _ in range(vertices):
            out.write("v " + " ".join(words[at:at + 3]) + "\n")
            at += 3
        for _ in range(faces):
            n = int(words[at])
            out.write("f " + " ".join(str(int(i) + 1) for i in words[at + 1:at + 1 + n]) + "\n")
            at += 1 + n


def write_flat_grid_obj(path):
    """A flat 6 x 6 grid of quads: one disk chart, nothing to cut."""
    write_square_obj(path, 6)


def notice_row(area):
    r = NOTICE_FROM_BOTTOM_RIGHT
    return Rect(area.x + area.width + r.x, area.y + area.height + r.y, r.width, r.height)


def text_pixels(shot, region):
    """Pixels of light text on the panel's dark background."""
    return count_pixels(shot, region, lambda p: min(p) >= 150, step=1)


def log_text(session):
    with open(session.program.log_path, errors="replace") as log:
        return log.read()


CLOSED_NOTICE = re.compile(r"Adding notification: (Unwrap Islands: '[^']*' has a closed part without seams[^\n]*)")


def saved_seams_and_density(saved, path):
    """The saved edit mesh's seam edges' path figures, and the spread of its
    faces' texel density, sqrt(UV area / area), between the 5th and 95th
    percentile of the surface."""
    mesh = read_saved_model(path)["objects"][0]["editmesh"]["source_mesh"]
    hcon = [struct.unpack_from("<4I", mesh["topology"]["hcon"], 16 * h)
            for h in range(len(mesh["topology"]["hcon"]) // 16)]
    flags = mesh["edata"]["flags"]
    uvs = [struct.unpack_from("<2f", mesh["hdata"]["uvs"], 8 * h) for h in range(len(hcon))]
    seams = [(hcon[2 * e][1], hcon[2 * e + 1][1]) for e in range(len(hcon) // 2) if flags[e] & EDGE_SEAM]
    densities = []
    for first in struct.unpack(f"<{len(mesh['topology']['fcon']) // 4}I", mesh["topology"]["fcon"]):
        corners, h = [first], hcon[first][3]
        while h != first and len(corners) <= len(hcon):
            corners.append(h)
            h = hcon[h][3]
        points = [saved.positions[hcon[c][1]] for c in corners]
        area = sum(0.5 * math.dist((0, 0, 0), cross(sub(points[i], points[0]), sub(points[i + 1], points[0])))
                   for i in range(1, len(points) - 1))
        uv = [uvs[c] for c in corners]
        uv_area = abs(sum(u[0] * v[1] - v[0] * u[1] for u, v in zip(uv, uv[1:] + uv[:1]))) / 2
        if area > 0 and uv_area > 0:
            densities.append((math.sqrt(uv_area / area), area))
    densities.sort()
    total, running, low, high = sum(a for _, a in densities), 0.0, None, None
    for density, area in densities:
        running += area
        low = density if low is None and running >= 0.05 * total else low
        if high is None and running >= 0.95 * total:
            high = density
    return seam_paths.path_figures_of(saved.positions, saved.faces, seams), high / low


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def run_session(session, mesh_path, saved_path=None):
    desktop = session.desktop
    seen = {}

    def import_as_edit_mesh():
        seen["log"] = start_with_edit_mesh(session, mesh_path)

    def suggestion_answered():
        unwrap_stage_with_a_texture_set(session, seen["log"])
        # The last line of the worker's answer: nothing suggested, the
        # normal charts instead of the walk's cut, or a failure's notice.
        answer = re.compile(r"\[SeamInference\] (No seams suggested|The walk's cut[^\n]*cut it instead)[^\n]*|"
                            r"Adding notification: (Seam[^\n]*)")

        def answered():
            found = answer.search(log_text(session))
            if found:
                return found.group(0)
            # A suggestion that the walk kept says nothing in the log: the
            # orange dashes are the answer.
            shot = session.shot("predicted")
            return "drawn" if count_pixels(shot, session.program.area().inset(0.2), predicted_orange) >= 100 else None
        seen["answer"] = wait_for("the seam suggestion's answer", answered, STEP_BOUND, interval=0.5)
        print(f"[e2e] seam suggestion: {seen['answer']}", flush=True)

    def nothing_suggested_shown():
        if "No seams suggested" not in seen["answer"]:
            raise StepFailed(f"the flat grid got an answer other than no seams: {seen['answer']}")
        area = session.program.area()
        shot = session.wait_for_still("nothing-suggested", notice_row(area))
        if text_pixels(shot, notice_row(area)) < 40:
            raise StepFailed("no text in the suggestions panel's notice row")

    def predicted_seams_drawn():
        if "No seams suggested" in seen["answer"] or "Adding notification" in seen["answer"]:
            raise StepFailed(f"nothing suggested for the cow: {seen['answer']}")
        shot = wait_for("the predicted seams drawn in orange",
                        lambda: (lambda s: s if count_pixels(s, area_of(session), predicted_orange) >= 100 else None)(
                            session.shot("predicted")), STEP_BOUND, interval=0.5)
        row = notice_row(session.program.area())
        if text_pixels(shot, row) >= 40:
            raise StepFailed("the suggestions panel shows a notice over the cow's suggestion")

    def apply_all_seams():
        area = session.program.area()
        desktop.click(*corner_point(area, APPLY_ALL_SEAMS_FROM_BOTTOM_RIGHT, from_bottom=True))
        wait_for("the seams applied", lambda: seen["log"].has("Discriminant(55)"), STEP_BOUND, interval=0.2)

    def unwrap_once(label):
        """Unwrap from the control panel; waits until its task has ended."""
        area = session.program.area()
        actions = session.wait_for_still(f"before-{label}", panel_region(area))
        click_until_task_ended(session, corner_point(area, UNWRAP_FROM_BOTTOM_RIGHT, from_bottom=True), 10,
                               UNWRAP_TASK, "the unwrap request")
        # The task form gives way to the stage's actions once it has ended.
        wait_for("the stage actions back in the control panel",
                 lambda: session.shot(label).fraction_unlike(actions, panel_region(area)) < 0.02,
                 STEP_BOUND, interval=0.5)

    def unwrap_without_seams():
        views = area_of(session)
        before = session.wait_for_still("before-unwrap-without-seams", views)
        unwrap_once("unwrapped-without-seams")
        if FLAT:
            found = CLOSED_NOTICE.search(log_text(session))
            if found:
                raise StepFailed(f"the flat grid, a disk, was refused: {found.group(1)}")
            # With UVs the grid shows the texture set's checker.
            changed = wait_for("the UV checker drawn over the grid",
                               lambda: (lambda f: f if f > 0.01 else None)(
                                   session.shot("flat-unwrapped").fraction_unlike(before, views)),
                               STEP_BOUND, interval=0.5)
            print(f"[e2e] the unwrap changed {changed:.3f} of the views", flush=True)
            return
        notice = wait_for("the notice naming the closed cow", lambda: CLOSED_NOTICE.search(log_text(session)),
                          STEP_BOUND, interval=0.5)
        print(f"[e2e] unwrap without seams: {notice.group(1)}", flush=True)
        if "Mark seams or apply the suggestion" not in notice.group(1):
            raise StepFailed(f"the notice does not say what to do: {notice.group(1)}")
        # The notification stands in the notice column below the top bar.
        area = session.program.area()
        column = Rect(area.x + area.width + NOTIFICATIONS_FROM_TOP_RIGHT.x, area.y + NOTIFICATIONS_FROM_TOP_RIGHT.y,
                      NOTIFICATIONS_FROM_TOP_RIGHT.width, NOTIFICATIONS_FROM_TOP_RIGHT.height)
        wait_for("the notification drawn in the notice column",
                 lambda: text_pixels(session.shot("closed-notice"), column) >= 200, STEP_BOUND, interval=0.5)

    def unwrap_and_pack_without_folds():
        area = session.program.area()
        unwrap_once("unwrapped")
        desktop.click(*corner_point(area, PACK_FROM_BOTTOM_RIGHT, from_bottom=True))
        packed = re.compile(r"Applying (\d+) packed islands")

        def pack_applied():
            found = packed.search(log_text(session))
            return int(found.group(1)) if found else None
        islands = wait_for("the packing result", pack_applied, STEP_BOUND, interval=0.5)
        folds = re.findall(r"Adding notification: (Unwrap Islands:[^\n]*(?:folded|overlaps)[^\n]*)", log_text(session))
        print(f"[e2e] {islands} packed islands; unwrap notices: {folds or 'none'}", flush=True)
        if folds:
            raise StepFailed(f"the unwrap of the suggested charts reports: {folds[0]}")
        if islands < 2:
            raise StepFailed(f"the seams left {islands} island: the closed cow was not cut")

    def saved_seams_straight_and_density_even():
        saved = save_and_read(session, saved_path)
        paths, spread = saved_seams_and_density(saved, saved_path)
        print(f"[e2e] saved seams: {paths['paths']} paths, excess {paths['excess']:.3f} (worst path "
              f"{paths['excess_worst']:.3f}), turning {paths['turning']:.1f} degrees; texel density spread "
              f"{spread:.3f}", flush=True)
        if paths["paths"] == 0:
            raise StepFailed("the saved edit mesh has no seams")
        if paths["excess"] > MAX_SEAM_EXCESS:
            raise StepFailed(f"the seams run {paths['excess']:.3f} longer than straight, over {MAX_SEAM_EXCESS}")
        if spread > MAX_DENSITY_SPREAD:
            raise StepFailed(f"the texel density varies {spread:.3f} times over the cow, over {MAX_DENSITY_SPREAD}")

    session.step("import the mesh as the edit mesh", import_as_edit_mesh)
    session.step("unwrap stage with a texture set: the seam suggestion answers", suggestion_answered)
    if FLAT:
        session.step("the panel says that no seams are suggested", nothing_suggested_shown)
        session.step("Unwrap without seams unwraps the flat grid, a disk", unwrap_without_seams)
        return
    session.step("the predicted seams drawn, no notice in the panel", predicted_seams_drawn)
    session.step("Unwrap without seams leaves the closed cow and names it in a notice", unwrap_without_seams)
    session.step("Apply all seams in the suggestions panel", apply_all_seams)
    session.step("Unwrap and Pack Islands: no folded chart", unwrap_and_pack_without_folds)
    session.step("the saved seams run straight and the texel density is even", saved_seams_straight_and_density_even)


def area_of(session):
    return session.program.area().inset(0.2)


def main():
    if FLAT:
        return run_scenario_on_mesh(__doc__, "seam_flat", "flat.obj", write_flat_grid_obj, run_session)
    return run_scenario_on_mesh(__doc__, "seam_cow", "cow.obj", write_cow_obj, run_session, saved_file="cow.tv3")


if __name__ == "__main__":
    sys.exit(main())
