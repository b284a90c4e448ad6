#!/usr/bin/env python3
"""The scene outliner used as a person uses it, on a private X display with
real input: import a mesh, open the Scene inspector with its key, rename the
object through its row's menu (type a name, Return), create a texture set
through the New Texture Set dialog, save with Ctrl+S through the file
dialog, and read the saved document back to find the name and the texture
set in it.

usage: outliner_test.py <tavrilo> <output folder>

The saved document is MessagePack in map form inside one zstd stream; the
check decompresses it with the zstd program and reads it with the small
MessagePack reader below. Screenshots and the program's output stay in the
output folder.
"""

import struct
import subprocess
import sys

from desktop_session import Rect, StepFailed, close
from import_orbit_save_test import close_program, confirm_import_modal, open_save_dialog, save_in_dialog, write_sphere_obj
from scenario import run_scenario_on_mesh

STEP_BOUND = 30
NEW_NAME = "Hero Mesh"

# Where the outliner's controls are, measured from the window's top-right
# corner: the Scene inspector stands at the right edge under the top bar.
TEXTURE_SETS_TAB = (-140, 79)
FIRST_OBJECT_MENU = (-37, 171)
TOP_BUTTON = (-190, 125)  # "Import Mesh" or "New Texture Set"


def read_msgpack(data, at=0):
    """One MessagePack value at `at`: (value, next offset). Binary and
    extension payloads are returned as bytes."""
    b = data[at]
    at += 1
    if b <= 0x7F:
        return b, at
    if b >= 0xE0:
        return b - 0x100, at
    if 0xA0 <= b <= 0xBF:
        return data[at:at + (b & 0x1F)].decode("utf-8", "replace"), at + (b & 0x1F)
    if 0x90 <= b <= 0x9F:
        return read_array(data, at, b & 0x0F)
    if 0x80 <= b <= 0x8F:
        return read_map(data, at, b & 0x0F)
    fixed = {0xC0: None, 0xC2: False, 0xC3: True}
    if b in fixed:
        return fixed[b], at
    sized = {0xCC: ">B", 0xCD: ">H", 0xCE: ">I", 0xCF: ">Q", 0xD0: ">b", 0xD1: ">h", 0xD2: ">i", 0xD3: ">q",
             0xCA: ">f", 0xCB: ">d"}
    if b in sized:
        size = struct.calcsize(sized[b])
        return struct.unpack_from(sized[b], data, at)[0], at + size
    lengths = {0xD9: ">B", 0xDA: ">H", 0xDB: ">I", 0xC4: ">B", 0xC5: ">H", 0xC6: ">I",
               0xDC: ">H", 0xDD: ">I", 0xDE: ">H", 0xDF: ">I", 0xC7: ">B", 0xC8: ">H", 0xC9: ">I"}
    if b in lengths:
        n = struct.unpack_from(lengths[b], data, at)[0]
        at += struct.calcsize(lengths[b])
        if b in (0xD9, 0xDA, 0xDB):
            return data[at:at + n].decode("utf-8", "replace"), at + n
        if b in (0xC4, 0xC5, 0xC6):
            return bytes(data[at:at + n]), at + n
        if b in (0xDC, 0xDD):
            return read_array(data, at, n)
        if b in (0xDE, 0xDF):
            return read_map(data, at, n)
        return bytes(data[at + 1:at + 1 + n]), at + 1 + n  # ext: type byte, payload
    if 0xD4 <= b <= 0xD8:  # fixext 1..16
        n = 1 << (b - 0xD4)
        return bytes(data[at + 1:at + 1 + n]), at + 1 + n
    raise StepFailed(f"the saved document holds an unknown MessagePack byte {b:#x} at {at - 1}")


def read_array(data, at, n):
    items = []
    for _ in range(n):
        item, at = read_msgpack(data, at)
        items.append(item)
    return items, at


def read_map(data, at, n):
    entries = {}
    for _ in range(n):
        key, at = read_msgpack(data, at)
        value, at = read_msgpack(data, at)
        entries[key] = value
    return entries, at


def read_saved_model(path):
    raw = subprocess.run(["zstd", "-dc", "--", path], capture_output=True, timeout=STEP_BOUND, check=True).stdout
    document, _ = read_msgpack(raw)
    return document["model"]


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    seen = {}

    def at(offset):
        area = session.program.area()
        return area.x + area.width + offset[0], area.y + offset[1]

    def click_and_see(what, point, label, region=None, least=0.002):
        before = session.shot(label + "-before")
        desktop.click(*point)
        whole = session.program.area()
        return session.wait_for_change(what, before, label, region or whole, least)

    def changed_box(before, after, step=4):
        """The box around the pixels that differ between two screenshots."""
        area = session.program.area()
        xs, ys = [], []
        for y in range(area.y, area.y + area.height, step):
            for x in range(area.x, area.x + area.width, step):
                if not close(before.pixel(x, y), after.pixel(x, y), 24):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            raise StepFailed("nothing changed on the screen")
        return Rect(min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))

    def start_and_import():
        session.start(mesh_path)
        session.wait_for_frame("started")
        confirm_import_modal(session)

    def open_scene_inspector():
        desktop.focus(session.program.window)
        before = session.shot("before-scene")
        desktop.key("3")
        session.wait_for_change("the Scene inspector to open", before, "scene", session.program.area(), 0.01)
        seen["scene"] = session.wait_for_still("scene", session.program.area())

    def rename_through_menu():
        # The menu opens in its own layer: the first entry is "Rename".
        before = seen["scene"]
        menu = click_and_see("the object's menu", at(FIRST_OBJECT_MENU), "object-menu")
        box = changed_box(before, session.wait_for_still("object-menu", session.program.area()))
        desktop.click(box.x + 30, box.y + 21)
        modal = session.wait_for_change("the name modal", menu, "name-modal", session.program.area(), 0.005)
        # The name field is in the middle of the centred modal.
        cx, cy = session.program.area().center()
        desktop.click(cx, cy - 7)
        desktop.key("End")
        for _ in range(len("Sphere") + 4):
            desktop.key("BackSpace")
        desktop.type_text(NEW_NAME)
        session.wait_for_change("the typed name", modal, "name-typed", Rect(cx - 150, cy - 40, 300, 60), 0.01)
        desktop.key("Return")
        session.wait_for_change("the modal to close", modal, "renamed", Rect(cx - 150, cy - 40, 300, 80), 0.05)

    def create_texture_set():
        click_and_see("the texture-set tab", at(TEXTURE_SETS_TAB), "texture-sets")
        tab = session.wait_for_still("texture-sets", session.program.area())
        dialog = click_and_see("the New Texture Set dialog", at(TOP_BUTTON), "new-texture-set")
        dialog = session.wait_for_still("new-texture-set", session.program.area())
        # "Create" is the dialog's bottom row: just above its lower edge.
        cx, cy = session.program.area().center()
        backdrop = dialog.pixel(session.program.area().x + 4, cy)
        bottom = cy + dialog.run_unlike_colour(cx, cy, 0, 1, backdrop)
        desktop.click(cx, bottom - 20)
        area = session.program.area()
        inspector = Rect(area.x + area.width - 420, area.y, 420, 400)
        session.wait_for_change("the dialog to close and the set to be listed", tab, "created", inspector, 0.005)

    def save():
        save_in_dialog(session, open_save_dialog(session), saved_path)

    def saved_document_holds_both():
        model = read_saved_model(saved_path)
        names = [o.get("name") for o in model.get("objects", [])]
        sets = [(t.get("name"), t.get("resolution")) for t in model.get("texture_sets", [])]
        if names != [NEW_NAME]:
            raise StepFailed(f"the saved objects are named {names}, not [{NEW_NAME!r}]")
        if sets != [("New Texture Set", [1024, 1024])]:
            raise StepFailed(f"the saved texture sets are {sets}")
        close_program(session)

    session.step("the window opens on a mesh and imports it", start_and_import)
    session.step("key 3 opens the Scene inspector with the outliner", open_scene_inspector)
    session.step("the row's menu renames the object with a typed name and Return", rename_through_menu)
    session.step("New Texture Set and Create add a texture set", create_texture_set)
    session.step("Ctrl+S saves the document through the file dialog", save)
    session.step("the saved document holds the new name and the texture set", saved_document_holds_both)


def main():
    return run_scenario_on_mesh(__doc__, "outliner", "sphere.obj", write_sphere_obj, run_session, saved_file="outliner.tv3")


if __name__ == "__main__":
    sys.exit(main())
