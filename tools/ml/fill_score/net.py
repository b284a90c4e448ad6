"""The fill scoring network over many fills at once: the forward pass of
tools/ml/common/ref_nets.py (the C++ pass's mirror) with the faces of a
batch of fills stacked, neighbour sums as sparse index lists, and mean and
maximum per fill by scatter. Shipped shapes: width 48, four layers, the
corner and both pair layers (126 inputs)."""

import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import ref_nets  # noqa: E402

WIDTH, LAYERS, MODE = 48, 4, 15.0


def initial_weights(seed):
    gen = torch.Generator().manual_seed(seed)
    shapes = ref_nets.decoder_shapes(WIDTH, LAYERS, MODE)
    w = ref_nets.random_weights(shapes, gen)
    for role in shapes:
        if role.endswith(".bias"):
            w[role] = torch.zeros(shapes[role])
        if role.startswith("layers_c."):
            w[role] = 0.1 * w[role]
    w["alpha"], w["beta"], w["mode"] = torch.tensor([0.0]), torch.tensor([1.0]), torch.tensor([MODE])
    return w


def trainable(w):
    return [role for role in w if role not in ("alpha", "beta", "mode")]


def stack(candidates):
    """Batch tensors of a list of candidate records (dataset.py)."""
    extended, rows, cols, vals, segment, globals_ = [], [], [], [], [], []
    offset = 0
    for b, c in enumerate(candidates):
        e = torch.from_numpy(c["extended"])
        f = e.shape[0]
        adjacency = torch.from_numpy(c["adjacency"])
        i, j = torch.nonzero(adjacency, as_tuple=True)
        rows.append(i + offset)
        cols.append(j + offset)
        vals.append(adjacency[i, j])
        extended.append(e)
        segment.append(torch.full((f,), b, dtype=torch.long))
        globals_.append(torch.from_numpy(c["globals"]))
        offset += f
    return {"extended": torch.cat(extended), "rows": torch.cat(rows), "cols": torch.cat(cols),
            "vals": torch.cat(vals), "segment": torch.cat(segment), "globals": torch.stack(globals_),
            "count": len(candidates)}


def _segment_mean_max(h, segment, count):
    width = h.shape[1]
    index = segment[:, None].expand(-1, width)
    total = torch.zeros(count, width).index_add(0, segment, h)
    faces = torch.zeros(count).index_add(0, segment, torch.ones(h.shape[0]))
    # Face states are ReLU outputs (>= 0), so a zero start leaves the maximum.
    largest = torch.zeros(count, width).scatter_reduce(0, index, h, reduce="amax", include_self=True)
    return total / faces[:, None], largest


def face_inputs(w, e):
    f = e.shape[0]
    slots = e[:, 23:55].reshape(f, 4, 8)
    mask = slots[:, :, 0:1]
    hc = torch.relu(ref_nets.dense(slots[:, :, 1:].reshape(4 * f, 7), w, "mode_dense")).reshape(f, 4, 16) * mask
    quad = e[:, 47] > 0
    parts = [e[:, :23], hc.sum(dim=1) / mask.sum(dim=1), hc.max(dim=1).values]
    parts += ref_nets.pair_summary(w, "pair_dense.0", ref_nets.SIDE_PAIRS, ref_nets.SIDE_QUAD,
                                   ref_nets.SIDE_TRIANGLE, slots, quad)
    parts += ref_nets.pair_summary(w, "pair_dense.1", ref_nets.DIAGONAL_PAIRS, ref_nets.DIAGONAL_QUAD,
                                   ref_nets.DIAGONAL_TRIANGLE, slots, quad)
    parts.append(e[:, 55:62])
    return torch.cat(parts, dim=1)


def raw_outputs(w, batch):
    """The raw output of every fill of the batch, [B]."""
    x = face_inputs(w, batch["extended"])
    rows, cols, segment, count = batch["rows"], batch["cols"], batch["segment"], batch["count"]
    vals = batch["vals"] * (4.0 * x[rows, 20])
    h = torch.relu(ref_nets.dense(x, w, "input"))
    readout = list(_segment_mean_max(h, segment, count))
    for layer in range(LAYERS):
        s = ref_nets.dense(h, w, f"layers_a.{layer}")
        summed = torch.zeros_like(h).index_add(0, rows, vals[:, None] * h[cols])
        n = ref_nets.dense(summed, w, f"layers_b.{layer}")
        u = 0.25 * ref_nets.dense(torch.relu(s + n), w, f"layers_c.{layer}")
        h = torch.relu(h + u)
        readout += list(_segment_mean_max(h, segment, count))
    readout.append(batch["globals"])
    r = torch.cat(readout, dim=1)
    return (torch.relu(ref_nets.dense(r, w, "decoder")) @ w["readout"].T).flatten()


def logits(w, batch):
    return (raw_outputs(w, batch) - w["alpha"][0]) / w["beta"][0]
