#!/usr/bin/env python3
"""End-to-end test of the Pencil: import a mesh as the target, draw a stroke
across it with the Pencil (the retopology stage's default tool), see the
stroke kept as a guide line over the target, and undo it with Ctrl+Z.

    pencil_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import os
import shutil
import sys
import tempfile
import time

from desktop_session import Desktop, Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND, Session, confirm_import_modal, report_failure, write_sphere_obj


def stroke_band(start, end):
    """The pixels around the straight stroke from `start` to `end`."""
    x0, x1 = min(start[0], end[0]), max(start[0], end[0])
    y0, y1 = min(start[1], end[1]), max(start[1], end[1])
    return Rect(x0 - 6, y0 - 6, x1 - x0 + 12, y1 - y0 + 12)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}

    def start_with_mesh():
        session.start(mesh_path)
        session.wait_for_frame("started")
        confirm_import_modal(session)
        view = session.viewport()
        seen["before"] = session.wait_for_still("imported-still", view)
        cx, cy = view.center()
        seen["start"], seen["end"] = (cx - 90, cy - 10), (cx + 90, cy + 20)

    def draw_stroke():
        (x0, y0), (x1, y1) = seen["start"], seen["end"]
        desktop.xdotool("mousemove", x0, y0)
        time.sleep(0.2)
        desktop.xdotool("mousedown", 1)
        steps = 30
        for i in range(1, steps + 1):
            desktop.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.03)
        desktop.xdotool("mouseup", 1)
        desktop.xdotool("mousemove", x1 + 150, y1 + 150)
        session.wait_for_change("the stroke drawn as a guide line", seen["before"], "guide",
                                stroke_band(seen["start"], seen["end"]), 0.05)

    def undo_guide():
        desktop.key("ctrl+z")
        band = stroke_band(seen["start"], seen["end"])

        def gone():
            shot = session.shot("undone")
            return shot if shot.fraction_unlike(seen["before"], band) < 0.01 else None
        wait_for("the guide line gone after Ctrl+Z", gone, STEP_BOUND, interval=0.5)

    session.step("import a mesh as the target", start_with_mesh)
    session.step("draw a stroke with the Pencil and see the guide", draw_stroke)
    session.step("undo the guide", undo_guide)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    work_dir = tempfile.mkdtemp(prefix="tavrilo-e2e-pencil-")
    mesh_path = os.path.join(work_dir, "sphere.obj")
    write_sphere_obj(mesh_path)
    started = time.monotonic()
    session = None
    try:
        with Desktop(out_dir) as desktop:
            print(f"[e2e] display {desktop.display}, screenshots in {out_dir}", flush=True)
            session = Session(desktop, binary, out_dir, work_dir)
            try:
                run_session(session, mesh_path)
            except StepFailed as failure:
                report_failure(session, failure)
                return 1
            finally:
                if session.program:
                    session.program.stop()
    finally:
        shutil.rmtree(work_dir, ignore_errors=True)
    print(f"[e2e] {len(session.passed)} passed, 0 failed in {time.monotonic() - started:.1f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
