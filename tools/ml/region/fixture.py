#!/usr/bin/python3
"""Writes the view the C++ test of the shipped region field reads
(tests/inference/data/region_field_view.bin): one training-split view of a
rounded L prism, 256 x 256 pixels of (feature0, feature1, covered), then
256 x 256 cage-face ids (255 where the target is not seen). Prints the
boundary F1 of the hand-set and the given weights on it (gate.py's
measure), which the test's bound sits between.

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/region/fixture.py --weights W
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import gate  # noqa: E402

OUTPUT = os.path.join(HERE, "..", "..", "..", "tests", "inference", "data", "region_field_view.bin")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--weights", required=True)
    args = parser.parse_args()
    import mlcore

    index = next(i for i in data.split()["train"] if data.cages.KINDS[i % 6] == "L")
    c, camera, v = data.render(mlcore, index, 0)
    faces = v["faces"]
    assert faces.max() < 255
    with open(OUTPUT, "wb") as f:
        f.write(v["features"].astype(np.uint8).tobytes())
        f.write(np.where(faces >= 0, faces, 255).astype(np.uint8).tobytes())
    triangles = c["triangles"].ravel().tolist()
    with open(args.weights, "rb") as f:
        weights = {"given": f.read(), "handset": gate.handset_weights()}
    for name, blob in weights.items():
        seen = mlcore.region_view(c["positions"], triangles, *camera, net=mlcore.load_region_field(blob))
        print(name, gate.f1_of(gate.f1_counts(seen["borders"], faces)))


if __name__ == "__main__":
    main()
