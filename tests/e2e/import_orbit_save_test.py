#!/usr/bin/env python3
"""The program used as a person uses it, on a private X display with real
input: open a mesh named on the command line, confirm the import, see the
mesh, turn around it, save with Ctrl+S through the file dialog, close the
window, start again on the saved file and see the same mesh.

usage: import_orbit_save_test.py <tavrilo> <output folder>

Screenshots and the program's output stay in the output folder; a failure
names the step, what it waited for, the visible windows and the last
screenshot.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import SCREEN_HEIGHT, SCREEN_WIDTH, Desktop, Rect, StepFailed, close, wait_for

TITLE = "Tavrilo Pro"
START_BOUND = 60  # seconds: a cold start under a loaded CI machine
STEP_BOUND = 30
# Seconds a picture must stay alike to count as still.
STILL_SPAN = 1.0
STOP_BOUND = 10  # seconds for the program to end on SIGTERM


def write_sphere_obj(path, subdivisions=2, stretch=(1.8, 1.0, 1.0)):
    """An icosphere: the twelve vertices of an icosahedron, each triangle
    split in four `subdivisions` times, every vertex pushed onto the unit
    sphere; then stretched along x, so that turning around it changes its
    outline."""
    t = (1.0 + math.sqrt(5.0)) / 2.0
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
                (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
             (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]

    def on_sphere(v):
        length = math.sqrt(sum(c * c for c in v))
        return tuple(c / length for c in v)

    vertices = [on_sphere(v) for v in vertices]
    for _ in range(subdivisions):
        middles = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in middles:
                va, vb = vertices[a], vertices[b]
                vertices.append(on_sphere(tuple((p + q) / 2 for p, q in zip(va, vb))))
                middles[key] = len(vertices) - 1
            return middles[key]

        split = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            split += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = split
    with open(path, "w") as out:
        out.write("# icosphere\no Sphere\n")
        for v in vertices:
            out.write("v {:.6f} {:.6f} {:.6f}\n".format(*(c * k for c, k in zip(v, stretch))))
        for f in faces:
            out.write("f {} {} {}\n".format(*(i + 1 for i in f)))
    return len(vertices), len(faces)


class Program:
    """One run of the program on the desktop, its output kept in a file."""

    def __init__(self, desktop, binary, home, arguments, log_path):
        self.desktop = desktop
        env = desktop.env()
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            # No session bus, portal or accessibility bus on this display:
            # GTK shows its own file chooser.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            # A status line per turn of the main loop that the steps wait on.
            "TAVRILO_FRAME_STATUS": "1",
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.log_path = log_path
        self._log = open(log_path, "w")
        self.process = subprocess.Popen([binary] + arguments, env=env, stdout=self._log, stderr=subprocess.STDOUT)
        desktop.status_log = log_path
        self.window = None

    def wait_for_window(self):
        def found():
            if self.process.poll() is not None:
                raise StepFailed(f"the program ended with status {self.process.returncode}")
            windows = self.desktop.windows_named(f"^{TITLE}$")
            return windows[0] if windows else None
        self.window = wait_for(f"a window titled {TITLE!r}", found, START_BOUND)
        return self.window

    def area(self):
        return self.desktop.geometry(self.window)

    def wait_for_end(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the program as a session's end does (SIGTERM), so that it
        removes its temporary folders; kills it only when it does not end."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_BOUND)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()

    def log_tail(self, lines=25):
        with open(self.log_path, errors="replace") as log:
            said = [line for line in log if not line.startswith("[FrameStatus]")]
        return "".join(said[-lines:])


class Session:
    """The steps, in order, with what each one saw."""

    def __init__(self, desktop, binary, out_dir, work_dir, first_run=False):
        self.desktop = desktop
        self.binary = binary
        self.out_dir = out_dir
        self.work_dir = work_dir
        self.home = os.path.join(work_dir, "home")
        os.makedirs(self.home, exist_ok=True)
        if not first_run:
            # A returning user: the tutorial that opens on the first start
            # has been seen.
            config = os.path.join(self.home, ".config", "org.tavrilo.tavrilo-pro")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "settings.toml"), "w") as settings:
                # Every table must be there; an empty one keeps its defaults.
                settings.write("[system]\n[theme]\n[camera_control]\n[interface]\n"
                               "[tool]\nshow_inference_tutorial = false\n[keymap]\n")
        self.program = None
        self.runs = 0
        self.last_shot = None
        self.passed = []

    def step(self, name, action):
        started = time.monotonic()
        action()
        self.passed.append(name)
        print(f"[e2e] ok   {name} ({time.monotonic() - started:.1f} s)", flush=True)

    def shot(self, label):
        self.last_shot = self.desktop.screenshot(label)
        return self.last_shot

    def start(self, *arguments):
        self.runs += 1
        log = os.path.join(self.out_dir, f"program-run{self.runs}.log")
        self.program = Program(self.desktop, self.binary, self.home, list(arguments), log)
        self.program.wait_for_window()

    def viewport(self):
        """Where the mesh is drawn: the middle of the window, clear of the
        panels along its edges."""
        return self.program.area().clipped(SCREEN_WIDTH, SCREEN_HEIGHT).inset(0.3)

    def wait_for_frame(self, label):
        area = self.program.area()

        def drawn():
            shot = self.shot(label)
            return shot if shot.fraction_not_black(area) > 0.005 else None
        return wait_for("a frame drawn in the window (not all black)", drawn, STEP_BOUND, interval=0.5)

    def wait_for_change(self, what, before, label, region, least):
        """Screenshots until `region` differs from `before` in at least
        `least` of its pixels."""
        def changed():
            shot = self.shot(label)
            return shot if shot.fraction_unlike(before, region) >= least else None
        return wait_for(what, changed, STEP_BOUND, interval=0.5)

    def wait_for_still(self, label, region):
        """Screenshots until `region` has stayed alike for STILL_SPAN seconds
        (a turn's inertia, a camera travel or a fade has ended); returns the
        last. Two alike pictures a moment apart prove nothing on a busy
        machine, where no frame may have come between them."""
        since = [self.shot(label), time.monotonic()]

        def still():
            shot = self.shot(label)
            if shot.fraction_unlike(since[0], region, tolerance=4) != 0:
                since[:] = [shot, time.monotonic()]
                return None
            return shot if time.monotonic() - since[1] >= STILL_SPAN else None
        return wait_for("the picture to stop moving", still, STEP_BOUND, interval=0.5)

    def windows_since(self, shown):
        """The visible windows that were not in `shown`, large enough to be
        a dialog (GTK also maps small helper windows)."""
        return [w for w in self.desktop.visible_windows()
                if w not in shown and self.desktop.geometry(w).width >= 200]


def run_session(session, mesh_path, saved_path):
    desktop = session.desktop
    seen = {}

    def start_with_mesh():
        session.start(mesh_path)
        session.wait_for_frame("started")

    def close_tutorial():
        tutorial = wait_for("the tutorial window", lambda: desktop.windows_named("^Tutorial$"), STEP_BOUND)[0]
        desktop.close_window(tutorial)
        wait_for("the tutorial window to close", lambda: not desktop.windows_named("^Tutorial$"), STEP_BOUND)

    def confirm_import():
        confirm_import_modal(session)

    def mesh_drawn():
        region = session.viewport()

        def drawn():
            shot = session.shot("mesh")
            background = shot.commonest_colour(region)
            return shot if shot.fraction_unlike_colour(background, region) >= 0.05 else None
        wait_for("the mesh in the viewport (unlike its background)", drawn, STEP_BOUND, interval=0.5)
        seen["mesh"] = session.wait_for_still("mesh", region)

    def orbit():
        region = session.viewport()
        center = region.center()
        desktop.focus(session.program.window)
        desktop.drag(center, (center[0] + 300, center[1] + 40), hold_key="space")
        session.wait_for_change("the view to turn", seen["mesh"], "orbited", region, 0.05)
        seen["orbited"] = session.wait_for_still("orbited", region)

    def save_dialog_opens():
        seen["dialog"] = open_save_dialog(session)

    def type_path_and_save():
        save_in_dialog(session, seen["dialog"], saved_path)

    def close_window():
        close_program(session)

    def restart_on_saved_file():
        session.start(saved_path)
        session.wait_for_frame("reopened")

    def no_tutorial_again():
        # Not a pacing wait: that a window stays away can only be seen over
        # time, and the tutorial would open in the first frames.
        time.sleep(2)
        if desktop.windows_named("^Tutorial$"):
            raise StepFailed("the tutorial opened again after it was closed in the first run")

    def same_mesh_again():
        region = session.viewport()

        def same():
            shot = session.shot("reopened-mesh")
            return shot if shot.fraction_unlike(seen["orbited"], region) < 0.01 else None
        wait_for("the reopened document to look as it was saved", same, STEP_BOUND, interval=0.5)
        close_program(session)

    session.step("the window opens on a mesh named on the command line", start_with_mesh)
    session.step("the tutorial opens on the first start and closes with its window", close_tutorial)
    session.step("the import modal's Import button imports the mesh", confirm_import)
    session.step("the mesh is drawn in the viewport", mesh_drawn)
    session.step("a drag with Space held orbits the view", orbit)
    session.step("Ctrl+S opens the save dialog", save_dialog_opens)
    session.step("a typed path and Return write the document", type_path_and_save)
    session.step("closing the window ends the program", close_window)
    session.step("the program starts again on the saved file", restart_on_saved_file)
    session.step("the tutorial, closed once, does not open again", no_tutorial_again)
    session.step("the saved document shows the same mesh", same_mesh_again)


def open_save_dialog(session):
    """Ctrl+S in the main window; the save dialog once it is drawn."""
    desktop = session.desktop
    desktop.focus(session.program.window)
    before = session.shot("before-save")
    shown = set(desktop.visible_windows())
    desktop.key("ctrl+s")
    dialog = wait_for("the save dialog", lambda: session.windows_since(shown), STEP_BOUND)[0]
    # Typing goes nowhere until the dialog is drawn.
    session.wait_for_change("the save dialog to be drawn", before, "save-dialog", desktop.geometry(dialog), 0.3)
    return dialog


def save_in_dialog(session, dialog, saved_path):
    """Types `saved_path` into the save dialog and confirms it; returns once
    the file is written and the dialog has closed."""
    desktop = session.desktop
    desktop.focus(dialog)
    desktop.type_text(saved_path)

    def written():
        return os.path.isfile(saved_path) and os.path.getsize(saved_path) > 0

    # The first Return may only close the name completion popup.
    for _ in range(4):
        desktop.key("Return")
        try:
            wait_for("the file or a closed dialog", lambda: written() or dialog not in desktop.visible_windows(), 3)
        except StepFailed:
            continue
        break
    wait_for(f"{saved_path} to be written", written, STEP_BOUND)
    wait_for("the save dialog to close", lambda: dialog not in desktop.visible_windows(), STEP_BOUND)
    session.shot("saved")


def panel_reach(shot, x, y, dx, dy, fill, span=60):
    """How far from (x, y) along (dx, dy) the rows (or columns) across the
    way still show the panel's fill over `span` pixels either side: the
    panel's edge, whatever the dimmed window beside it shows. A line or
    two without the fill (a separator) does not end the panel."""
    n, missed = 0, 0
    while missed < 3:
        px, py = x + dx * (n + 1), y + dy * (n + 1)
        if not (0 <= px < shot.width and 0 <= py < shot.height):
            break
        across = [(px + abs(dy) * d, py + abs(dx) * d) for d in range(-span, span + 1, 3)]
        inside = [p for p in across if 0 <= p[0] < shot.width and 0 <= p[1] < shot.height]
        # The fill is one flat colour; the dimmed window may come near it.
        shows = sum(close(shot.pixel(*p), fill, 2) for p in inside) >= 0.2 * max(len(inside), 1)
        missed = 0 if shows else missed + 1
        n += 1
    return n - missed


def modal_buttons(shot, window):
    """The buttons of the bottom row of a modal panel centred in `window`,
    left to right, found by colour: the panel is the block of its own fill
    colour around the window's centre, which differs from the dimmed window
    beside it; its bottom row holds blocks of the button colour on the
    panel colour."""
    cx, cy = window.center()
    backdrop = shot.pixel(window.x + 4, cy)
    if close(shot.pixel(cx, cy), backdrop, 6):
        return []
    fill = shot.commonest_colour(Rect(cx - 60, cy - 8, 120, 16), step=2)
    if max(fill) - min(fill) > 6:
        return []  # the panels are grey: this is the scene
    # The panel is centred: its wider reach sideways (the other side may
    # be taken by a row of controls) is its half width; its rows, across
    # that width, reach down to its bottom edge.
    half = max(panel_reach(shot, cx, cy, -1, 0, fill, span=20), panel_reach(shot, cx, cy, 1, 0, fill, span=20))
    left, right = cx - half, cx + half
    bottom = cy + panel_reach(shot, cx, cy, 0, 1, fill, span=max(half - 8, 8))
    if not 40 <= half <= window.width * 0.4 or bottom - cy < 12:
        return []  # no panel there
    panel = shot.commonest_colour(Rect(left, bottom - 4, right - left, 3), step=1)
    for y in range(bottom - 3, cy, -1):
        buttons = []
        x = left + 2
        while x < right - 2:
            if close(shot.pixel(x, y), panel, 6):
                x += 1
                continue
            width = 1 + shot.run_unlike_colour(x, y, 1, 0, panel)
            if width >= 24:
                top = y - shot.run_unlike_colour(x + width // 2, y, 0, -1, panel)
                below = y + shot.run_unlike_colour(x + width // 2, y, 0, 1, panel)
                if 16 <= below - top < 60:  # a button, not a picture behind a missing panel
                    buttons.append(Rect(x, top, width, below - top + 1))
            x += width
        if len(buttons) >= 2:
            return buttons
    return []


def confirm_import_modal(session):
    """Clicks "Import", the right-hand button of the modal's bottom row, and
    waits for the modal to close."""
    window = session.program.area()
    buttons = wait_for("the import modal's buttons",
                       lambda: modal_buttons(session.shot("import-modal"), window), STEP_BOUND, interval=0.5)
    click_and_wait_for_import(session, buttons[-1].center())
    wait_for("the import modal to close", lambda: not modal_buttons(session.shot("imported"), window), STEP_BOUND,
             interval=0.5)


IMPORT_ADDED = "[Import] Adding"


def click_and_wait_for_import(session, point):
    """Clicks the import modal's Import button at `point` and waits until
    the program added the imported objects and drew the frame after."""
    desktop = session.desktop
    added = desktop.said(IMPORT_ADDED)
    desktop.click_taken(*point)
    desktop.wait_for_said(IMPORT_ADDED, added, "the imported objects added", START_BOUND)


def start_with_mesh(session, mesh_path):
    """Starts the program on `mesh_path` and confirms the import modal."""
    session.start(mesh_path)
    session.wait_for_frame("started")
    confirm_import_modal(session)


def close_program(session):
    """Closes the window as the title bar's close button does. With work in
    the history the program asks about it first; its right-hand answer
    ("Save") saves once more and lets it end."""
    desktop, program = session.desktop, session.program
    # Read the window's place before asking it to close: with nothing in
    # the history the program ends at once and its window is gone.
    window = program.area()
    desktop.close_window(program.window)

    def ended_or_asking():
        if program.process.poll() is not None:
            return "ended"
        return "asking" if modal_buttons(session.shot("closing"), window) else None
    if wait_for("the program to end or ask about unsaved work", ended_or_asking, STEP_BOUND, interval=0.5) == "asking":
        x, y = modal_buttons(session.last_shot, window)[-1].center()
        desktop.click(x, y)
    status = program.wait_for_end(STEP_BOUND)
    if status is None:
        session.shot("still-open")
        raise StepFailed("the program did not end after its window was closed")
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")
    program.stop()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    work_dir = tempfile.mkdtemp(prefix="tavrilo-e2e-")
    mesh_path = os.path.join(work_dir, "sphere.obj")
    vertices, faces = write_sphere_obj(mesh_path)
    print(f"[e2e] mesh {mesh_path}: {vertices} vertices, {faces} faces", flush=True)
    saved_path = os.path.join(work_dir, "saved", "sphere.tv3")
    os.makedirs(os.path.dirname(saved_path))
    started = time.monotonic()
    session = None
    try:
        with Desktop(out_dir) as desktop:
            print(f"[e2e] display {desktop.display}, screenshots in {out_dir}", flush=True)
            session = Session(desktop, binary, out_dir, work_dir, first_run=True)
            try:
                run_session(session, mesh_path, saved_path)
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


def report_failure(session, failure):
    print(f"[e2e] FAIL after {len(session.passed)} steps: {failure}", flush=True)
    try:
        print("[e2e] visible windows:\n" + session.desktop.describe_windows(), flush=True)
        shot = session.shot("failure")
        print(f"[e2e] screenshot: {shot.path}", flush=True)
    except Exception as error:  # the display itself may be gone
        print(f"[e2e] no screenshot: {error}", flush=True)
    if session.program:
        print(f"[e2e] program output ({session.program.log_path}), last lines:\n{session.program.log_tail()}",
              flush=True)
    print(f"[e2e] {len(session.passed)} passed, 1 failed", flush=True)


if __name__ == "__main__":
    sys.exit(main())
