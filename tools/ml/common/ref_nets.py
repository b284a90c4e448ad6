#!/usr/bin/python3
"""PyTorch mirrors of the fill scoring network, the fill graph model, the
region-field network and the seam network, and the golden files that the C++ tests compare their
forward passes with.

    /usr/bin/python3 tools/ml/common/ref_nets.py    # rewrites assets/models/golden/*.safetensors
    /usr/bin/python3 tools/ml/common/ref_nets.py seam    # only the seam goldens

Needs Debian's python3-torch (the C++ tests need only the committed goldens).
A golden file is a safetensors image that holds the weights under their
stored names (random weights of its own, or none for the shipped weights),
and per case the inputs and the expected output under "case<i>.<what>".
"""

import json
import math
import os
import sys

import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "handset"))
import stwrite  # noqa: E402

torch.use_deterministic_algorithms(True)
torch.set_num_threads(1)

SIDE_PAIRS = [(0, 1), (1, 2), (2, 3), (3, 0), (2, 0)]
SIDE_QUAD = [1, 1, 1, 1, 0]
SIDE_TRIANGLE = [1, 1, 0, 0, 1]
DIAGONAL_PAIRS = [(0, 2), (1, 3)]
DIAGONAL_QUAD = [1, 1]
DIAGONAL_TRIANGLE = [0, 0]


def dense(x, w, prefix):
    return x @ w[prefix + ".weight"].T + w[prefix + ".bias"]


# ---------------------------------------------------------------- fill scoring network

def decoder_dims(w):
    layers = 0
    while f"layers_a.{layers}.weight" in w:
        layers += 1
    mode = float(w["mode"][0]) if "mode" in w else 0.0
    return w["input.weight"].shape[0], layers, mode


def pair_summary(w, prefix, pairs, for_quad, for_triangle, slots, quad):
    f = slots.shape[0]
    i = torch.tensor([p[0] for p in pairs])
    j = torch.tensor([p[1] for p in pairs])
    a, b = slots[:, i, 1:], slots[:, j, 1:]
    values = torch.cat([a + b, (a - b).abs()], dim=2).reshape(f * len(pairs), 14)
    valid = torch.where(quad[:, None], torch.tensor(for_quad, dtype=torch.float32),
                        torch.tensor(for_triangle, dtype=torch.float32))[:, :, None]
    count = valid.sum(dim=1).clamp(min=1.0)
    h = torch.relu(dense(values, w, prefix)).reshape(f, len(pairs), 16) * valid
    return h.sum(dim=1) / count, h.max(dim=1).values


def fill_scoring_forward(w, face_features, adjacency, extended, globals_):
    """The calibrated logit (f64) of one fill."""
    width, layers, mode = decoder_dims(w)
    if mode == 0.0:
        x = face_features
    else:
        e = extended
        f = e.shape[0]
        slots = e[:, 23:55].reshape(f, 4, 8)
        mask = slots[:, :, 0:1]
        hc = torch.relu(dense(slots[:, :, 1:].reshape(4 * f, 7), w, "mode_dense")).reshape(f, 4, 16) * mask
        parts = [e[:, :23], hc.sum(dim=1) / mask.sum(dim=1), hc.max(dim=1).values]
        if mode == 15.0:
            quad = e[:, 47] > 0
            parts += pair_summary(w, "pair_dense.0", SIDE_PAIRS, SIDE_QUAD, SIDE_TRIANGLE, slots, quad)
            parts += pair_summary(w, "pair_dense.1", DIAGONAL_PAIRS, DIAGONAL_QUAD, DIAGONAL_TRIANGLE, slots, quad)
        parts.append(e[:, 55:62])
        x = torch.cat(parts, dim=1)
    a = adjacency * (4.0 * x[:, 20:21])
    h = torch.relu(dense(x, w, "input"))
    readout = [h.mean(dim=0, keepdim=True), h.max(dim=0, keepdim=True).values]
    for l in range(layers):
        s = dense(h, w, f"layers_a.{l}")
        n = dense(a @ h, w, f"layers_b.{l}")
        z = torch.relu(s + n)
        u = 0.25 * dense(z, w, f"layers_c.{l}")
        h = torch.relu(h + u)
        readout += [h.mean(dim=0, keepdim=True), h.max(dim=0, keepdim=True).values]
    readout.append(globals_.reshape(1, 5))
    r = torch.cat(readout, dim=1)
    raw = (torch.relu(dense(r, w, "decoder")) @ w["readout"].T).flatten()[0]
    return (float(raw) - float(w["alpha"][0])) / float(w["beta"][0])


# ---------------------------------------------------------------- fill graph model

def fill_graph_forward(w, layers, nodes, maps, globals_, mask):
    x = ((nodes - w["node_mean"]) / w["node_std"]).clamp(-8.0, 8.0)
    g = ((globals_ - w["global_mean"]) / w["global_std"]).clamp(-8.0, 8.0)
    m = mask[:, :, None]
    h = torch.relu(dense(x, w, "input")) * m
    for i in range(layers):
        c = torch.cat([h] + [maps[:, k] @ h for k in range(4)], dim=2)
        h = torch.relu(h + dense(torch.relu(dense(c, w, f"layers.{i}.first")), w, f"layers.{i}.second")) * m
    mean = h.sum(dim=1) / mask.sum(dim=1, keepdim=True).clamp(1.0, torch.finfo(torch.float32).max)
    z = torch.cat([mean, h.max(dim=1).values, g], dim=1)
    z = torch.relu(dense(z, w, "head_hidden"))
    z = torch.relu(dense(z, w, "head_narrow"))
    return torch.sigmoid(dense(z, w, "head_output")).squeeze(-1)


# ---------------------------------------------------------------- region-field network

def double_conv(x, w, prefix):
    x = torch.relu(F.conv2d(x, w[prefix + ".conv1.weight"], w[prefix + ".conv1.bias"], padding=1))
    return torch.relu(F.conv2d(x, w[prefix + ".conv2.weight"], w[prefix + ".conv2.bias"], padding=1))


def attention_block(x, w, prefix):
    b, c, h, wd = x.shape
    n = h * wd
    t = x.reshape(b, c, n).transpose(1, 2)
    a = F.layer_norm(t, (c,), w[prefix + ".norm1.weight"], w[prefix + ".norm1.bias"], 1e-5)
    qkv = dense(a, w, prefix + ".qkv")
    q, k, v = (qkv[:, :, i * c:(i + 1) * c].reshape(b, n, 4, c // 4).transpose(1, 2) for i in range(3))
    scores = torch.softmax(q @ k.transpose(-2, -1) * 0.125, dim=-1)
    attended = (scores @ v).transpose(1, 2).reshape(b, n, c)
    t1 = t + dense(attended, w, prefix + ".out")
    hidden = torch.relu(dense(F.layer_norm(t1, (c,), w[prefix + ".norm2.weight"], w[prefix + ".norm2.bias"], 1e-5),
                              w, prefix + ".ff1"))
    t2 = t1 + dense(hidden, w, prefix + ".ff2")
    return t2.transpose(1, 2).reshape(b, c, h, wd)


def region_field_forward(w, x):
    """Input [b, 2, H, W] -> raw fields [b, 2, H, W]."""
    skips = [double_conv(x, w, "encoder.0")]
    for i in range(1, 5):
        skips.append(double_conv(F.avg_pool2d(skips[-1], 2), w, f"encoder.{i}"))
    x = skips[-1]
    b, c, h, wd = x.shape
    pooled = F.avg_pool2d(x, (h // 4, wd // 4)).reshape(b, -1)
    context = dense(torch.relu(dense(pooled, w, "global_context.dense1")), w, "global_context.dense2")
    x = x + F.interpolate(context.reshape(b, 256, 4, 4), size=(h, wd), mode="nearest")
    for i in range(2):
        x = attention_block(x, w, f"attention.{i}")
    for i in range(4):
        s = skips[3 - i]
        x = double_conv(torch.cat([F.interpolate(x, size=s.shape[2:], mode="nearest"), s], dim=1), w,
                        f"decoder.{i}")
    return F.conv2d(x, w["head.weight"], w["head.bias"])


def scrambled_unit(index, tensor_index):
    """A value in [-1, 1] from an integer hash; the C++ golden test computes
    the same values, so the 20 MB of random weights need not be stored."""
    x = (index * 2654435761 + (tensor_index + 1) * 40503) % 2**32
    x ^= x >> 15
    x = (x * 2246822519) % 2**32
    x ^= x >> 13
    return (x % 2001 - 1000) / 1000.0


def scrambled_value(name, shape, index, tensor_index):
    u = scrambled_unit(index, tensor_index)
    if ".norm" in name:
        return 1.0 + 0.25 * u if name.endswith(".weight") else 0.1 * u
    if len(shape) == 1:
        return 0.1 * u
    fan_in = 1
    for d in shape[1:]:
        fan_in *= d
    return u * math.sqrt(6.0 / fan_in)


def scrambled_region_weights():
    tensors, _ = stwrite.shape_table("region_field")
    w = {}
    for k, t in enumerate(tensors):
        count = math.prod(t["shape"])
        values = [scrambled_value(t["name"], t["shape"], j, k) for j in range(count)]
        w[t["name"]] = torch.tensor(values, dtype=torch.float32).reshape(t["shape"])
    return w


def crease_image(height, width):
    """Background round a box seen across one crease: two faces whose normals
    differ in x, with a little noise."""
    x = torch.full((1, 2, height, width), -1.0)
    x[:, :, 8:height - 8, 8:width // 2] = torch.tensor([0.5, 0.1])[None, :, None, None]
    x[:, :, 8:height - 8, width // 2:width - 8] = torch.tensor([-0.4, 0.1])[None, :, None, None]
    return x


def region_golden(weights, inputs):
    tensors = {}
    with torch.no_grad():
        for i, x in enumerate(inputs):
            tensors[f"case{i}.input"] = x
            tensors[f"case{i}.output"] = region_field_forward(weights, x)
    return tensors


# ---------------------------------------------------------------- weights and cases

def random_weights(shapes, gen):
    """Weights of the given {role: shape} with fan-in scaling, so that every
    layer stays in range and each one changes the output."""
    w = {}
    for role, shape in shapes.items():
        fan_in = shape[-1] if len(shape) > 1 else 1
        w[role] = torch.randn(shape, generator=gen) / (fan_in ** 0.5)
    return w


def decoder_shapes(width, layers, mode):
    inputs = {0.0: 23, 6.0: 62, 15.0: 126}[mode]
    shapes = {}
    for i in range(layers):
        for part in "abc":
            shapes[f"layers_{part}.{i}.weight"] = [width, width]
            shapes[f"layers_{part}.{i}.bias"] = [width]
    shapes.update({"alpha": [1], "beta": [1], "input.weight": [width, inputs], "input.bias": [width]})
    if mode:
        shapes.update({"mode": [1], "mode_dense.weight": [16, 7], "mode_dense.bias": [16]})
    if mode == 15.0:
        for k in range(2):
            shapes.update({f"pair_dense.{k}.weight": [16, 14], f"pair_dense.{k}.bias": [16]})
    shapes.update({"decoder.weight": [width, 2 * width * (layers + 1) + 5], "decoder.bias": [width],
                   "readout": [1, width]})
    return shapes


def random_decoder(width, layers, mode, gen):
    w = random_weights(decoder_shapes(width, layers, mode), gen)
    w["alpha"] = torch.tensor([0.3])
    w["beta"] = torch.tensor([0.25])
    w["readout"] = 4.0 * w["readout"]  # a larger spread of logits, so that a small fault shows
    if mode:
        w["mode"] = torch.tensor([mode])
    return w


def decoder_case(face_sizes, gen):
    """Inputs shaped like real ones: a symmetric face adjacency divided by the
    row sums, feature 20 a quarter of the neighbour count, the triangle flag,
    and corner slots present for each corner."""
    f = len(face_sizes)
    upper = (torch.rand(f, f, generator=gen) < 0.5).float().triu(1)
    adjacency = upper + upper.T
    neighbours = adjacency.sum(dim=1)
    adjacency = adjacency / neighbours.clamp(min=1.0)[:, None]
    basic = torch.randn(f, 23, generator=gen)
    basic[:, 0] = torch.tensor([1.0 if n == 3 else 0.0 for n in face_sizes])
    basic[:, 20] = 0.25 * neighbours
    extended = torch.randn(f, 62, generator=gen)
    extended[:, :23] = basic
    extended[:, 19] = torch.rand(f, generator=gen)
    for face, n in enumerate(face_sizes):
        for k in range(4):
            at = 23 + 8 * k
            if k < n:
                extended[face, at] = 1.0
            else:
                extended[face, at:at + 8] = 0.0
    globals_ = torch.randn(5, generator=gen)
    return {"face_features": basic, "adjacency": adjacency, "extended": extended, "globals": globals_}


DECODER_CASES = [[3], [4], [4, 4, 3, 4, 3], [4] * 9, [3, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 3]]


def decoder_golden(weights, gen, with_weights):
    tensors = {}
    if with_weights:
        tensors.update({stwrite.opaque_name("fill_decoder", role): t for role, t in weights.items()})
    for i, sizes in enumerate(DECODER_CASES):
        case = decoder_case(sizes, gen)
        logit = fill_scoring_forward(weights, case["face_features"], case["adjacency"], case["extended"],
                                     case["globals"])
        case["logit"] = torch.tensor([logit])
        tensors.update({f"case{i}.{key}": t for key, t in case.items()})
    return tensors


def graph_shapes(width, layers):
    shapes = {}
    for i in range(layers):
        shapes.update({f"layers.{i}.first.weight": [width, 5 * width], f"layers.{i}.first.bias": [width],
                       f"layers.{i}.second.weight": [width, width], f"layers.{i}.second.bias": [width]})
    shapes.update({"node_mean": [36], "node_std": [36], "global_mean": [27], "global_std": [27],
                   "input.weight": [width, 36], "input.bias": [width],
                   "head_hidden.weight": [2 * width, 2 * width + 27], "head_hidden.bias": [2 * width],
                   "head_narrow.weight": [width, 2 * width], "head_narrow.bias": [width],
                   "head_output.weight": [1, width], "head_output.bias": [1]})
    return shapes


def random_graph(width, layers, gen):
    w = random_weights(graph_shapes(width, layers), gen)
    w["node_std"] = 0.5 + torch.rand(36, generator=gen)
    w["global_std"] = 0.5 + torch.rand(27, generator=gen)
    w["head_output.weight"] = 4.0 * w["head_output.weight"]  # scores away from 0.5 and apart
    return w


def graph_case(node_counts, gen):
    """A padded batch; a few node values lie far from the mean to reach the clamp."""
    b, n = len(node_counts), max(node_counts)
    nodes = torch.zeros(b, n, 36)
    maps = torch.zeros(b, 4, n, n)
    mask = torch.zeros(b, n)
    for i, count in enumerate(node_counts):
        nodes[i, :count] = torch.randn(count, 36, generator=gen)
        nodes[i, 0, 3] = 40.0
        nodes[i, count - 1, 5] = -40.0
        raw = torch.rand(4, count, count, generator=gen)
        maps[i, :, :count, :count] = raw / raw.sum(dim=2, keepdim=True)
        mask[i, :count] = 1.0
    globals_ = torch.randn(b, 27, generator=gen)
    globals_[:, 1] = 30.0
    return {"nodes": nodes, "maps": maps, "globals": globals_, "mask": mask}


GRAPH_CASES = [[1], [4, 7, 1], [5, 5]]


def graph_golden(weights, layers, gen, with_weights):
    tensors = {}
    if with_weights:
        tensors.update({stwrite.opaque_name("fill_graph", role): t for role, t in weights.items()})
    for i, counts in enumerate(GRAPH_CASES):
        case = graph_case(counts, gen)
        case["scores"] = fill_graph_forward(weights, layers, case["nodes"], case["maps"], case["globals"],
                                            case["mask"])
        tensors.update({f"case{i}.{key}": t for key, t in case.items()})
    return tensors


def load_shipped(model, file_name):
    with open(os.path.join(ROOT, "assets", "models", file_name), "rb") as f:
        stored = stwrite.read_image(f.read())
    tensors, _ = stwrite.shape_table(model)
    return {t["name"]: torch.tensor(stored[stwrite.opaque_name(model, t["name"])][1]).reshape(t["shape"])
            for t in tensors}


def write_golden(name, tensors):
    image = stwrite.build_image([(key, list(t.shape), t.flatten().tolist()) for key, t in tensors.items()])
    with open(os.path.join(ROOT, "assets", "models", "golden", name), "wb") as f:
        f.write(image)


def main():
    if sys.argv[1:] == ["seam"]:
        write_seam_goldens(torch.Generator().manual_seed(9401))
        return
    gen = torch.Generator().manual_seed(20261218)
    write_golden("fill_decoder_random.safetensors", decoder_golden(random_decoder(48, 4, 15.0, gen), gen, True))
    write_golden("fill_decoder_small.safetensors", decoder_golden(random_decoder(8, 3, 6.0, gen), gen, True))
    write_golden("fill_decoder_basic.safetensors", decoder_golden(random_decoder(12, 1, 0.0, gen), gen, True))
    write_golden("fill_decoder_shipped.safetensors",
                 decoder_golden(load_shipped("fill_decoder", "fill_decoder.safetensors"), gen, False))
    write_golden("fill_graph_random.safetensors", graph_golden(random_graph(16, 2, gen), 2, gen, True))
    write_golden("fill_graph_one_layer.safetensors", graph_golden(random_graph(6, 1, gen), 1, gen, True))
    write_golden("fill_graph_shipped.safetensors",
                 graph_golden(load_shipped("fill_graph", "fill_graph.safetensors"), 2, gen, False))
    write_golden("region_field_scrambled.safetensors",
                 region_golden(scrambled_region_weights(),
                               [2.0 * torch.rand(1, 2, 64, 64, generator=gen) - 1.0,
                                2.0 * torch.rand(2, 2, 64, 128, generator=gen) - 1.0]))
    noisy = crease_image(64, 64) + 0.02 * torch.randn(1, 2, 64, 64, generator=gen)
    write_golden("region_field_shipped.safetensors",
                 region_golden(load_shipped("region_field", "region_field.safetensors"), [noisy]))
    write_seam_goldens(torch.Generator().manual_seed(9401))


# ---------------------------------------------------------------- seam network
#
# The seam network's encoder and decoding step. The step takes the seam state
# features (local [E, 6], topology [E, 14], global [8]) as inputs: training
# computes them with the program's own code (mlcore.seam_state_features), so
# Python never re-implements them.

SEAM_SCHEMA_ROLE = "schema"
SEAM_TARGET_ROLE = "target"
SEAM_SHIPPED_CONFIG = {"width": 64, "rounds": 6, "context_width": 32, "edge_rounds": 2}


def seam_shapes(width, context):
    w, c = width, context
    layers = [("vertex_input", [[w, 8]]), ("vertex_update", [[w, 2 * w], [w, w]]), ("vertex_norm", None),
              ("edge_embed", [[c, 2 * w + 26], [c, c]]), ("step_input", [[c, 2 * c + 28]]),
              ("context_update", [[c, 3 * c], [c, c]]), ("line_update", [[c, 2 * c + 6], [c, c]]),
              ("group_update", [[c, 3 * c + 4], [c, c]]), ("edge_norm", None), ("edge_head", [[1, c]]),
              ("stop_head", [[c, 3 * c + 8], [1, c]])]
    shapes = {}
    for name, parts in layers:
        if parts is None:
            n = w if name == "vertex_norm" else c
            shapes[f"{name}.gain"] = [n]
            shapes[f"{name}.shift"] = [n]
        elif len(parts) == 1:
            shapes[f"{name}.weight"] = parts[0]
            shapes[f"{name}.bias"] = [parts[0][0]]
        else:
            for k, shape in enumerate(parts):
                shapes[f"{name}.{k}.weight"] = shape
                shapes[f"{name}.{k}.bias"] = [shape[0]]
    return shapes


def seam_block(x, w, prefix):
    return dense(F.silu(dense(x, w, prefix + ".0")), w, prefix + ".1")


def seam_norm(x, w, prefix):
    mean = x.mean(dim=-1, keepdim=True)
    var = ((x - mean) ** 2).mean(dim=-1, keepdim=True)
    return (x - mean) / torch.sqrt(var + 1e-5) * w[prefix + ".gain"] + w[prefix + ".shift"]


def seam_encode(w, rounds, x, src, dst, deg, edge_features, edge_context):
    """Node features [N, 8], endpoints [E] (long), degree [N, 1] -> EMB [E, C]."""
    h = dense(x, w, "vertex_input")
    for _ in range(rounds):
        m = torch.zeros_like(h)
        m = m.index_add(0, src, h[dst])
        m = m.index_add(0, dst, h[src])
        m = m / deg
        h = seam_norm(h + 0.5 * seam_block(torch.cat([h, m], dim=1), w, "vertex_update"), w, "vertex_norm")
    a, b = h[src], h[dst]
    e = torch.cat([a + b, (a - b).abs(), edge_features, edge_context], dim=1)
    return seam_block(e, w, "edge_embed")


def seam_pool(h, s):
    mean = h.sum(dim=0) / h.shape[0]
    top = h.max(dim=0).values
    weighted = (s[:, None] * h).sum(dim=0) / s.sum().clamp(min=1.0)
    return torch.cat([mean, top, weighted])


def seam_line_mean(x, src, dst, cnt, n):
    """Per edge: the mean of the rows of the other edges that share an endpoint."""
    sums = torch.zeros(n, x.shape[1]).index_add(0, src, x).index_add(0, dst, x)
    return (sums[src] + sums[dst] - 2.0 * x) / cnt[:, None]


def seam_group_mean(values, ids, sizes):
    total = torch.zeros(sizes.shape[0], values.shape[1]).index_add(0, ids, values)
    return (total / sizes)[ids]


def seam_step(w, edge_rounds, emb, src, dst, deg, s, local, topology, global_, loop, ring):
    """One decoding step. s: state [E] (0/1 floats); deg [N, 1]; loop and ring:
    (group ids [E] long, group sizes [G, 1], log group sizes [E, 1]).
    Returns (scores [E], stop logit [])."""
    h = seam_step_rows(w, edge_rounds, emb, src, dst, deg, s, local, topology, global_, loop, ring)
    scores = dense(h, w, "edge_head")[:, 0]
    return scores, seam_stop_logits(seam_stop_input(h, s, global_), w)


def seam_stop_input(h, s, global_):
    """What the stop head reads: the pooled edge rows of a step and the global features."""
    return torch.cat([seam_pool(h, s), global_])


def seam_stop_logits(x, w):
    """Stop logits of stop inputs x [..., 3C + 8] (one per state when stacked)."""
    return seam_block(x, w, "stop_head")[..., 0]


def seam_step_rows(w, edge_rounds, emb, src, dst, deg, s, local, topology, global_, loop, ring):
    """The edge rows [E, C] of one decoding step, before the two heads."""
    n = deg.shape[0]
    e = emb.shape[0]
    flat_deg = deg[:, 0]
    cnt = (flat_deg[src] + flat_deg[dst] - 2.0).clamp(min=1.0)
    seam_rows = s[:, None] * emb
    fs = torch.zeros(n).index_add(0, src, s).index_add(0, dst, s)
    agg = torch.zeros(n, emb.shape[1]).index_add(0, src, seam_rows).index_add(0, dst, seam_rows) / (fs + 1.0)[:, None]
    g_rows = global_[None, :].expand(e, global_.shape[0])
    rows = torch.cat([emb, agg[src] + agg[dst], local, topology, g_rows], dim=1)
    h = F.silu(dense(rows, w, "step_input"))
    c = seam_block(seam_pool(h, s), w, "context_update")
    h = seam_norm(h + 0.5 * c, w, "edge_norm")
    hs = torch.cat([h, s[:, None]], dim=1)
    loop_mean = seam_group_mean(hs, loop[0], loop[1])
    ring_mean = seam_group_mean(hs, ring[0], ring[1])
    cw = h.shape[1]
    u = torch.cat([h, loop_mean[:, :cw], ring_mean[:, :cw], loop_mean[:, cw:], ring_mean[:, cw:], loop[2], ring[2]],
                  dim=1)
    h = seam_norm(h + 0.5 * seam_block(u, w, "group_update"), w, "edge_norm")
    for _ in range(edge_rounds):
        q = seam_line_mean(h, src, dst, cnt, n)
        h = seam_norm(h + 0.5 * seam_block(torch.cat([h, q, local], dim=1), w, "line_update"), w, "edge_norm")
    return h


def seam_group_tensors(labels):
    """The group tensors of one graph's labels: numbers by first appearance."""
    numbers, sizes, ids = {}, [], []
    for label in labels:
        if label not in numbers:
            numbers[label] = len(sizes)
            sizes.append(0.0)
        sizes[numbers[label]] += 1.0
        ids.append(numbers[label])
    size_tensor = torch.tensor(sizes).reshape(-1, 1)
    log_sizes = torch.log1p(torch.tensor([sizes[i] for i in ids])).reshape(-1, 1)
    return torch.tensor(ids), size_tensor, log_sizes


def seam_identifier(role):
    return stwrite.opaque_name("seam", role)


def seam_model_image(weights, config, header_bytes=None):
    """A seam model file: every weight under its stored name and the manifest
    (configuration, schema and target) as a byte tensor."""
    manifest = json.dumps({"model": config, "schema": seam_identifier(SEAM_SCHEMA_ROLE),
                           "target": seam_identifier(SEAM_TARGET_ROLE)}, separators=(",", ":")).encode()
    tensors = [(stwrite.opaque_name("seam", role), list(t.shape), t.flatten().tolist()) for role, t in weights.items()]
    tensors.append((stwrite.opaque_name("seam", "manifest"), [len(manifest)], manifest, "U8"))
    return stwrite.build_image(tensors, header_bytes)


def random_seam(width, context, gen):
    w = random_weights(seam_shapes(width, context), gen)
    for name in ("vertex_norm", "edge_norm"):
        w[name + ".gain"] = 1.0 + 0.3 * torch.randn(w[name + ".gain"].shape, generator=gen)
        w[name + ".shift"] = 0.2 * torch.randn(w[name + ".shift"].shape, generator=gen)
    for name in ("edge_head.weight", "stop_head.1.weight"):
        w[name] = 3.0 * w[name]  # scores that differ clearly between edges
    return w


def seam_case(n, e, groups, gen):
    """A random graph of n vertices and e distinct edges (a < b) and a step's inputs."""
    pairs = set()
    while len(pairs) < e:
        a, b = sorted(torch.randint(0, n, (2,), generator=gen).tolist())
        if a != b:
            pairs.add((a, b))
    pairs = sorted(pairs)
    src = torch.tensor([p[0] for p in pairs])
    dst = torch.tensor([p[1] for p in pairs])
    deg = torch.zeros(n).index_add(0, src, torch.ones(e)).index_add(0, dst, torch.ones(e)).clamp(min=1.0)
    state = (torch.rand(e, generator=gen) < 0.3).float()
    case = {"node_features": torch.randn(n, 8, generator=gen), "src": src.float(), "dst": dst.float(),
            "deg": deg.reshape(n, 1), "edge_features": torch.randn(e, 10, generator=gen),
            "edge_context": torch.randn(e, 16, generator=gen), "state": state,
            "local": torch.randn(e, 6, generator=gen), "topology": torch.randn(e, 14, generator=gen),
            "global": torch.randn(8, generator=gen),
            "loop_labels": torch.randint(0, groups, (e,), generator=gen).float(),
            "ring_labels": torch.randint(0, groups, (e,), generator=gen).float()}
    return case


SEAM_CASES = [(3, 3, 1), (9, 16, 4), (30, 57, 12)]


def seam_golden(weights, config, gen):
    """Weights under their stored names, the configuration, and per case the
    inputs, the embedding, and the scores and stop logit for the case's state
    and for the empty state."""
    tensors = {stwrite.opaque_name("seam", role): t for role, t in weights.items()}
    tensors["config"] = torch.tensor([float(config[k]) for k in ("width", "rounds", "context_width", "edge_rounds")])
    for i, (n, e, groups) in enumerate(SEAM_CASES):
        case = seam_case(n, e, groups, gen)
        src, dst = case["src"].long(), case["dst"].long()
        loop = seam_group_tensors(case["loop_labels"].long().tolist())
        ring = seam_group_tensors(case["ring_labels"].long().tolist())
        with torch.no_grad():
            emb = seam_encode(weights, config["rounds"], case["node_features"], src, dst, case["deg"],
                              case["edge_features"], case["edge_context"])
            case["embedding"] = emb
            for key, state in (("", case["state"]), ("empty_", torch.zeros(e))):
                scores, stop = seam_step(weights, config["edge_rounds"], emb, src, dst, case["deg"], state,
                                         case["local"], case["topology"], case["global"], loop, ring)
                case[key + "scores"] = scores
                case[key + "stop"] = stop.reshape(1)
        tensors.update({f"case{i}.{key}": t for key, t in case.items()})
    return tensors


def write_seam_goldens(gen):
    golden = os.path.join(ROOT, "assets", "models", "golden")
    shipped = random_seam(64, 32, gen)
    image = seam_model_image(shipped, SEAM_SHIPPED_CONFIG, stwrite.shape_table("seam")[1]["header_bytes"])
    if len(image) != stwrite.shape_table("seam")[1]["file_bytes"]:
        raise SystemExit(f"seam model image of {len(image)} bytes")
    with open(os.path.join(golden, "seam_random_model.safetensors"), "wb") as f:
        f.write(image)
    write_golden("seam_random.safetensors", seam_golden(shipped, SEAM_SHIPPED_CONFIG, gen))
    small_config = {"width": 5, "rounds": 1, "context_width": 7, "edge_rounds": 1}
    write_golden("seam_small.safetensors", seam_golden(random_seam(5, 7, gen), small_config, gen))


if __name__ == "__main__":
    main()
