#!/usr/bin/python3
"""The region field's gate, measured the way the program uses the network
(the pipeline's default settings, through mlcore):

1. Boundary F1 at 2 px: the learned borders the pipeline takes from the
   fields (mlcore.region_view) against the true cage-face borders, both
   without the pixels next to the outer silhouette (an outline that every
   pixel of the target meets, whatever the network says). Pooled over the
   split's views. Bound: trained >= hand-set + 0.1.
2. Predict-ahead fill share: with the edit mesh covering the cage face the
   view shows most, a "predict ahead" fill request solved the worker's way
   (mlcore.predict_ahead); the share of the target's pixels its fills
   cover, pooled. Bound: trained >= hand-set and >= no learned fields.

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/region/gate.py --work /tmp/region --split test --ship

The test split is for the final gate only, once. With --ship and a pass,
the candidate becomes assets/models/region_field.safetensors (kind
"trained" in MANIFEST.json); the figures go to gate.json beside this file
either way.
"""

import argparse
import datetime
import json
import os
import runpy
import sys

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, HERE)
import data  # noqa: E402

TOLERANCE = 2.0
F1_MARGIN = 0.1


def handset_weights():
    return runpy.run_path(os.path.join(HERE, "..", "handset", "region.py"))["build"]()


def f1_counts(borders, faces):
    """(predicted, predicted near truth, true, true near predicted)."""
    band = data.silhouette_band(faces)
    truth = data.true_borders(faces) & ~band
    predicted = (borders > 0) & (faces >= 0) & ~band
    near_truth = ndimage.distance_transform_edt(~truth) <= TOLERANCE if truth.any() else np.zeros_like(truth)
    near_predicted = (ndimage.distance_transform_edt(~predicted) <= TOLERANCE if predicted.any()
                      else np.zeros_like(predicted))
    return np.array([predicted.sum(), (predicted & near_truth).sum(), truth.sum(), (truth & near_predicted).sum()])


def f1_of(counts):
    precision = counts[1] / max(counts[0], 1)
    recall = counts[3] / max(counts[2], 1)
    f1 = 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)
    return {"precision": round(float(precision), 4), "recall": round(float(recall), 4), "f1": round(float(f1), 4)}


def edit_mesh(c, faces):
    """The cage face the view shows most, as an edit mesh (its quads or
    polygon, vertices renumbered)."""
    counts = np.bincount(faces[faces >= 0], minlength=len(c["faces"]))
    polygons = c["faces"][int(counts.argmax())]
    used = sorted({v for p in polygons for v in p})
    renumber = {v: i for i, v in enumerate(used)}
    return c["positions"][used], [[renumber[v] for v in p] for p in polygons]


def evaluate(mlcore, split_name, weights):
    """Figures of each named weights image, the hand-set weights and no
    learned fields on a split's views."""
    nets = {name: mlcore.load_region_field(blob) for name, blob in weights.items()}
    nets["handset"] = mlcore.load_region_field(handset_weights())
    counts = {name: np.zeros(4, np.int64) for name in nets}
    filled = {name: 0 for name in list(nets) + ["none"]}
    target = 0
    views = 0
    for index in data.split()[split_name]:
        for view in range(data.VIEWS[split_name]):
            c, camera, v = data.render(mlcore, index, view)
            positions, polygons = edit_mesh(c, v["faces"])
            triangles = c["triangles"].ravel().tolist()
            for name, net in list(nets.items()) + [("none", None)]:
                if net is not None:
                    seen = mlcore.region_view(c["positions"], triangles, *camera, net=net)
                    counts[name] += f1_counts(seen["borders"], v["faces"])
                ahead = mlcore.predict_ahead(positions, polygons, c["positions"], triangles, *camera, net=net)
                filled[name] += ahead["filled_pixels"]
            target += ahead["target_pixels"]
            views += 1
    out = {"views": views, "target_pixels": int(target)}
    for name in filled:
        out[name] = {"fill_share": round(filled[name] / max(target, 1), 4)}
        if name in counts:
            out[name].update(f1_of(counts[name]))
    return out


def passes(figures, name="trained"):
    t, h, n = figures[name], figures["handset"], figures["none"]
    return {"f1": t["f1"] >= h["f1"] + F1_MARGIN,
            "fill_share": t["fill_share"] >= h["fill_share"] and t["fill_share"] >= n["fill_share"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="the training folder holding region_field.safetensors")
    parser.add_argument("--split", choices=["validation", "test"], default="validation")
    parser.add_argument("--ship", action="store_true", help="write the shipped file when the gate passes")
    args = parser.parse_args()
    import mlcore

    with open(os.path.join(args.work, "region_field.safetensors"), "rb") as f:
        blob = f.read()
    started = datetime.datetime.now(datetime.timezone.utc)
    figures = evaluate(mlcore, args.split, {"trained": blob})
    verdict = passes(figures)
    record = {"split": args.split, "run_at": started.strftime("%Y-%m-%d %H:%M UTC"), "figures": figures,
              "passes": verdict, "shipped": False}
    if args.ship and args.split == "test" and all(verdict.values()):
        sys.path.insert(0, os.path.join(HERE, "..", "handset"))
        import stwrite
        models = os.path.join(ROOT, "assets", "models")
        with open(os.path.join(models, "region_field.safetensors"), "wb") as f:
            f.write(blob)
        stwrite.update_manifest(os.path.join(models, "MANIFEST.json"), "region_field.safetensors", blob, "trained")
        record["shipped"] = True
    if args.split == "test":
        with open(os.path.join(HERE, "gate.json"), "w") as f:
            json.dump(record, f, indent=2)
            f.write("\n")
    print(json.dumps(record, indent=2))


if __name__ == "__main__":
    main()
