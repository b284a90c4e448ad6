#!/usr/bin/python3
"""Writes assets/models/golden/fill_graph_gate.safetensors: 24 solved and 24
unsolved regions of the validation split (at most 16 sides each, evenly
spaced over the split's order), each as case<i>.nodes [N, 36], .maps
[4, N, N], .globals [27] and .solved [1]. A C++ test scores them with the
embedded model and checks the gate's AUC bound on them.

    /usr/bin/python3 tools/ml/fill_graph/gate_golden.py --data DIR
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "handset"))
import stwrite  # noqa: E402
from make_data import load_split  # noqa: E402
from train import regions_of  # noqa: E402

PER_CLASS, MAX_SIDES = 24, 16


def evenly(items, count):
    if len(items) <= count:
        return items
    return [items[int(i * len(items) / count)] for i in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    records = [r for r in regions_of(load_split(args.data, "validation")) if r[0].shape[0] <= MAX_SIDES]
    chosen = evenly([r for r in records if r[4]], PER_CLASS) + evenly([r for r in records if not r[4]], PER_CLASS)
    tensors = []
    for i, (nodes, maps, globals_, _, solved) in enumerate(chosen):
        tensors += [(f"case{i}.nodes", list(nodes.shape), nodes.flatten().tolist()),
                    (f"case{i}.maps", list(maps.shape), maps.flatten().tolist()),
                    (f"case{i}.globals", [27], globals_.tolist()),
                    (f"case{i}.solved", [1], [1.0 if solved else 0.0])]
    path = os.path.join(HERE, "..", "..", "..", "assets", "models", "golden", "fill_graph_gate.safetensors")
    with open(path, "wb") as f:
        f.write(stwrite.build_image(tensors))
    print(f"{len(chosen)} regions in {path}")


if __name__ == "__main__":
    main()
