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
# The program's peak rule. The Cut Density control of the suggestions panel
# sets how high a peak must rise relative to the curve's range (Mid at
# first); the absolute floor is the seam inference threshold, a tool
# setting of 0.8 that no control changes.
CUT_DENSITIES = {"low": 0.8, "mid": 0.95, "high": 0.99}
DEFAULT_CUT_DENSITY = "mid"
MIN_STOP_CONFIDENCE = 0.8


def kept_count(mlcore, chosen, curve, cut_density=DEFAULT_CUT_DENSITY):
    peak = mlcore.stop_curve_peak(curve, CUT_DENSITIES[cut_density], MIN_STOP_CONFIDENCE)
    count = len(chosen) if peak is None else peak
    return 0 if curve[count] < MIN_STOP_CONFIDENCE else count


def biased_curve(curve, stop_bias, stop_scale=1.0):
    """The stop curve of the same walk with the stop logit scaled by
    `stop_scale` and `stop_bias` added (what export.py --stop-scale and
    --stop-bias do to the model)."""
    p = np.clip(np.asarray(curve, dtype=np.float64), 1e-7, 1.0 - 1e-7)
    logit = stop_scale * np.log(p / (1.0 - p)) + stop_bias
    return (1.0 / (1.0 + np.exp(-logit))).astype(np.float32).tolist()


def cached_walk(mlcore, model, mesh, budget, walks=None, name=None, graph=None):
    """(chosen edges, stop curve) of the program's walk from the empty state,
    kept in and reused from WALKS/NAME.npz when both are given."""
    cached = os.path.join(walks, name + ".npz") if walks and name else None
    if cached and os.path.exists(cached):
        stored = np.load(cached)
        return stored["chosen"].tolist(), stored["curve"].tolist()
    graph = graph or graph_io.SeamGraph(mlcore, mesh)
    chosen, curve = mlcore.seam_run(model, graph.handle, np.zeros(mesh.edge_count, dtype=np.uint8), budget)
    if cached:
        np.savez(cached, chosen=np.array(chosen, dtype=np.int64), curve=np.array(curve, dtype=np.float32))
    return list(chosen), list(curve)


def seams_from_model(path, budget=MAX_NEW_SEAMS, walks=None, stop_bias=0.0, cut_density=DEFAULT_CUT_DENSITY,
                     stop_scale=1.0):
    """A seam method (mesh -> seam mask) for the evaluation; budget is the
    walk's max_new_seams, cut_density the panel's choice (CUT_DENSITIES). The walk runs to its budget whatever the stop head
    says, so with `walks` (a folder) each mesh's walk is kept there, keyed by
    the mesh's name, and reused; `stop_bias` then moves only the kept
    prefix, and one walk serves every bias."""
    mlcore = graph_io.load_mlcore()
    with open(path, "rb") as stream:
        model = mlcore.load_seam_model(stream.read())

    def method(mesh, name=None):
        chosen, curve = cached_walk(mlcore, model, mesh, budget, walks, name)
        if stop_bias or stop_scale != 1.0:
            curve = biased_curve(curve, stop_bias, stop_scale)
        seams = np.zeros(mesh.edge_count, dtype=bool)
        seams[chosen[:kept_count(mlcore, chosen, curve, cut_density)]] = True
        return seams

    return method
