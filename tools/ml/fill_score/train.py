#!/usr/bin/python3
"""Trains the fill scorer on the solver's own candidate fills of reference
loops and writes a candidate weight file with its validation figures; the
test split is not read (gate.py runs it once).

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/fill_score/train.py --work /tmp/fill_score

Fixed seeds and iteration counts; runs on two threads. Steps: extract the
CGAL meshes, grow the reference loops and collect their candidates
(dataset.py), train (listwise cross-entropy on softmax(Q / tau) plus a
pointwise cross-entropy on Q), fit the calibration on validation, choose
the rescoring depth on validation, write WORK/fill_decoder.safetensors and
WORK/validation.json.
"""

import argparse
import json
import os
import runpy
import subprocess
import sys
import time
import types

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "handset"), os.path.join(HERE, "..", "common")]
import dataset  # noqa: E402
import net  # noqa: E402
import ranking  # noqa: E402
import stwrite  # noqa: E402

SEED = 116
EPOCHS = 20
LOOPS_PER_STEP = 16
TAU = 0.1
POINTWISE = 0.5
LEARNING_RATE = 3e-4
PROCEDURAL_SEEDS = 2000
LOOPS_PER_MESH = {"procedural": 6, "real": 120}
# The candidates are the valid fills among the rule's first RECORDED, as
# the program's rescoring sees them; depths up to it are compared.
RECORDED = 8
RESCORE_DEPTHS = (2, 3, 4, 6, 8)
INIT = "handset"
REAL_WEIGHT = 3.0


def prepare_data(work, mlcore):
    cgal = os.path.join(work, "cgal")
    if not os.path.exists(os.path.join(cgal, "cgal.json")):
        subprocess.run([sys.executable, os.path.join(HERE, "..", "data", "cgal_meshes.py"), "--out", cgal], check=True)
    return dataset.load_or_build(os.path.join(work, "loops.pkl"), mlcore, procedural_count=PROCEDURAL_SEEDS,
                                 cgal_dir=cgal, per_mesh=LOOPS_PER_MESH, rescored=RECORDED)


def loop_loss(w, record, real_weight):
    candidates = record["candidates"]
    z = net.logits(w, net.stack(candidates))
    q = torch.tensor([c["quality"] for c in candidates], dtype=torch.float32)
    loss = POINTWISE * torch.nn.functional.binary_cross_entropy_with_logits(z, q)
    if len(candidates) > 1:
        target = torch.softmax(q / TAU, dim=0)
        loss = loss - (target * torch.log_softmax(z, dim=0)).sum()
    return loss * (real_weight if record["kind"] == "real" else 1.0)


def initial_weights(init):
    """Fan-in random weights, or the hand-set quad-regularity weights (a
    start that already ranks like a quad-regularity rule)."""
    if init == "handset":
        return handset_weights()
    return net.initial_weights(SEED)


def handset_module():
    """tools/ml/handset/fill_score.py, which makes the hand-set weights."""
    path = os.path.join(HERE, "..", "handset", "fill_score.py")
    return types.SimpleNamespace(**runpy.run_path(path, run_name="handset_fill_score"))


def handset_weights():
    stored = stwrite.read_image(handset_module().build())
    tensors, _ = stwrite.shape_table("fill_decoder")
    return {t["name"]: torch.tensor(stored[stwrite.opaque_name("fill_decoder", t["name"])][1],
                                    dtype=torch.float32).reshape(t["shape"]) for t in tensors}


def train(records, init, epochs, learning_rate, real_weight):
    torch.manual_seed(SEED)
    w = initial_weights(init)
    roles = net.trainable(w)
    for role in roles:
        w[role].requires_grad_(True)
    optimiser = torch.optim.Adam([w[r] for r in roles], lr=learning_rate)
    rng = np.random.default_rng(SEED)
    for epoch in range(epochs):
        order = rng.permutation(len(records))
        total = 0.0
        for start in range(0, len(order), LOOPS_PER_STEP):
            optimiser.zero_grad()
            loss = sum(loop_loss(w, records[i], real_weight)
                       for i in order[start:start + LOOPS_PER_STEP]) / LOOPS_PER_STEP
            loss.backward()
            optimiser.step()
            total += float(loss) * LOOPS_PER_STEP
        print(f"epoch {epoch + 1}/{epochs} loss {total / len(records):.4f}", flush=True)
    return {role: t.detach() for role, t in w.items()}


def scores_of(w, records):
    with torch.no_grad():
        return [net.logits(w, net.stack(r["candidates"])).numpy() for r in records]


def calibrate(w, records):
    """alpha, beta of the logistic map from raw output to Q, by
    cross-entropy on the validation candidates."""
    with torch.no_grad():
        raw = torch.cat([net.raw_outputs(w, net.stack(r["candidates"])) for r in records])
    q = torch.tensor([c["quality"] for r in records for c in r["candidates"]], dtype=torch.float32)
    alpha, log_beta = torch.zeros(1, requires_grad=True), torch.zeros(1, requires_grad=True)
    optimiser = torch.optim.LBFGS([alpha, log_beta], max_iter=200)

    def closure():
        optimiser.zero_grad()
        loss = torch.nn.functional.binary_cross_entropy_with_logits((raw - alpha) / torch.exp(log_beta), q)
        loss.backward()
        return loss
    optimiser.step(closure)
    w = dict(w)
    w["alpha"], w["beta"] = alpha.detach().clone(), torch.exp(log_beta).detach().clone()
    return w


def figures(records, scores, handset_scores):
    """Mean quality of the rule, the hand-set weights and the trained
    weights (at every rescoring depth), procedural and real apart."""
    out = {}
    for kind in ("procedural", "real"):
        chosen = [i for i, r in enumerate(records) if r["kind"] == kind]
        part = [records[i] for i in chosen]
        s = {id(records[i]): scores[i] for i in chosen}
        h = {id(records[i]): handset_scores[i] for i in chosen}
        row = {"rule": ranking.summary(part, lambda r: ranking.rule_pick(r["candidates"])),
               "handset": ranking.summary(part, lambda r: ranking.pick_by_scores(
                   r["candidates"], h[id(r)], range(len(r["candidates"]))))}
        for k in RESCORE_DEPTHS:
            row[f"trained_top{k}"] = ranking.summary(part, lambda r, k=k: ranking.top_k_pick(
                r["candidates"], s[id(r)], k))
        out[kind] = row
    return out


def export(w, path):
    values = {role: t.flatten().tolist() for role, t in w.items()}
    blob = stwrite.build_model_image("fill_decoder", values)
    with open(path, "wb") as f:
        f.write(blob)
    return blob


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", default="/tmp/fill_score")
    parser.add_argument("--init", default=INIT, choices=("random", "handset"))
    parser.add_argument("--epochs", type=int, default=EPOCHS)
    parser.add_argument("--learning-rate", type=float, default=LEARNING_RATE)
    parser.add_argument("--real-weight", type=float, default=REAL_WEIGHT)
    args = parser.parse_args()
    torch.set_num_threads(2)
    torch.use_deterministic_algorithms(True)
    import mlcore
    os.makedirs(args.work, exist_ok=True)
    started = time.time()
    records = prepare_data(args.work, mlcore)
    data_seconds = time.time() - started
    training = [r for r in records if r["split"] == "train"]
    validation = [r for r in records if r["split"] == "validation"]
    print(f"{len(training)} training loops, {len(validation)} validation loops ({data_seconds:.0f} s)", flush=True)
    w = calibrate(train(training, args.init, args.epochs, args.learning_rate, args.real_weight), validation)
    handset = initial_weights("handset")
    report = {"init": args.init, "epochs": args.epochs, "learning_rate": args.learning_rate,
              "real_weight": args.real_weight, "data_seconds": data_seconds, "train_seconds": time.time() - started - data_seconds,
              "training_loops": len(training), "validation_loops": len(validation),
              "alpha": float(w["alpha"][0]), "beta": float(w["beta"][0]),
              "validation": figures(validation, scores_of(w, validation), scores_of(handset, validation))}
    export(w, os.path.join(args.work, "fill_decoder.safetensors"))
    with open(os.path.join(args.work, "validation.json"), "w") as f:
        json.dump(report, f, indent=1)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
