#!/usr/bin/env python3
"""A target imported after its edit mesh lands where the edit mesh is: a
10-unit square away from the origin is imported as the edit mesh through
the import dialog (Normalize Scale on, its default), then its target, in
the same file units, through the "No Target Mesh" card. The bake and
export of bake_export_test.py then run on the pair (their maps only line
up when the target lies under the edit mesh), and the saved document must
hold both in one space: the edit mesh in the unit box, the target where
the frame that put it there puts the target file, within 1 % of the
bounds.

usage: target_after_edit_mesh_test.py <tavrilo> <output folder>
"""

import os
import struct
import sys

import bake_export_test
from desktop_session import StepFailed
from import_orbit_save_test import close_program, open_save_dialog, save_in_dialog
from outliner_test import read_saved_model
from scenario import run_scenario

SIDE = 10.0
OFFSET = (5.0, 5.0, 0.0)  # the square's centre in the file: [0, 10]² at z = 0


def write_far_square_obj(path, n=6):
    """The square of n x n quads over [0, SIDE]² at z = 0."""
    with open(path, "w") as obj:
        for j in range(n + 1):
            for i in range(n + 1):
                obj.write(f"v {i / n * SIDE:.4f} {j / n * SIDE:.4f} 0\n")
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                obj.write(f"f {a} {a + 1} {a + n + 2} {a + n + 1}\n")


def write_far_target_obj(path):
    """bake_export_test's target in the square's file units: SIDE times as
    large and moved by OFFSET, so that the square's frame brings it back."""
    bake_export_test.write_target_obj(path, scale=SIDE)
    with open(path) as source:
        lines = source.readlines()
    with open(path, "w") as out:
        for line in lines:
            if line.startswith("v "):
                values = line.split()[1:]
                for k in range(3):
                    values[k] = f"{float(values[k]) + OFFSET[k]:.6f}"
                line = "v " + " ".join(values) + "\n"
            out.write(line)


def file_bounds(path):
    points = [tuple(float(v) for v in line.split()[1:4]) for line in open(path) if line.startswith("v ")]
    return [min(p[k] for p in points) for k in range(3)], [max(p[k] for p in points) for k in range(3)]


def bin_bounds(data):
    points = list(struct.iter_unpack("<3f", data))
    return [min(p[k] for p in points) for k in range(3)], [max(p[k] for p in points) for k in range(3)]


def first_positions(value):
    """The first "positions" bin anywhere in a read record."""
    if isinstance(value, dict):
        if isinstance(value.get("positions"), bytes):
            return value["positions"]
        items = value.values()
    elif isinstance(value, list):
        items = value
    else:
        return None
    for item in items:
        found = first_positions(item)
        if found is not None:
            return found
    return None


def check_one_space(saved_path, meshes):
    """The saved edit mesh fills the unit box; the saved target is the
    target file mapped by the edit mesh's frame (centre OFFSET, extent
    SIDE), both within 1 % of the bounds."""
    objects = read_saved_model(saved_path)["objects"]
    if len(objects) != 1:
        raise StepFailed(f"the saved document holds {len(objects)} objects, not one")
    cage = bin_bounds(objects[0]["editmesh"]["source_mesh"]["vdata"]["positions"])
    positions = first_positions(objects[0].get("target"))
    if positions is None:
        raise StepFailed("the saved object has no target positions")
    target = bin_bounds(positions)
    low, high = file_bounds(meshes["target"])
    expected = ([(low[k] - OFFSET[k]) / SIDE for k in range(3)], [(high[k] - OFFSET[k]) / SIDE for k in range(3)])
    tolerance = 0.01 * max(expected[1][k] - expected[0][k] for k in range(3))
    print(f"[e2e] cage {cage}, target {target}, expected target {expected}", flush=True)
    for k in range(2):
        if abs(cage[0][k] + 0.5) > 0.01 or abs(cage[1][k] - 0.5) > 0.01:
            raise StepFailed(f"the edit mesh spans {cage}, not the unit square")
    for got, want in zip(target[0] + target[1], expected[0] + expected[1]):
        if abs(got - want) > tolerance:
            raise StepFailed(f"the target spans {target}; in the edit mesh's space it spans {expected}")


def main():
    def run(session, work_dir):
        meshes = {"plane": os.path.join(work_dir, "plane.obj"), "target": os.path.join(work_dir, "target.obj"),
                  "target in space": os.path.join(work_dir, "target_in_space.obj")}
        write_far_square_obj(meshes["plane"])
        write_far_target_obj(meshes["target"])
        bake_export_test.write_target_obj(meshes["target in space"])
        folder = os.path.join(work_dir, "exported")
        os.makedirs(folder)
        saved_path = os.path.join(work_dir, "pair.tv3")

        def save_check_and_close(session):
            save_in_dialog(session, open_save_dialog(session), saved_path)
            check_one_space(saved_path, meshes)
            print("[e2e] the saved edit mesh and target share one space", flush=True)
            close_program(session)

        # bake_export_test's last step closes the window; here the document
        # is saved and checked first.
        bake_export_test.close_without_saving = save_check_and_close
        bake_export_test.run_session(session, meshes, folder)

    return run_scenario(__doc__, "target_after_edit_mesh", run)


if __name__ == "__main__":
    sys.exit(main())
