#!/usr/bin/python3
"""Trains the region-field network on views of procedural cages and writes
the candidate weights (not the shipped file; gate.py decides that).

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/region/train.py --work /tmp/region

Fixed seeds and iteration counts: CROP_STEPS steps of CROP_BATCH random
128 x 128 crops, then FULL_STEPS steps of FULL_BATCH whole views, Adam.
Loss per pixel: weight x ((B - B*)^2 + (D - D*)^2) (data.targets).
Ends with the validation figures (gate.py's measures) of the candidate.
"""

import argparse
import json
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import gate  # noqa: E402
import net  # noqa: E402

THREADS = 4
TORCH_SEED = 116
CROP_STEPS, CROP_BATCH, CROP = 4000, 8, 128
FULL_STEPS, FULL_BATCH = 1000, 4
LEARNING_RATE = 1e-3
FINAL_RATE = 1e-4


def training_data(mlcore, work):
    path = os.path.join(work, "train.npz")
    if os.path.exists(path):
        stored = np.load(path)
        return stored["features"], stored["faces"]
    started = time.time()
    features, faces = data.build_split(mlcore, data.split()["train"], data.VIEWS["train"])
    np.savez(path, features=features, faces=faces)
    print(f"training views: {len(features)} in {time.time() - started:.0f} s", flush=True)
    return features, faces


def tensors(features, faces):
    x = net.network_input(features)
    b, d, w = zip(*(data.targets(f) for f in faces))
    y = torch.as_tensor(np.stack([np.stack(b), np.stack(d)], 1))
    return x, y, torch.as_tensor(np.stack(w))[:, None]


def loss_of(model, x, y, w):
    return (w * (model(x) - y).square()).sum() / (2 * w.sum())


def rate(step, steps):
    return LEARNING_RATE * (FINAL_RATE / LEARNING_RATE) ** (step / max(steps - 1, 1))


def train(x, y, w, log):
    torch.manual_seed(TORCH_SEED)
    rng = np.random.default_rng(TORCH_SEED)
    model = net.SmallRegionNet()
    optimiser = torch.optim.Adam(model.parameters(), lr=LEARNING_RATE)
    steps = CROP_STEPS + FULL_STEPS
    n = len(x)
    for step in range(steps):
        for group in optimiser.param_groups:
            group["lr"] = rate(step, steps)
        if step < CROP_STEPS:
            pick = rng.integers(0, n, CROP_BATCH)
            oy, ox = rng.integers(0, 256 - CROP + 1, 2)
            window = (pick, slice(None), slice(oy, oy + CROP), slice(ox, ox + CROP))
            xb, yb, wb = x[window], y[window], w[window]
        else:
            pick = rng.integers(0, n, FULL_BATCH)
            xb, yb, wb = x[pick], y[pick], w[pick]
        loss = loss_of(model, xb, yb, wb)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        if step % 250 == 0 or step == steps - 1:
            print(f"step {step} loss {loss.item():.5f}", file=log, flush=True)
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="folder for the views, the log and the candidate")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    torch.set_num_threads(THREADS)
    torch.use_deterministic_algorithms(True)
    import mlcore

    started = time.time()
    features, faces = training_data(mlcore, args.work)
    x, y, w = tensors(features, faces)
    data_seconds = time.time() - started
    with open(os.path.join(args.work, "train.log"), "w") as log:
        model = train(x, y, w, log)
    train_seconds = time.time() - started - data_seconds
    blob = net.export(model)
    candidate = os.path.join(args.work, "region_field.safetensors")
    with open(candidate, "wb") as f:
        f.write(blob)
    torch.save(model.state_dict(), os.path.join(args.work, "model.pt"))
    figures = gate.evaluate(mlcore, "validation", {"trained": blob})
    summary = {"views": len(features), "data_seconds": round(data_seconds), "train_seconds": round(train_seconds),
               "validation": figures}
    with open(os.path.join(args.work, "train.json"), "w") as f:
        json.dump(summary, f, indent=2)
    print(json.dumps(summary, indent=2))


if __name__ == "__main__":
    main()
