"""Seams from a seam model, the way the program proposes them: encode once,
then one decoding step per chosen edge, the best-scoring eligible edge
(interior, not yet cut; ties to the first in the seeded visiting order),
up to MAX_NEW_SEAMS edges; the stop curve's first qualifying peak says how
many to keep. Features come from the program's code through mlcore; the
network is the PyTorch mirror (tools/ml/common/ref_nets.py), which the C++
forward pass matches to 1e-4."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "common"), os.path.join(HERE, "..", "handset")]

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


def weights_from_blob(path):
    import torch
    import ref_nets
    import stwrite
    with open(path, "rb") as stream:
        stored = stwrite.read_image(stream.read())
    config = dict(ref_nets.SEAM_SHIPPED_CONFIG)
    shapes = ref_nets.seam_shapes(config["width"], config["context_width"])
    weights = {}
    for role, shape in shapes.items():
        stored_shape, values = stored[stwrite.opaque_name("seam", role)]
        weights[role] = torch.tensor(values, dtype=torch.float32).reshape(stored_shape)
    return weights, config


def propose(weights, config, graph, max_new_seams=MAX_NEW_SEAMS):
    """(chosen edges, stop probabilities) of one run from the empty state."""
    import torch
    import ref_nets
    src, dst = torch.from_numpy(graph.src), torch.from_numpy(graph.dst)
    e = len(graph.src)
    n = graph.node_features.shape[0]
    deg = torch.zeros(n).index_add(0, src, torch.ones(e)).index_add(0, dst, torch.ones(e)).clamp(min=1.0).reshape(-1, 1)
    loop = ref_nets.seam_group_tensors(graph.loop_labels.tolist())
    ring = ref_nets.seam_group_tensors(graph.ring_labels.tolist())
    position = np.empty(e, dtype=np.int64)
    position[visiting_order(e)] = np.arange(e)
    state = np.zeros(e, dtype=bool)
    budget = min(max_new_seams, int(graph.interior.sum()))
    chosen, curve = [], []
    with torch.no_grad():
        emb = ref_nets.seam_encode(weights, config["rounds"], torch.from_numpy(graph.node_features), src, dst, deg,
                                   torch.from_numpy(graph.edge_features), torch.from_numpy(graph.edge_context))
        while True:
            local, topology, global_ = (torch.from_numpy(a) for a in graph.state_features(state))
            scores, stop = ref_nets.seam_step(weights, config["edge_rounds"], emb, src, dst, deg,
                                              torch.from_numpy(state.astype(np.float32)), local, topology, global_,
                                              loop, ring)
            curve.append(float(torch.sigmoid(stop)))
            if len(chosen) == budget:
                return chosen, curve
            s = scores.numpy()
            eligible = graph.interior & ~state
            best = s[eligible].max()
            ties = np.flatnonzero(eligible & (s == best))
            pick = int(ties[np.argmin(position[ties])])
            state[pick] = True
            chosen.append(pick)


def kept_edges(chosen, curve):
    peak = stop_curve_peak(curve, STOP_CONFIDENCE, MIN_STOP_CONFIDENCE)
    count = len(chosen) if peak is None else peak
    return [] if curve[count] < MIN_STOP_CONFIDENCE else chosen[:count]


def seams_from_model(path):
    """A seam method (mesh -> seam mask) for the evaluation."""
    import graph_io
    weights, config = weights_from_blob(path)
    mlcore = graph_io.load_mlcore()

    def method(mesh):
        graph = graph_io.SeamGraph(mlcore, mesh)
        chosen, curve = propose(weights, config, graph)
        seams = np.zeros(mesh.edge_count, dtype=bool)
        seams[kept_edges(chosen, curve)] = True
        return seams

    return method
