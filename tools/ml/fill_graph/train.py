#!/usr/bin/python3
"""Trains the fill graph model on solve outcomes of sampled plans and gates it.

Target of every distinct region of every sampled plan: solved x score of the
program's solve_patch (make_data.py). The model is the program's shape
(width 16, 2 layers, "mean_min"), its forward pass the torch mirror of
common/ref_nets.py; the feature means and deviations come from the training
regions. Fixed seed and iteration count; two threads.

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/fill_graph/train.py --data DIR --out DIR
        [--make-data]  # first makes the data (make_data.py) into DIR
        [--final]      # also runs the gate on the test split (once, for the record)

Writes fill_graph.json, fill_graph.safetensors and gate.json to --out; the
files go into assets/models only by hand, after a passing gate.
"""

import argparse
import json
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "handset"))
import fill_graph as handset_fill_graph  # noqa: E402
import ref_nets  # noqa: E402
import stwrite  # noqa: E402
from gate import evaluate  # noqa: E402
from make_data import load_split  # noqa: E402

SEED = 1160
STEPS = 4000
BATCH = 64
LEARNING_RATE = 3e-3
WIDTH, LAYERS = 16, 2


def regions_of(requests):
    """(nodes [N, 36], maps [4, N, N], globals [27], target, solved) of every
    distinct region the model can read."""
    out = []
    for request in requests:
        for p in request["problems"]:
            if p["features"] is None:
                continue
            f = p["features"]
            out.append((f["nodes"], f["maps"], f["globals"], float(p["solved"]) * float(p["score"]), p["solved"]))
    return out


def stack(records):
    n = max(r[0].shape[0] for r in records)
    b = len(records)
    nodes, maps = torch.zeros(b, n, 36), torch.zeros(b, 4, n, n)
    mask, globals_ = torch.zeros(b, n), torch.zeros(b, 27)
    for i, r in enumerate(records):
        k = r[0].shape[0]
        nodes[i, :k] = torch.from_numpy(r[0])
        maps[i, :, :k, :k] = torch.from_numpy(r[1])
        mask[i, :k] = 1.0
        globals_[i] = torch.from_numpy(r[2])
    return nodes, maps, globals_, mask


def standardisation(records):
    nodes = np.concatenate([r[0] for r in records]).astype(np.float64)
    globals_ = np.stack([r[2] for r in records]).astype(np.float64)

    def pair(x):
        std = x.std(0)
        return torch.tensor(x.mean(0), dtype=torch.float32), torch.tensor(np.where(std > 1e-6, std, 1.0),
                                                                           dtype=torch.float32)
    return pair(nodes), pair(globals_)


def initial_weights(records):
    gen = torch.Generator().manual_seed(SEED)
    w = {}
    for name, shape in ref_nets.graph_shapes(WIDTH, LAYERS).items():
        if name.endswith(("_mean", "_std")):
            continue
        fan_in = shape[-1] if name.endswith(".weight") else 1
        bound = (1.0 / fan_in) ** 0.5 if name.endswith(".weight") else 0.0
        w[name] = ((torch.rand(*shape, generator=gen) * 2 - 1) * bound).requires_grad_(True)
    (w["node_mean"], w["node_std"]), (w["global_mean"], w["global_std"]) = standardisation(records)
    return w


def scorer(w):
    def score(records):
        with torch.no_grad():
            out = []
            for i in range(0, len(records), 256):
                nodes, maps, globals_, mask = stack(records[i:i + 256])
                out.append(ref_nets.fill_graph_forward(w, LAYERS, nodes, maps, globals_, mask))
            return torch.cat(out).numpy() if out else np.zeros(0)
    return score


def train(records):
    torch.manual_seed(SEED)
    w = initial_weights(records)
    trainable = [t for t in w.values() if t.requires_grad]
    optimiser = torch.optim.Adam(trainable, lr=LEARNING_RATE)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, STEPS)
    rng = np.random.default_rng(SEED)
    for step in range(STEPS):
        batch = [records[i] for i in rng.integers(len(records), size=BATCH)]
        nodes, maps, globals_, mask = stack(batch)
        target = torch.tensor([r[3] for r in batch], dtype=torch.float32)
        predicted = ref_nets.fill_graph_forward(w, LAYERS, nodes, maps, globals_, mask).clamp(1e-6, 1 - 1e-6)
        loss = torch.nn.functional.binary_cross_entropy(predicted, target)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 500 == 0 or step == STEPS - 1:
            print(f"step {step}: loss {loss.item():.4f}", flush=True)
    return {k: v.detach() for k, v in w.items()}


def export(w, out):
    record = stwrite.shape_table("fill_graph")[1]
    values = {name: w[name].flatten().tolist() for name in ref_nets.graph_shapes(WIDTH, LAYERS)}
    blob = stwrite.build_model_image("fill_graph", values)
    config = handset_fill_graph.config_text(record)
    with open(os.path.join(out, "fill_graph.safetensors"), "wb") as f:
        f.write(blob)
    with open(os.path.join(out, "fill_graph.json"), "wb") as f:
        f.write(config)
    return config, blob


def program_agrees(config, blob, records, w):
    """The program's loader and forward pass give the mirror's scores."""
    import mlcore
    sample = records[:64]
    theirs = np.array(mlcore.fill_model_forward(config.decode(), blob,
                                                [{"nodes": r[0], "maps": r[1], "globals": r[2]} for r in sample]))
    ours = scorer(w)(sample)
    return float(np.abs(theirs - ours).max())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--final", action="store_true", help="also gate on the test split")
    parser.add_argument("--make-data", action="store_true", help="first make the data into --data")
    args = parser.parse_args()
    if args.make_data:
        import make_data
        sys.argv = [sys.argv[0], "--out", args.data]
        make_data.main()
    torch.set_num_threads(2)
    torch.use_deterministic_algorithms(True)
    os.makedirs(args.out, exist_ok=True)
    started = time.time()
    train_requests = load_split(args.data, "train")
    records = regions_of(train_requests)
    print(f"training: {len(train_requests)} requests, {len(records)} regions, "
          f"{sum(r[4] for r in records)} solved", flush=True)
    w = train(records)
    config, blob = export(w, args.out)
    report = {"train_seconds": time.time() - started, "train_regions": len(records),
              "program_forward_max_difference": program_agrees(config, blob, records, w)}
    score = scorer(w)
    splits = ["validation"] + (["test"] if args.final else [])
    for split in splits:
        report[split] = evaluate(load_split(args.data, split), score, regions_of)
    with open(os.path.join(args.out, "gate.json"), "w") as f:
        json.dump(report, f, indent=1)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
