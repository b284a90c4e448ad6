"""Writes a trained seam checkpoint (seam/train.py) as the embedded model
file assets/models/seam.safetensors, in the stored layout the program's
loader verifies (tools/ml/common/ref_nets.py seam_model_image), and its
MANIFEST.json entry of kind "trained". Run only for a model that passed the
evaluation gate (eval/seam_eval.py).

    /usr/bin/python3 tools/ml/seam/export.py WORK/best.pt [--stop-scale 2] [--stop-bias 2]

--stop-scale and --stop-bias calibrate the stop head for the program's
peak rule: the stop logit becomes scale x logit + bias (the head's last
layer scaled, the bias added). The bias lifts the whole curve, so a walk
whose curve peaks just under the program's floor of 0.8 keeps its cut;
the scale sharpens the curve, so that a peak at the good cut nears the
curve's top and clears the relative height the Cut Density asks (0.95 at
Mid) where a later, slightly higher peak would otherwise win. The walk
itself does not change. Choose both on the validation walk, never on the
test split.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "common"), os.path.join(HERE, "..", "handset")]
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checkpoint")
    parser.add_argument("--output", default=os.path.join(ROOT, "assets", "models", "seam.safetensors"))
    parser.add_argument("--manifest", default=os.path.join(ROOT, "assets", "models", "MANIFEST.json"),
                        help="manifest to update; empty to leave it alone")
    parser.add_argument("--stop-scale", type=float, default=1.0, help="multiplies the stop logit")
    parser.add_argument("--stop-bias", type=float, default=0.0, help="added to the stop logit, after the scale")
    args = parser.parse_args()
    import torch
    import ref_nets
    import stwrite
    state = torch.load(args.checkpoint)
    weights = state["weights"]
    weights["stop_head.1.weight"] = weights["stop_head.1.weight"] * args.stop_scale
    weights["stop_head.1.bias"] = weights["stop_head.1.bias"] * args.stop_scale + args.stop_bias
    _, record = stwrite.shape_table("seam")
    blob = ref_nets.seam_model_image(state["weights"], state["config"], record["header_bytes"])
    if len(blob) != record["file_bytes"]:
        raise SystemExit(f"seam model image of {len(blob)} bytes, expected {record['file_bytes']}")
    with open(args.output, "wb") as stream:
        stream.write(blob)
    if args.manifest:
        stwrite.update_manifest(args.manifest, os.path.basename(args.output), blob, "trained")
    print(f"wrote {args.output} ({len(blob)} bytes)")


if __name__ == "__main__":
    main()
