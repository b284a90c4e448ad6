#!/usr/bin/python3
"""The fill scorer's gate on the test split (run once, after train.py):
each test loop solved the program's way (mlcore.solve_ranked) by the stated
rule, by the hand-set weights and by the trained weights with the rescoring
depth chosen on validation; the chosen fill's quality against the loop's
reference fill, procedural and real meshes apart, and the solve times.

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/fill_score/gate.py --work /tmp/fill_score --depth K

Passes when, for procedural and for real meshes alike, the trained weights'
mean quality beats both the rule's and the hand-set weights', and the
trained ranking takes at most twice the rule's time on loops of 28 points
or more. Writes tools/ml/fill_score/gate.json; with --ship and a pass, the
weights become assets/models/fill_decoder.safetensors, kind "trained".
"""

import argparse
import datetime
import json
import os
import pickle
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path[:0] = [HERE, os.path.join(HERE, "..", "handset")]
import dataset  # noqa: E402
import train  # noqa: E402
import stwrite  # noqa: E402

LONG_LOOP = 28
TIME_RATIO = 2.0
REPEATS = 3


def program_figures(mlcore, records, weights, depth):
    """Mean quality of the program's pick and the solve seconds per loop
    (least of REPEATS runs, one thread)."""
    loops = [r["loop"] for r in records]
    runs = [mlcore.solve_ranked(loops, weights, depth, threads=1) for _ in range(REPEATS)]
    quality = [dataset.quality(m, solved, r["reference"]) for r, (solved, m, _) in zip(records, runs[0])]
    seconds = np.min([[s for _, _, s in run] for run in runs], axis=0)
    return np.array(quality), seconds


def write_fixture(path, records):
    """Loops that have more than one valid fill, with their reference
    measures: the shipped weights' own check in the C++ tests."""
    if records and records[0]["split"] == "test":
        raise SystemExit("the fixture is drawn from validation loops only")
    loops = [{"kind": r["kind"], "points": [[round(float(x), 6), round(float(y), 6)] for x, y in r["loop"]],
              "faces": r["reference"]["faces"], "valence": r["reference"]["valence"]}
             for r in records if sum(c["valid"] for c in r["candidates"]) > 1]
    with open(path, "w") as f:
        json.dump({"about": "Validation loops of tools/ml/fill_score with more than one valid fill, and the "
                            "measures of their reference fills.", "loops": loops}, f, separators=(",", ":"))
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", default="/tmp/fill_score")
    parser.add_argument("--depth", type=int, required=True, help="rescoring depth chosen on validation")
    parser.add_argument("--ship", action="store_true")
    parser.add_argument("--split", default="test", help="validation: the same figures for choices, nothing written")
    parser.add_argument("--fixture", help="write the validation loops with a choice of fills here (a C++ test's data)")
    args = parser.parse_args()
    import mlcore
    with open(os.path.join(args.work, "loops.pkl"), "rb") as f:
        test = [r for r in pickle.load(f) if r["split"] == args.split]
    with open(os.path.join(args.work, "fill_decoder.safetensors"), "rb") as f:
        trained = f.read()
    handset = train.handset_module().build()
    if args.fixture:
        write_fixture(args.fixture, test)
    run_at = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    rows = {"rule": (None, 0), "handset": (handset, 0), "trained": (trained, args.depth)}
    results = {name: program_figures(mlcore, test, w, d) for name, (w, d) in rows.items()}
    report = {"run_at": run_at, "split": args.split, "depth": args.depth, "loops": len(test), "kinds": {}}
    passed = True
    for kind in ("procedural", "real"):
        chosen = np.array([r["kind"] == kind for r in test])
        row = {name: float(q[chosen].mean()) for name, (q, _) in results.items()}
        row["loops"] = int(chosen.sum())
        row["loops_with_choice"] = int(sum(1 for r, c in zip(test, chosen)
                                           if c and sum(x["valid"] for x in r["candidates"]) > 1))
        row["passes"] = row["trained"] > row["rule"] and row["trained"] > row["handset"]
        passed &= row["passes"]
        report["kinds"][kind] = row
    long_loops = np.array([len(r["loop"]) >= LONG_LOOP for r in test])
    timing = {name: float(s[long_loops].sum()) for name, (_, s) in results.items()}
    timing["loops"] = int(long_loops.sum())
    timing["trained_over_rule"] = timing["trained"] / timing["rule"] if timing["rule"] > 0 else float("inf")
    timing["passes"] = timing["trained_over_rule"] <= TIME_RATIO
    passed &= timing["passes"]
    report["seconds_on_long_loops"] = timing
    report["passes"] = bool(passed)
    print(json.dumps(report, indent=1))
    if args.split != "test":
        return
    with open(os.path.join(HERE, "gate.json"), "w") as f:
        json.dump(report, f, indent=1)
        f.write("\n")
    if args.ship and passed:
        path = os.path.join(ROOT, "assets", "models", "fill_decoder.safetensors")
        with open(path, "wb") as f:
            f.write(trained)
        stwrite.update_manifest(os.path.join(ROOT, "assets", "models", "MANIFEST.json"), "fill_decoder.safetensors",
                                trained, "trained")
        print("shipped", path)


if __name__ == "__main__":
    main()
