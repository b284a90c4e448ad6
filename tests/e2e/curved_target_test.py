#!/usr/bin/env python3
"""End-to-end test of retopology over a curved, dense target: CGAL's
elephant subdivided to about 1.4 million triangles, imported, the view
zoomed onto its body. On the body's bulge Poly Build builds a quad from four
placed points (its middle drawn over the target, not hidden by it), extrudes
it twice into a row of three quads, extrudes the first quad upwards and then
the second so that the last far vertex lands on the fourth quad's corner and
welds with it; the Knife is dragged across the row at 16 px per move and
splits each of its quads, every half of the row showing; the Face tool
selects a quad, shown in the selection colour; the saved document is read
and its counts, face sizes and the weld checked.

    curved_target_test.py <tavrilo binary> <output folder for screenshots and logs>

The mesh is written by the test from the elephant of Debian's libcgal-demo
data (/usr/share/doc/libcgal-dev/data.tar.gz), refined twice by midpoint
subdivision; the saved document is read by this script's own MessagePack
reader (outliner_test.read_saved_model), not by the program.
"""

import hashlib
import os
import struct
import sys
import tarfile
import time

from desktop_session import StepFailed, line_points, wait_for
from import_orbit_save_test import STEP_BOUND, click_and_wait_for_import, modal_buttons, open_save_dialog, \
    save_in_dialog
from outliner_test import read_saved_model
from polybuild_test import BUILD_POINTS_OPTION, choose_poly_build_points, face_coloured, place_quad
from scenario import made_once, run_scenario_on_mesh
from selection_test import FACE_TOOL, around, click_then_leave

CGAL_DATA = "/usr/share/doc/libcgal-dev/data.tar.gz"
ELEPHANT = "data/meshes/refined_elephant.off"
SUBDIVISIONS = 2  # 88928 triangles become 1422848

# Where the default 1920 x 1080 window shows, after the zoom, the row of
# quads on the elephant's flank, and the control panel's Poly Build modes.
EXTRUDE_OPTION = (1369, 963)
KNIFE_BUTTON = (1822, 607)
ROW_X = [700, 800, 900, 1000]  # the row's vertical edges
ROW_TOP, ROW_BOTTOM = 740, 820
ABOVE = 660  # the top of the quads extruded upwards


def read_off(text):
    words = text.split()
    nv, nf = int(words[1]), int(words[2])
    at = 4
    vertices = [tuple(float(x) for x in words[at + 3 * k:at + 3 * k + 3]) for k in range(nv)]
    at += 3 * nv
    faces = []
    for _ in range(nf):
        n = int(words[at])
        faces.append(tuple(int(x) for x in words[at + 1:at + 1 + n]))
        at += n + 1
    return vertices, faces


def subdivide(vertices, faces):
    """Each triangle into four through its edge midpoints (shared by the
    triangles on either side of an edge)."""
    middles, out = {}, []

    def middle(a, b):
        key = (a, b) if a < b else (b, a)
        if key not in middles:
            pa, pb = vertices[a], vertices[b]
            middles[key] = len(vertices)
            vertices.append(tuple((pa[k] + pb[k]) / 2 for k in range(3)))
        return middles[key]
    for a, b, c in faces:
        ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
        out += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return vertices, out


def write_refined_obj(path, off_name, subdivisions):
    """A CGAL mesh with each triangle split in four `subdivisions` times, as
    an OBJ of positions and triangles; made once per build folder (the
    elephant's 1.4 million triangles take seconds of Python), named by the
    mesh, the subdivisions and this file, which makes it."""
    with open(__file__, "rb") as source:
        maker = hashlib.sha256(source.read()).hexdigest()[:12]
    name = f"{os.path.basename(off_name)}-{subdivisions}-{maker}.obj"
    made_once(path, name, lambda out: write_refined_obj_now(out, off_name, subdivisions))
    print(f"[e2e] target {path}", flush=True)


def write_refined_obj_now(path, off_name, subdivisions):
    with tarfile.open(CGAL_DATA) as archive:
        text = archive.extractfile(off_name).read().decode()
    vertices, faces = read_off(text)
    for _ in range(subdivisions):
        vertices, faces = subdivide(vertices, faces)
    with open(path, "w") as obj:
        obj.write("".join("v %.5f %.5f %.5f\n" % p for p in vertices))
        obj.write("".join("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in faces))
    print(f"[e2e] made {path}: {len(vertices)} vertices, {len(faces)} triangles", flush=True)


def write_elephant_obj(path):
    write_refined_obj(path, ELEPHANT, SUBDIVISIONS)


NO_FACE = 0xFFFFFFFF  # the face of a boundary half-edge


def saved_topology(path):
    """The saved edit mesh's half-edge records (face, head vertex, prev,
    next: four 4-byte words each), its faces' first half-edges and its
    vertex count."""
    obj = read_saved_model(path)["objects"][0]
    topology = obj["editmesh"]["source_mesh"]["topology"]
    hcon = [struct.unpack_from("<4I", topology["hcon"], 16 * h) for h in range(len(topology["hcon"]) // 16)]
    fcon = struct.unpack(f"<{len(topology['fcon']) // 4}I", topology["fcon"])
    return hcon, fcon, len(topology["vcon"]) // 4


def saved_edit_mesh(path):
    """Vertex, edge and face counts and the face sizes of the saved edit
    mesh, walked through its half-edge records."""
    hcon, fcon, vertices = saved_topology(path)
    sizes = []
    for first in fcon:
        n, h = 1, hcon[first][3]
        while h != first and n <= len(hcon):
            n, h = n + 1, hcon[h][3]
        sizes.append(n)
    return vertices, len(hcon) // 2, sorted(sizes)


def boundary_loops(hcon):
    """The lengths of the holes' loops: the boundary half-edges (no face)
    followed by their next links."""
    seen, loops = set(), []
    for start, record in enumerate(hcon):
        if record[0] != NO_FACE or start in seen:
            continue
        n, h = 0, start
        while h not in seen and n <= len(hcon):
            seen.add(h)
            n, h = n + 1, hcon[h][3]
        loops.append(n)
    return sorted(loops)


def valences(hcon, vertices):
    """The number of edges at each vertex: the half-edges whose head it is."""
    out = [0] * vertices
    for record in hcon:
        out[record[1]] += 1
    return out


def vertices_not_one_fan(hcon, vertices):
    """The vertices whose faces do not form one fan: pieces that meet at the
    vertex only (a bow-tie), which vertices - edges + faces cannot tell from
    a welded mesh. Round a vertex (h -> next(twin(h)) over the half-edges
    leaving it) every half-edge leaving it must come by, and its faces must
    make one run between boundary gaps."""
    leaving = [[] for _ in range(vertices)]
    for h in range(len(hcon)):
        leaving[hcon[h ^ 1][1]].append(h)
    split = []
    for v, out in enumerate(leaving):
        if not out:
            continue
        faces, h = [], out[0]
        while len(faces) <= len(out):
            faces.append(hcon[h][0] != NO_FACE)
            h = hcon[h ^ 1][3]
            if h == out[0]:
                break
        runs = sum(1 for i, has in enumerate(faces) if has and not faces[i - 1])
        if len(faces) != len(out) or runs > 1:
            split.append(v)
    return split


def check_one_fan_per_vertex(saved_path):
    """Every vertex of the saved edit mesh is one umbrella of faces."""
    hcon, _, vertices = saved_topology(saved_path)
    split = vertices_not_one_fan(hcon, vertices)
    if split:
        raise StepFailed(f"at vertices {split[:10]} the saved edit mesh's pieces meet at the vertex only, not along "
                         "edges")


def confirm_import(session):
    """The import modal's right-hand button; the model then covers the
    middle of the window, so the modal is known gone by its buttons."""
    window = session.program.area()
    buttons = wait_for("the import modal's buttons", lambda: modal_buttons(session.shot("import-modal"), window),
                       STEP_BOUND, interval=0.5)
    click_and_wait_for_import(session, buttons[-1].center())


def zoom_in(session, pixels):
    """Ctrl and Space held while the pointer drags down; held still before
    the release, so that no inertia carries the zoom on."""
    desktop = session.desktop
    desktop.focus(session.program.window)
    desktop.xdotool("keydown", "ctrl")
    desktop.xdotool("keydown", "space")
    # The hold is not a wait: the pointer must rest this long before the
    # release for the turn's speed to fall to nothing.
    desktop.stroke(line_points((960, 500), (960, 500 + pixels), 20), hold=0.4)
    desktop.xdotool("keyup", "space")
    desktop.xdotool("keyup", "ctrl")


def open_zoomed(session, mesh_path, zoom=200):
    """The program started on the mesh, its import confirmed, the view
    zoomed in by a drag of `zoom` pixels (onto the elephant's body by
    default)."""
    session.start(mesh_path)
    session.wait_for_frame("started")
    confirm_import(session)
    session.wait_for_still("imported", session.program.area())
    zoom_in(session, zoom)
    session.wait_for_still("zoomed", session.program.area())


def paced_drag(desktop, start, end, step):
    """A press, moves of `step` pixels along the line, a release."""
    desktop.xdotool("mousemove", *start)
    desktop.xdotool("mousedown", 1)
    length = max(abs(end[0] - start[0]), abs(end[1] - start[1]))
    n = max(1, length // step)
    for i in range(1, n + 1):
        desktop.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // n, start[1] + (end[1] - start[1]) * i // n)
        time.sleep(0.03)  # pointer moves spaced like a hand's, not a pacing wait
    desktop.send_and_wait(lambda: desktop.xdotool("mouseup", 1), 1, "the drag's release")


def build_a_row(session, row_x=ROW_X, row_top=ROW_TOP, row_bottom=ROW_BOTTOM):
    """Poly Build's quad on the flank (or between `row_x[0]` and `row_x[1]`,
    `row_top` and `row_bottom`), extruded twice to the right into a row of
    three, each drawn over the target."""
    desktop = session.desktop
    choose_poly_build_points(session)
    y = (row_top + row_bottom) // 2
    place_quad(desktop, ((row_x[0] + row_x[1]) // 2, y), (row_x[1] - row_x[0]) // 2)
    desktop.click_taken(*EXTRUDE_OPTION)
    for x in row_x[1:3]:
        paced_drag(desktop, (x + 3, y), (x + 100, y), 8)
    desktop.xdotool("mousemove", 200, 200)
    middles = [((row_x[i] + row_x[i + 1]) // 2, y) for i in range(3)]
    wait_for("the row of three quads drawn over the flank",
             lambda: all(face_coloured(session.shot("row").pixel(*p)) for p in middles), STEP_BOUND, interval=0.5)


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    quad_middles = [((ROW_X[i] + ROW_X[i + 1]) // 2, (ROW_TOP + ROW_BOTTOM) // 2) for i in range(3)]

    def tinted(points, label):
        desktop.xdotool("mousemove", "200", "200")
        wait_for(f"the faces at {points} drawn over the target",
                 lambda: all(face_coloured(session.shot(label).pixel(*p)) for p in points), STEP_BOUND, interval=0.5)

    def start():
        open_zoomed(session, mesh_path)

    def build_a_quad():
        choose_poly_build_points(session)
        half = (ROW_X[1] - ROW_X[0]) // 2
        place_quad(desktop, quad_middles[0], half)
        # The quad is flat between points on the rounded flank: its middle
        # passes under the surface, and shows all the same.
        tinted([quad_middles[0]], "first-quad")

    def extrude_a_row():
        desktop.click_taken(*EXTRUDE_OPTION)
        y = (ROW_TOP + ROW_BOTTOM) // 2
        for x in ROW_X[1:3]:
            paced_drag(desktop, (x + 3, y), (x + 100, y), 8)
        tinted(quad_middles, "row")

    def extrude_and_weld():
        x_middle = (ROW_X[0] + ROW_X[1]) // 2
        paced_drag(desktop, (x_middle, ROW_TOP - 3), (x_middle, ABOVE), 8)
        # Above the second quad: its far edge's left vertex lands on the
        # corner of the quad just built.
        x_middle = (ROW_X[1] + ROW_X[2]) // 2
        paced_drag(desktop, (x_middle, ROW_TOP - 3), (x_middle, ABOVE), 8)
        tinted([((ROW_X[0] + ROW_X[1]) // 2, 700), ((ROW_X[1] + ROW_X[2]) // 2, 700)], "welded")

    def knife_across_the_row():
        desktop.click_taken(*KNIFE_BUTTON)
        y = (ROW_TOP + ROW_BOTTOM) // 2
        paced_drag(desktop, (ROW_X[0] - 30, y), (ROW_X[3] + 30, y), 16)
        # Every half of the row shows over the flank, the lower ones also
        # where the hip bulges in front of the flat faces.
        halves = [((ROW_X[i] + ROW_X[i + 1]) // 2, y + dy) for i in range(3) for dy in (-20, 20)]
        tinted(halves, "cut")

    def select_a_face():
        first, second = ((ROW_X[0] + ROW_X[1]) // 2, 700), ((ROW_X[1] + ROW_X[2]) // 2, 700)
        click_then_leave(desktop, FACE_TOOL, first)

        def orange_share(shot, region):
            # The selection colour (255, 150, 20), shaded by the flank's
            # light: red well above green well above blue.
            points = [(x, y) for y in range(region.y, region.y + region.height, 2)
                      for x in range(region.x, region.x + region.width, 2)]
            pixels = [shot.pixel(*p) for p in points]
            return sum(1 for r, g, b in pixels if r > g + 50 and g > b + 50) / len(pixels)

        def shown():
            shot = session.shot("selected")
            return orange_share(shot, around(first, 25)) > 0.9 and orange_share(shot, around(second, 25)) == 0.0
        wait_for("the clicked face filled with the selection colour over the flank, its neighbour not", shown,
                 STEP_BOUND, interval=0.5)

    def save_and_count():
        save_in_dialog(session, open_save_dialog(session), saved_path)
        counts = saved_edit_mesh(saved_path)
        check_one_fan_per_vertex(saved_path)
        # Three quads in a row, two above the first two (the second welded
        # to the first at a shared corner and edge), the row cut along its
        # middle: 15 vertices, 22 edges, eight quads.
        if counts != (15, 22, [4] * 8):
            raise StepFailed(f"the saved edit mesh has {counts[0]} vertices, {counts[1]} edges and faces of "
                             f"sizes {counts[2]}, not 15, 22 and eight quads")

    session.step("the window opens on the 1.4-million-triangle elephant and zooms onto its body", start)
    session.step("Poly Build's points make a quad whose middle shows over the curved flank", build_a_quad)
    session.step("two extrusions make a row of three quads", extrude_a_row)
    session.step("two extrusions upwards, the second welded on the first by merge on drop", extrude_and_weld)
    session.step("the Knife, dragged at 16 px per move, cuts across the row", knife_across_the_row)
    session.step("the Face tool's selection shows over the flank", select_a_face)
    session.step("the saved document holds 15 vertices, 22 edges and only quads", save_and_count)


def main():
    return run_scenario_on_mesh(__doc__, "curved_target", "elephant.obj", write_elephant_obj, run_session,
                                saved_file="elephant.tv3")


if __name__ == "__main__":
    sys.exit(main())
