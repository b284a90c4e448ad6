"""Seams from a seam model, the way the program proposes them: encode once,
then one decoding step per chosen edge, the best-scoring eligible edge
(interior, not yet cut; ties to the first in the seeded visiting order),
up to MAX_NEW_SEAMS edges; the stop curve's first qualifying peak says how
many to keep. Graph, features and forward pass are the program's own,
through mlcore."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE]

MAX_NEW_SEAMS = 400  # the Mid effort setting
STOP_CONFIDENCE = 0.8  # the lowest of the three levels
MIN_STOP_CONFIDENCE = 0.5


def visiting_order(count, seed=9401):
    """0 .. count-1 shuffled by Fisher-Yates from the end with SplitMix64 draws."""
    mask = (1 << 64) - 1
    state = seed
    order = list(range(count))

    def draw():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & mask
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        return z ^ (z >> 31)

    for m in range(count, 1, -1):
        limit = m * (mask // m)
        z = draw()
        while z >= limit:
            z = draw()
        j = z % m
        order[m - 1], order[j] = order[j], order[m - 1]
    return order


def stop_curve_peak(p, stop_confidence, min_stop_confidence):
    """Index of the first qualifying peak of the stop curve, or None."""
    n = len(p)
    if n == 0:
        return None
    values = [v for v in p if v == v]
    lo, hi = (min(values), max(values)) if values else (float("inf"), float("-inf"))
    if lo >= hi or n < 3:
        return None
    r = 1
    while r + 1 < n:
        if p[r] > p[r - 1]:
            j = next((k for k in range(r + 1, n) if p[k] != p[r]), None)
            if j is None:
                return None
            if p[j - 1] > p[j] and p[r] >= min_stop_confidence and \
                    (float(p[r]) - lo) / (hi - lo) - stop_confidence > 1e-12:
                return r
            r = j
        else:
            r += 1
    return None


def propose(mlcore, model, graph, max_new_seams=MAX_NEW_SEAMS):
    """(chosen edges, stop probabilities) of one run from the empty state,
    with the program's forward pass."""
    e = len(graph.src)
    position = np.empty(e, dtype=np.int64)
    position[visiting_order(e)] = np.arange(e)
    state = np.zeros(e, dtype=np.uint8)
    budget = min(max_new_seams, int(graph.interior.sum()))
    embedding = mlcore.seam_encode(model, graph.handle)
    chosen, curve = [], []
    while True:
        scores, logit = mlcore.seam_step(model, graph.handle, embedding, state)
        curve.append(float(np.float32(1.0) / (np.float32(1.0) + np.exp(-np.float32(logit)))))
        if len(chosen) == budget:
            return chosen, curve
        scores = np.asarray(scores)
        eligible = graph.interior & (state == 0)
        ties = np.flatnonzero(eligible & (scores == scores[eligible].max()))
        pick = int(ties[np.argmin(position[ties])])
        state[pick] = 1
        chosen.append(pick)


def kept_edges(chosen, curve):
    peak = stop_curve_peak(curve, STOP_CONFIDENCE, MIN_STOP_CONFIDENCE)
    count = len(chosen) if peak is None else peak
    return [] if curve[count] < MIN_STOP_CONFIDENCE else chosen[:count]


def seams_from_model(path):
    """A seam method (mesh -> seam mask) for the evaluation; the model file
    is loaded and verified as the program does."""
    import graph_io
    mlcore = graph_io.load_mlcore()
    with open(path, "rb") as stream:
        model = mlcore.load_seam_model(stream.read())

    def method(mesh):
        graph = graph_io.SeamGraph(mlcore, mesh)
        chosen, curve = propose(mlcore, model, graph)
        seams = np.zeros(mesh.edge_count, dtype=bool)
        seams[kept_edges(chosen, curve)] = True
        return seams

    return method
