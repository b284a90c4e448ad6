"""Writes a trained seam checkpoint (seam/train.py) as the embedded model
file assets/models/seam.safetensors, in the stored layout the program's
loader verifies (tools/ml/common/ref_nets.py seam_model_image), and its
MANIFEST.json entry of kind "trained". Run only for a model that passed the
evaluation gate (eval/seam_eval.py).

    /usr/bin/python3 tools/ml/seam/export.py WORK/best.pt [--stop-bias 0.4]

--stop-bias adds a constant to the stop head's output bias: it lifts the
whole stop curve, so a walk whose curve peaks just under the program's
floor of 0.5 keeps its cut, while the peak test (relative to the curve's
own range) still picks about the same prefix where the curve clears the
floor. Choose it on the validation walk, never on the test split.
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
    parser.add_argument("--stop-bias", type=float, default=0.0, help="added to the stop logit's bias")
    args = parser.parse_args()
    import torch
    import ref_nets
    import stwrite
    state = torch.load(args.checkpoint)
    state["weights"]["stop_head.1.bias"] = state["weights"]["stop_head.1.bias"] + args.stop_bias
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
