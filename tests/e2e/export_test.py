#!/usr/bin/env python3
"""Exporting from the Document inspector, as a person does it on a private X
display with real input: open a mesh named on the command line and import
it as the edit mesh, press 4 to open the Document inspector, click Export,
type a folder into the folder dialog, and find the OBJ and its material
file there, the OBJ holding the imported mesh, and a notice of what was
written where.

usage: export_test.py <tavrilo> <output folder>

Screenshots and the program's output stay in the output folder; a failure
names the step, what it waited for, the visible windows and the last
screenshot.
"""

import os
import sys

from desktop_session import SCREEN_HEIGHT, SCREEN_WIDTH, Rect, StepFailed, close, wait_for
from import_orbit_save_test import STEP_BOUND, confirm_import_modal, modal_buttons, write_sphere_obj
from scenario import run_scenario

INSPECTOR_WIDTH = 380  # px, at the window's right edge
WINDOW_PADDING = 10  # px around the main layout
TOLERANCE = 6


def blocks_down(shot, x, top, bottom, background, least):
    """The runs of rows, at column `x` from `top` to `bottom`, whose pixel
    is unlike `background`, at least `least` rows tall: (first, last)."""
    runs, start = [], None
    for y in range(top, bottom):
        unlike = not close(shot.pixel(x, y), background, TOLERANCE)
        if unlike and start is None:
            start = y
        if not unlike and start is not None:
            if y - start >= least:
                runs.append((start, y - 1))
            start = None
    if start is not None and bottom - start >= least:
        runs.append((start, bottom - 1))
    return runs


def import_modal_panel(shot, window):
    """The import modal's panel: the block around the window's centre that
    differs from the dimmed backdrop beside it."""
    cx, cy = window.center()
    backdrop = shot.pixel(window.x + 4, cy)
    if close(shot.pixel(cx, cy), backdrop, TOLERANCE):
        return None
    top = cy - shot.run_unlike_colour(cx, cy, 0, -1, backdrop)
    bottom = cy + shot.run_unlike_colour(cx, cy, 0, 1, backdrop)
    left = cx - shot.run_unlike_colour(cx, cy, -1, 0, backdrop)
    right = cx + shot.run_unlike_colour(cx, cy, 1, 0, backdrop)
    return Rect(left, top, right - left + 1, bottom - top + 1)


def edit_mesh_choice(shot, window):
    """Where "Edit Mesh / Unwrap" is: the options sit in the right half of
    the modal's panel, one block each, "High Poly Target" first and "Edit
    Mesh / Unwrap" below it."""
    panel = import_modal_panel(shot, window)
    if not panel:
        return None
    background = shot.commonest_colour(panel, step=4)
    x = panel.x + panel.width // 2 + 20
    options = blocks_down(shot, x, panel.y + 2, panel.y + panel.height - 2, background, 10)
    return (x, (options[1][0] + options[1][1]) // 2) if len(options) >= 2 else None


def export_button(shot, window):
    """Where the Export button is: the first rows of the inspector (below the
    top bar) that cross two wide buttons of one colour side by side, the gap
    between them in another colour: Export on the left, Share on the right."""
    right = window.x + min(window.width, SCREEN_WIDTH) - WINDOW_PADDING
    left = right - INSPECTOR_WIDTH
    near_left, middle, near_right = left + 20, left + INSPECTOR_WIDTH // 2, right - 20

    def crosses_two_buttons(y):
        face = shot.pixel(near_left, y)
        return close(face, shot.pixel(near_right, y), TOLERANCE) and not close(face, shot.pixel(middle, y), TOLERANCE)
    top, bottom = window.y + 70, window.y + min(window.height, SCREEN_HEIGHT)
    first = None
    for y in range(top, bottom):
        if crosses_two_buttons(y):
            first = y if first is None else first
        elif first is not None:
            if y - first >= 30:
                return left + INSPECTOR_WIDTH // 4, (first + y - 1) // 2
            first = None
    return None


def obj_counts(path):
    vertices = faces = 0
    with open(path) as obj:
        for line in obj:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                if len(words) < 4:
                    raise StepFailed(f"{path}: a vertex line without three numbers: {line.strip()!r}")
                [float(w) for w in words[1:4]]
                vertices += 1
            elif words[0] == "f":
                corners = [int(w.split("/")[0]) for w in words[1:]]
                if len(corners) < 3 or not all(1 <= c <= vertices for c in corners):
                    raise StepFailed(f"{path}: a face naming a vertex that is not there: {line.strip()!r}")
                faces += 1
    return vertices, faces


def type_into_file_dialog(session, dialog, path, done):
    """Types the absolute `path` into a GTK file dialog and presses Return
    until `done()` answers."""
    desktop = session.desktop
    desktop.focus(dialog)
    # The leading "/" opens the location field; a key typed before the
    # field is drawn can be lost.
    before = session.shot("file-dialog")
    desktop.type_text("/")
    session.wait_for_change("the location field", before, "location-field", desktop.geometry(dialog), 0.001)
    desktop.type_text(path[1:])
    # The first Return may only close the name completion popup.
    for _ in range(4):
        desktop.key("Return")
        try:
            wait_for("an answer or a closed dialog", lambda: done() or dialog not in desktop.visible_windows(), 3)
        except StepFailed:
            continue
        break
    wait_for(f"the answer to {path} in the dialog", done, STEP_BOUND)


def close_without_saving(session):
    """Closes the window as the title bar's close button does and answers
    the question about the unsaved import with "Don't Save", the middle one
    of Cancel, Don't Save and Save."""
    desktop, program = session.desktop, session.program
    window = program.area()
    desktop.close_window(program.window)
    # Until the question is drawn, a mesh in the middle of the window can
    # pass for a panel with buttons: wait for three.
    buttons = wait_for("the question about unsaved work: Cancel, Don't Save and Save",
                       lambda: (lambda b: b if len(b) == 3 else None)(modal_buttons(session.shot("closing"), window)),
                       STEP_BOUND, interval=0.5)
    desktop.click(*buttons[1].center())
    status = program.wait_for_end(STEP_BOUND)
    if status is None:
        session.shot("still-open")
        raise StepFailed("the program did not end after Don't Save")
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")
    program.stop()


def run_export(session, mesh, folder):
    desktop = session.desktop
    seen = {}

    def start_with_mesh():
        session.start(mesh["path"])
        session.wait_for_frame("started")

    def choose_edit_mesh():
        window = session.program.area()
        x, y = wait_for('the import modal\'s "Edit Mesh / Unwrap" option',
                        lambda: edit_mesh_choice(session.shot("import-modal"), window), STEP_BOUND, interval=0.5)
        before = session.shot("before-choice")
        desktop.click(x, y)
        session.wait_for_change("the option to be marked", before, "edit-mesh-chosen", Rect(x - 40, y - 40, 80, 80),
                                0.02)
        confirm_import_modal(session)

    def open_document_inspector():
        desktop.focus(session.program.window)
        window = session.program.area()
        desktop.key("4")
        seen["export"] = wait_for("the Document inspector's Export button",
                                  lambda: export_button(session.shot("document-inspector"), window), STEP_BOUND,
                                  interval=0.5)

    def folder_dialog_opens():
        shown = set(desktop.visible_windows())
        before = session.shot("before-export")
        seen["before-export"] = before
        desktop.click(*seen["export"])
        dialog = wait_for("the folder dialog", lambda: session.windows_since(shown), STEP_BOUND)[0]
        session.wait_for_change("the folder dialog to be drawn", before, "folder-dialog", desktop.geometry(dialog), 0.3)
        seen["dialog"] = dialog

    def type_folder_and_export():
        dialog = seen["dialog"]

        def written():
            return [name for name in os.listdir(folder) if name.endswith(".obj")]
        type_into_file_dialog(session, dialog, folder + "/", written)
        wait_for("the folder dialog to close", lambda: dialog not in desktop.visible_windows(), STEP_BOUND)
        session.shot("exported")

    def a_notice_says_where():
        # The notice column, left of the tool column beside the inspector.
        window = session.program.area()
        column = Rect(window.x + window.width - INSPECTOR_WIDTH - 640, window.y + 40, 500, 300)
        session.wait_for_change("the notice of the finished export", seen["before-export"], "export-notice", column,
                                0.01)

    def files_hold_the_mesh():
        # The scene file and its material file, nothing else.
        names = wait_for("the material file beside the OBJ",
                         lambda: (lambda n: n if len(n) == 2 else None)(sorted(os.listdir(folder))), STEP_BOUND)
        stems = {os.path.splitext(name)[0] for name in names}
        extensions = sorted(os.path.splitext(name)[1] for name in names)
        if len(stems) != 1 or extensions != [".mtl", ".obj"]:
            raise StepFailed(f"expected <name>.obj and <name>.mtl in {folder}, found {names}")
        for name in names:
            if os.path.getsize(os.path.join(folder, name)) == 0:
                raise StepFailed(f"{name} is empty")
        obj = os.path.join(folder, [n for n in names if n.endswith(".obj")][0])
        with open(obj) as text:
            if f"mtllib {[n for n in names if n.endswith('.mtl')][0]}" not in text.read():
                raise StepFailed(f"{obj} does not name its material file")
        vertices, faces = obj_counts(obj)
        if (vertices, faces) != (mesh["vertices"], mesh["faces"]):
            raise StepFailed(f"{obj} holds {vertices} vertices and {faces} faces, "
                             f"expected {mesh['vertices']} and {mesh['faces']}")

    session.step("the window opens on a mesh named on the command line", start_with_mesh)
    session.step("the mesh is imported as the edit mesh", choose_edit_mesh)
    session.step("4 opens the Document inspector with its Export button", open_document_inspector)
    session.step("Export opens the folder dialog", folder_dialog_opens)
    session.step("a typed folder and Return write the export there", type_folder_and_export)
    session.step("the folder holds the OBJ of the mesh and its material file", files_hold_the_mesh)
    session.step("a notice says what was exported where", a_notice_says_where)
    session.step("closing the window without saving ends the program", lambda: close_without_saving(session))


def main():
    def run(session, work_dir):
        mesh_path = os.path.join(work_dir, "sphere.obj")
        vertices, faces = write_sphere_obj(mesh_path)
        mesh = {"path": mesh_path, "vertices": vertices, "faces": faces}
        folder = os.path.join(work_dir, "exported")
        os.makedirs(folder)
        run_export(session, mesh, folder)

    return run_scenario(__doc__, "export", run)


if __name__ == "__main__":
    sys.exit(main())
