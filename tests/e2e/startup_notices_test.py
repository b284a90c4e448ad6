#!/usr/bin/env python3
"""Bad names and files at start-up are told, not dropped, on a private X
display: the program starts with a settings.toml that does not parse, a
FIFO in update.toml's place (which once held the start up before any
window) and a missing file named on the command line; the window comes up,
and the notices name the missing file and the settings file with its line
and the copy kept of it. A second start names a FIFO on the command line,
which is refused the same way.

usage: startup_notices_test.py <tavrilo> <output folder>
"""

import os
import sys

from desktop_session import Rect, StepFailed, wait_for
from import_orbit_save_test import STEP_BOUND
from import_task_test import LogWatch
from scenario import run_scenario

CONFIG = os.path.join(".config", "org.tavrilo.tavrilo-pro")
# A table header left open on line 3.
BROKEN_SETTINGS = "[system]\nlanguage = \"English\"\n[theme\n"


def wait_for_notice(session, text):
    log = LogWatch(session.program)
    wait_for(f"the notice {text!r} in the program's log", lambda: log.has("Adding notification: " + text),
             STEP_BOUND)


def run_session(session, work_dir):
    config = os.path.join(session.home, CONFIG)
    settings = os.path.join(config, "settings.toml")
    with open(settings, "w") as out:
        out.write(BROKEN_SETTINGS)
    os.mkfifo(os.path.join(config, "update.toml"))
    missing = os.path.join(work_dir, "no-such-mesh.obj")
    fifo = os.path.join(work_dir, "pipe.obj")
    os.mkfifo(fifo)

    def window_comes_up():
        session.start(missing)
        session.wait_for_frame("started")

    def missing_file_told():
        wait_for_notice(session, f"{missing} was not opened: there is no such file.")
        if f"Not opening {missing}: there is no such file" not in open(session.program.log_path).read():
            raise StepFailed("standard error does not say why the file was not opened")

    def broken_settings_told():
        wait_for_notice(session, f"{settings} could not be read (a syntax error on line 3), so every preference "
                                 f"is back to its default. Your file is kept as {settings}.bak.")
        with open(settings + ".bak") as kept:
            if kept.read() != BROKEN_SETTINGS:
                raise StepFailed("the copy kept is not the settings file as it was")
        with open(settings) as left:
            if left.read() != BROKEN_SETTINGS:
                raise StepFailed("the start wrote over the settings file")

    def fifo_update_settings_passed_over():
        log = LogWatch(session.program)
        wait_for("the update check's line about its FIFO", lambda: log.has("update.toml: not a regular file"),
                 STEP_BOUND)

    def notices_shown():
        # The two notice cards, at the top of the notice column beside the
        # toolbar on the right (the default hand), their texts wrapped to
        # the column, while they last (the tutorial, shown again since the
        # settings are the defaults, sits lower and to the left).
        area = session.program.area()
        rows = Rect(area.x + area.width - 480, area.y + 135, 330, 120)

        def lit():
            shot = session.shot("notices")
            return shot if shot.fraction_not_black(rows, step=2) > 0.1 else None
        wait_for("the notice rows in the window", lit, STEP_BOUND, interval=0.5)

    def a_fifo_named_is_refused():
        session.program.stop()
        session.start(fifo)
        session.wait_for_frame("started-on-fifo")
        wait_for_notice(session, f"{fifo} was not opened: it is a named pipe (FIFO).")

    session.step("the window comes up despite the FIFO update.toml", window_comes_up)
    session.step("the missing file is named in a notice and on standard error", missing_file_told)
    session.step("the broken settings file is named with its line and its copy", broken_settings_told)
    session.step("the FIFO update.toml is passed over with one log line", fifo_update_settings_passed_over)
    session.step("the notices show in the window", notices_shown)
    session.step("a FIFO named on the command line is refused with a notice", a_fifo_named_is_refused)


def main():
    return run_scenario(__doc__, "startup_notices", run_session)


if __name__ == "__main__":
    sys.exit(main())
