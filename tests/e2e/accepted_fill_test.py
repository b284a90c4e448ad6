#!/usr/bin/env python3
"""End-to-end test that an accepted fill proposal ends its guide's work,
over CGAL's elephant refined to 1.4 million triangles: Poly Build makes a
row of three quads on the flank, the Pencil draws a C-shaped guide below
it, the proposal inside the C is accepted with a click. Then the view is
orbited and framed again with Shift+C: the requests the settled views
send are answered without a proposal (the program's log says so), and
the picture stays as it was once the answers are in (no proposal is
drawn over the accepted faces or elsewhere).

    accepted_fill_test.py <tavrilo binary> <output folder for screenshots and logs>
"""

import sys

from curved_fill_test import C_BOTTOM, C_LEFT, C_LEGS, C_RIGHT, C_TOP, PROPOSAL_BOUND, TARGET, accept_at, \
    draw_the_c_guide, wait_for_drawn_inside
from curved_target_test import build_a_row, open_zoomed, write_refined_obj
from desktop_session import Rect, StepFailed, wait_for
from polybuild_test import face_coloured
from scenario import run_scenario_on_mesh

# The worker's lines about fill requests: one when it takes a request, one
# of the others when it answers it (a cancelled request has none).
TAKEN = "[InferenceService] Prociessing request"
PROPOSED = "[InferenceService] Mesh extracted"
ANSWERED = (PROPOSED, "[InferenceService] Nothing to propose", "[InferenceService] Patch inference failed")
DROPPED = "[InferenceService] Dropped"


def inference_lines(session):
    with open(session.program.log_path, errors="replace") as log:
        return [line.strip() for line in log if line.startswith("[InferenceService]")]


def wait_for_answers(session, what, since):
    """Waits until the worker took a request after log line `since` and
    has answered the last one it took; returns the lines after `since`."""
    def answered():
        lines = inference_lines(session)[since:]
        taken = [i for i, line in enumerate(lines) if line.startswith(TAKEN)]
        if not taken or not any(line.startswith(ANSWERED) for line in lines[taken[-1]:]):
            return None
        return lines
    return wait_for(what, answered, PROPOSAL_BOUND, interval=0.5)


def run_session(session, mesh_path):
    desktop = session.desktop
    seen = {}
    c_inside = Rect(C_LEFT + 8, C_TOP + 4, C_RIGHT - C_LEFT - 16, C_BOTTOM - C_TOP - 12)
    legs = [Rect(min(a[0], b[0]) - 8, min(a[1], b[1]) - 8, abs(b[0] - a[0]) + 16, abs(b[1] - a[1]) + 16)
            for a, b in C_LEGS]

    def start():
        open_zoomed(session, mesh_path, TARGET.zoom)

    def draw_the_c():
        draw_the_c_guide(session, seen)

    def see_the_proposal():
        wait_for_drawn_inside(session, seen["before"], c_inside, legs, [], "the C", PROPOSAL_BOUND)

    def accept():
        accept_at(session, c_inside.center(), "the C")
        seen["accepted_at"] = len(inference_lines(session))

    def settle(label, since):
        """The picture once it stopped moving and the requests it sent are
        answered without a proposal; the picture then is that of before
        the answers."""
        still = session.wait_for_still(f"{label}-still", session.viewport())
        lines = wait_for_answers(session, f"the worker's answer after {label}", since)
        print(f"[e2e] after {label}: " + " | ".join(lines), flush=True)
        if any(line.startswith(PROPOSED) for line in lines):
            raise StepFailed(f"after {label} the worker proposed a fill again")
        after = session.wait_for_still(f"{label}-answered", session.viewport())
        moved = after.fraction_unlike(still, session.viewport(), tolerance=12)
        if moved > 0.001:
            raise StepFailed(f"after {label} the answers changed {moved:.2%} of the picture: something was drawn")
        return after

    def nothing_after_accepting():
        # The accepted patch was the whole proposal: what is left of it (no
        # face) stands until the view changes, and nothing is asked.
        shot = session.wait_for_still("accepted-still", session.viewport())
        lines = inference_lines(session)[seen["accepted_at"]:]
        if any(line.startswith(PROPOSED) for line in lines):
            raise StepFailed("after accepting the worker proposed a fill again")
        if not face_coloured(shot.pixel(*c_inside.center())):
            raise StepFailed("the accepted faces lost their tint")

    def nothing_after_orbiting():
        since = len(inference_lines(session))
        centre = session.viewport().center()
        desktop.focus(session.program.window)
        before = session.shot("before-orbit")
        desktop.drag(centre, (centre[0] + 60, centre[1] + 20), hold_key="space")
        session.wait_for_change("the view to turn", before, "orbited", session.viewport(), 0.05)
        settle("orbiting", since)

    def nothing_after_framing():
        since = len(inference_lines(session))
        before = session.shot("before-frame")
        desktop.key("shift+c")
        session.wait_for_change("the view to frame the scene", before, "framed", session.viewport(), 0.05)
        settle("framing", since)
        dropped = [line for line in inference_lines(session)[seen["accepted_at"]:] if line.startswith(DROPPED)]
        print(f"[e2e] patches kept off the mesh: {dropped or 'none'}", flush=True)

    session.step("the window opens on the refined elephant and zooms in", start)
    session.step("Poly Build makes a row of three quads", lambda: build_a_row(session))
    session.step("the Pencil draws a C below the row", draw_the_c)
    session.step("the fill proposal is drawn inside the C", see_the_proposal)
    session.step("a click accepts it", accept)
    session.step("after accepting, nothing new is proposed", nothing_after_accepting)
    session.step("after an orbit, nothing new is proposed or drawn", nothing_after_orbiting)
    session.step("after Shift+C frames the scene, nothing new is proposed or drawn", nothing_after_framing)


def main():
    return run_scenario_on_mesh(__doc__, "accepted_fill", "elephant.obj",
                                lambda path: write_refined_obj(path, TARGET.off, TARGET.subdivisions), run_session)


if __name__ == "__main__":
    sys.exit(main())
