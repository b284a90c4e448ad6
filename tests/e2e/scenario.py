"""The frame every end-to-end scenario runs in: its own display, a fresh
home and work folder, the program stopped at the end, and a report of the
steps that passed or of the one that failed."""

import fcntl
import os
import shutil
import sys
import tempfile
import time

from desktop_session import Desktop, StepFailed
from import_orbit_save_test import Session, report_failure

# Where meshes that several scenarios open are kept once made: beside the
# scenarios' screenshot folders in the build folder (set by run_scenario).
_fixture_folder = None


def made_once(path, name, write):
    """Puts the fixture `name` at `path`: `write(file)` makes it the first
    time in the build folder's fixture folder (written aside and renamed,
    so that a file there is always whole), later scenarios copy it.
    `name` must change whenever what `write` makes does."""
    if _fixture_folder is None:
        write(path)
        return
    kept = os.path.join(_fixture_folder, name)
    os.makedirs(_fixture_folder, exist_ok=True)
    # Scenarios that start together wait for the first one's file.
    with open(kept + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(kept):
            partial = f"{kept}.{os.getpid()}"
            write(partial)
            os.replace(partial, kept)
    shutil.copyfile(kept, path)


def run_scenario(usage, name, run):
    """Runs `run(session, work_dir)` with the program and screenshot folder
    named on the command line; returns the exit status."""
    if len(sys.argv) != 3:
        print(usage)
        return 2
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    global _fixture_folder
    _fixture_folder = os.path.join(os.path.dirname(out_dir), "e2e_fixtures")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    work_dir = tempfile.mkdtemp(prefix=f"tavrilo-e2e-{name}-")
    started = time.monotonic()
    session = None
    try:
        with Desktop(out_dir) as desktop:
            print(f"[e2e] display {desktop.display}, screenshots in {out_dir}", flush=True)
            session = Session(desktop, binary, out_dir, work_dir)
            try:
                run(session, work_dir)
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


def run_scenario_on_mesh(usage, name, mesh_file, write_mesh, run_session, saved_file=None):
    """run_scenario for a scenario that starts on one mesh: `write_mesh`
    writes it as `mesh_file` in the work folder, and `run_session(session,
    mesh_path)` runs the steps; with `saved_file`, run_session also gets
    where to save the document (in a folder of its own that exists)."""
    def run(session, work_dir):
        mesh_path = os.path.join(work_dir, mesh_file)
        write_mesh(mesh_path)
        if saved_file is None:
            run_session(session, mesh_path)
            return
        saved_path = os.path.join(work_dir, "saved", saved_file)
        os.makedirs(os.path.dirname(saved_path))
        run_session(session, mesh_path, saved_path)

    return run_scenario(usage, name, run)


def run_scenario_with_private_tmp(usage, name, run):
    """run_scenario for a scenario that looks at the program's temporary
    folders: TMPDIR (which the program reads from the environment it is
    started with) is a folder of the work folder, so that only its folders
    are looked at; `run(session, work_dir, tmp)` runs the steps."""
    def run_in(session, work_dir):
        tmp = os.path.join(work_dir, "tmp")
        os.makedirs(tmp)
        os.environ["TMPDIR"] = tmp
        run(session, work_dir, tmp)

    return run_scenario(usage, name, run_in)
