#!/usr/bin/python3
"""Constant weights of the fill graph model: assets/models/fill_graph.json and
assets/models/fill_graph.safetensors.

Nothing here is learned. Every weight and bias is 0, the means 0 and the
standard deviations 1, so the model scores every patch 0.5 and every plan
0.5; the candidate search then ranks plans by its own tie-breaks alone.

Standard library only and deterministic: a test reruns it and compares bytes.
Run with /usr/bin/python3.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stwrite  # noqa: E402

MODEL = "fill_graph"


def config_text(record):
    """The configuration in compact JSON, which is exactly its fixed size."""
    config = {
        "kind": "graph",
        "layers": 2,
        "map_aggregation": {"kind": "mean_min", "mean_weight": 0.5, "minimum_weight": 0.5},
        "representation": stwrite.opaque_name(MODEL, "representation"),
        "width": 16,
    }
    text = json.dumps(config, separators=(",", ":"))
    size = record["config_bytes"]
    if len(text) != size:
        raise SystemExit(f"configuration of {len(text)} bytes, expected {size}")
    return text.encode()


def build():
    tensors, record = stwrite.shape_table(MODEL)
    stored = []
    for t in tensors:
        count = 1
        for d in t["shape"]:
            count *= d
        fill = 1.0 if t["name"].endswith("_std") else 0.0
        stored.append((stwrite.opaque_name(MODEL, t["name"]), t["shape"], [fill] * count))
    blob = stwrite.build_image(stored, record["header_bytes"])
    if len(blob) != record["file_bytes"]:
        raise SystemExit(f"{len(blob)} bytes, expected {record['file_bytes']}")
    return config_text(record), blob


def main():
    args = stwrite.standard_arguments(__doc__.splitlines()[0]).parse_args()
    config, blob = build()
    stwrite.write_outputs(args, {"fill_graph.json": config, "fill_graph.safetensors": blob}, "constant")


if __name__ == "__main__":
    main()
