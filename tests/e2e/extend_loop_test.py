#!/usr/bin/env python3
"""End-to-end test of the Poly Extend and Poly Loop tools: import a flat
square as the target, build one quad with Poly Build, choose Poly Extend
on the toolbar and drag the quad's lower edge down into a second quad,
choose Poly Loop and cut a loop across the first, then undo the loop and the
extension one step at a time. Last, Poly Loop again with the right button
pressed while the left one is down: each press cuts a loop, each loop is a
step of its own, and two undos take both back and leave the quad.

    extend_loop_test.py <tavrilo binary> <output folder for screenshots and logs>

After each step the document is saved and its edit mesh read back: the
counts, the new vertices and the edges joining them, the welds and each
vertex's fan of faces. The hover previews are waited for on the screen and
kept as screenshots for a person to look at.
"""

import math
import sys

from desktop_session import StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, start_with_mesh
from polybuild_test import choose_poly_build_points, face_coloured, place_quad, write_square_obj
from saved_mesh import expect_mesh, save_and_read
from scenario import run_scenario_on_mesh
from selection_test import around

# Where the default 1920 x 1080 window shows the toolbar's buttons once the
# history holds a step (the toolbar then starts with "Undo").
EXTEND_BUTTON = (1822, 666)
LOOP_BUTTON = (1878, 547)
# The quad built first, and where the extension lands below it.
QUAD_CENTRE = (915, 420)
QUAD_HALF = 60
EXTENDED_CENTRE = (QUAD_CENTRE[0], QUAD_CENTRE[1] + 2 * QUAD_HALF)


def faces_at(shot):
    return [c for c in (QUAD_CENTRE, EXTENDED_CENTRE) if face_coloured(shot.pixel(*c))]


def move_away(desktop):
    # Off the square, so that no hover preview covers the faces.
    desktop.xdotool("mousemove", "200", "200")


def choose_tool(session, button, label):
    """Clicks a toolbar button and waits until it shows as the chosen tool:
    its picture changes with the pointer away from it."""
    desktop = session.desktop
    move_away(desktop)
    before = session.shot(f"before {label}")
    desktop.click(*button)
    move_away(desktop)
    session.wait_for_change(f"the {label} button shown as chosen", before, label, around(button, 26), 0.03)


def hover(session, point, label):
    """Moves the pointer onto `point` from beside it and waits for the
    preview the tool draws there; returns the screenshot."""
    desktop = session.desktop
    before = session.shot(f"before {label}")
    desktop.xdotool("mousemove", point[0] - 10, point[1])
    desktop.xdotool("mousemove", *point)
    return session.wait_for_change(f"the {label} preview", before, label, around(point, 40), 0.005)


def build_quad(session, saved_path):
    """Poly Build's four clicks and a click inside build the quad at
    QUAD_CENTRE; returns the saved mesh, four vertices, four edges, one
    quad."""
    desktop = session.desktop
    x, y = QUAD_CENTRE
    choose_poly_build_points(session)
    place_quad(desktop, (x, y), QUAD_HALF)
    move_away(desktop)
    wait_for("the quad over the target", lambda: faces_at(session.shot("quad")) == [QUAD_CENTRE], STEP_BOUND,
             interval=0.5)
    mesh = save_and_read(session, saved_path)
    expect_mesh(mesh, "after building the quad", (4, 4, 1))
    return mesh


def expect_extension(quad, extended, what):
    """`extended` is `quad` with a second quad welded on to one of its
    sides: two new vertices, joined to each other and to that side's ends."""
    expect_mesh(extended, what, (6, 7, 2))
    new = extended.new_vertices(quad)
    if len(new) != 2 or frozenset(new) not in extended.edges:
        raise StepFailed(f"{what}: the new vertices {new} are not the two ends of one new edge")
    if sorted(len(face) for face in extended.faces) != [4, 4]:
        raise StepFailed(f"{what}: the faces are not two quads")


def expect_same_mesh(mesh, earlier, what):
    """`mesh` is `earlier` again: the same counts and every vertex where
    one of `earlier`'s was."""
    expect_mesh(mesh, what, earlier.counts())
    if mesh.new_vertices(earlier) or earlier.new_vertices(mesh):
        raise StepFailed(f"{what}: the vertices are not where they were before")


def side_fraction(mesh, v, a, b):
    """Where v lies on the segment from vertex a to b (0 at a), or None when
    it is off the segment."""
    p, pa, pb = mesh.positions[v], mesh.positions[a], mesh.positions[b]
    length = math.dist(pa, pb)
    if length == 0.0 or math.dist(pa, p) + math.dist(p, pb) > length * (1 + 1e-4):
        return None
    return math.dist(pa, p) / length


def expect_loops_across(mesh, earlier, quad, loops, what):
    """`mesh` is `earlier` with the quad `quad` (a saved mesh of that one
    quad) cut by `loops` edge loops: the new vertices on two opposite sides, joined in
    pairs across it, each pair level, nearer one end of the sides than
    their middle (the press was a quarter of the way along)."""
    new = mesh.new_vertices(earlier)
    if len(new) != 2 * loops:
        raise StepFailed(f"{what}: {len(new)} new vertices, not {2 * loops}")
    a, b, c, d = (mesh.vertex_at(quad.positions[v], 1e-4 * mesh.size()) for v in quad.faces[0])
    # The two pairs of opposite sides, each side taken in the same direction.
    pairs = [((a, b), (d, c)), ((b, c), (a, d))]
    for pair in pairs:
        along = {v: [side_fraction(mesh, v, *side) for side in pair] for v in new}
        if all(any(t is not None for t in ts) for ts in along.values()):
            break
    else:
        raise StepFailed(f"{what}: the new vertices {new} do not all lie on two opposite sides of the quad")
    # Each new vertex's side (0 or 1 of the pair) and where along it.
    where = {v: next((i, t) for i, t in enumerate(along[v]) if t is not None) for v in new}
    for v in new:
        side, t = where[v]
        partners = [w for w in new if where[w][0] != side and frozenset((v, w)) in mesh.edges]
        if len(partners) != 1:
            raise StepFailed(f"{what}: new vertex {v} is joined across the quad to {len(partners)} new vertices, not one")
        u = where[partners[0]][1]
        if abs(t - u) > 0.02 or not 0.1 <= min(t, 1 - t) <= 0.45:
            raise StepFailed(f"{what}: the loop through vertex {v} crosses at {t:.2f} and {u:.2f} along the sides, "
                             "not level about a quarter along")


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    x, y = QUAD_CENTRE
    # The left side of the first quad, a quarter of the way down: a loop
    # there crosses that quad above its centre.
    loop_point = (x - QUAD_HALF, y - QUAD_HALF // 2)
    seen = {}

    def build():
        seen["quad"] = build_quad(session, saved_path)

    def extend_down():
        choose_tool(session, EXTEND_BUTTON, "extend chosen")
        edge = (x, y + QUAD_HALF - 4)
        hover(session, edge, "extend hover")  # the run under the pointer
        desktop.drag(edge, (x, edge[1] + 2 * QUAD_HALF))
        move_away(desktop)
        seen["extended"] = save_and_read(session, saved_path)
        expect_extension(seen["quad"], seen["extended"], "after the extension")

    def insert_loop():
        choose_tool(session, LOOP_BUTTON, "loop chosen")
        hover(session, loop_point, "loop hover")  # the loop a click would cut
        desktop.click(*loop_point)
        move_away(desktop)
        mesh = save_and_read(session, saved_path)
        expect_mesh(mesh, "after the loop", (8, 10, 3))
        expect_loops_across(mesh, seen["extended"], seen["quad"], 1, "after the loop")

    def undo_loop_then_extension():
        desktop.key("ctrl+z")
        expect_same_mesh(save_and_read(session, saved_path), seen["extended"], "after undoing the loop")
        desktop.key("ctrl+z")
        expect_same_mesh(save_and_read(session, saved_path), seen["quad"], "after undoing the extension")

    def loop_with_second_press():
        hover(session, loop_point, "loop hover again")
        desktop.xdotool("mousedown", "1")
        desktop.xdotool("mousedown", "3")
        desktop.xdotool("mouseup", "3")
        desktop.xdotool("mouseup", "1")
        move_away(desktop)
        mesh = save_and_read(session, saved_path)
        expect_mesh(mesh, "after two presses", (8, 10, 3))
        expect_loops_across(mesh, seen["quad"], seen["quad"], 2, "after two presses")
        desktop.key("ctrl+z")
        mesh = save_and_read(session, saved_path)
        expect_mesh(mesh, "after undoing the second loop", (6, 7, 2))
        expect_loops_across(mesh, seen["quad"], seen["quad"], 1, "after undoing the second loop")
        desktop.key("ctrl+z")
        expect_same_mesh(save_and_read(session, saved_path), seen["quad"], "after undoing both loops")

    session.step("the window opens on a square named on the command line", lambda: start_with_mesh(session, mesh_path))
    session.step("Poly Build builds one quad from four points", build)
    session.step("Poly Extend drags the quad's lower edge into a second quad", extend_down)
    session.step("Poly Loop cuts a loop across the first quad", insert_loop)
    session.step("Ctrl+Z undoes the loop, then the extension", undo_loop_then_extension)
    session.step("a second press cuts a second loop; each loop is one undo", loop_with_second_press)


def main():
    return run_scenario_on_mesh(__doc__, "extend_loop", "square.obj", write_square_obj, run_session,
                                saved_file="extend_loop.tv3")


if __name__ == "__main__":
    sys.exit(main())
