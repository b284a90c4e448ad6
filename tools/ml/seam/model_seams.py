"""Seams from a seam model, the way the program proposes them: the model
file loaded and verified by the program's loader, the program's walk
(encode once, one decoding step per chosen edge, up to MAX_NEW_SEAMS) and
its stop-curve peak, all through mlcore; the worker's rule then keeps the
prefix up to the peak (every chosen edge when there is none), or nothing
when the stop probability there is below the absolute floor."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graph_io  # noqa: E402

MAX_NEW_SEAMS = 400  # the Mid effort setting
STOP_CONFIDENCE = 0.8  # the lowest of the three levels
MIN_STOP_CONFIDENCE = 0.5


def kept_count(mlcore, chosen, curve):
    peak = mlcore.stop_curve_peak(curve, STOP_CONFIDENCE, MIN_STOP_CONFIDENCE)
    count = len(chosen) if peak is None else peak
    return 0 if curve[count] < MIN_STOP_CONFIDENCE else count


def seams_from_model(path, budget=MAX_NEW_SEAMS):
    """A seam method (mesh -> seam mask) for the evaluation; budget is the
    walk's max_new_seams."""
    mlcore = graph_io.load_mlcore()
    with open(path, "rb") as stream:
        model = mlcore.load_seam_model(stream.read())

    def method(mesh):
        graph = graph_io.SeamGraph(mlcore, mesh)
        chosen, curve = mlcore.seam_run(model, graph.handle, np.zeros(mesh.edge_count, dtype=np.uint8),
                                        budget)
        seams = np.zeros(mesh.edge_count, dtype=bool)
        seams[list(chosen)[:kept_count(mlcore, chosen, curve)]] = True
        return seams

    return method
