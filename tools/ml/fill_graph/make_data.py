#!/usr/bin/python3
"""Runs the fill requests of data.py through the program (mlcore) on two
processes and keeps, per request, the features and solve outcomes of every
distinct region of its sampled plans, the plans, and the tree search's
outcome on the same layout: one pickle per split in --out (outside the
checkout). Fixed counts and seeds; a finished split file is reused.

    PYTHONPATH=build-ml/tools/ml/mlcore /usr/bin/python3 tools/ml/fill_graph/make_data.py --out DIR
"""

import argparse
import os
import pickle
import sys
import time
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402

PROCEDURAL_SEEDS = 84
REQUESTS_PER_PROCEDURAL = 1
REQUESTS_PER_CGAL = 2
SAMPLE_BUDGET = 64  # the program's default

_SOURCES = {}


def _init():
    import mlcore  # noqa: F401  (fails early when the module is missing)
    for source, mesh in data.cgal_sources() + data.procedural_sources(PROCEDURAL_SEEDS):
        _SOURCES[source] = mesh


def _run(job):
    import mlcore
    source, per_mesh = job
    out = []
    for seed, request in data.requests_of(source, _SOURCES[source], per_mesh):
        started = time.time()
        # The tree search alone is only compared with on held-out layouts.
        tree = data.split_of(source) != "train"
        result = mlcore.fill_request_plans(**request, sample_budget=SAMPLE_BUDGET, tree_search=tree)
        if result is None or not result["plans"]:
            continue
        result.update(source=source, seed=seed, seconds=time.time() - started,
                      real=source.startswith("cgal:"))
        out.append(result)
    return source, out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--processes", type=int, default=2)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    real = [s for s, _ in data.cgal_sources()]
    procedural = [s for s, _ in data.procedural_sources(PROCEDURAL_SEEDS)]
    # Real and procedural sources alternate, so that every stretch of the run
    # has both.
    sources = [s for pair in zip(real, procedural) for s in pair] + real[len(procedural):] + procedural[len(real):]
    jobs = [(s, REQUESTS_PER_CGAL if s.startswith("cgal:") else REQUESTS_PER_PROCEDURAL) for s in sources]
    streams = {split: open(os.path.join(args.out, f"{split}.pkl"), "wb") for split in data.SPLITS}
    counts = {split: [0, 0] for split in data.SPLITS}
    started = time.time()
    with Pool(args.processes, initializer=_init) as pool:
        for done, (source, results) in enumerate(pool.imap_unordered(_run, jobs), 1):
            split = data.split_of(source)
            for result in results:
                pickle.dump(result, streams[split])
                counts[split][0] += 1
                counts[split][1] += len(result["problems"])
            streams[split].flush()
            if done % 10 == 0:
                print(f"{done}/{len(jobs)} sources, {time.time() - started:.0f} s, {counts}", flush=True)
    for stream in streams.values():
        stream.close()
    print(f"data: {counts} (requests, regions), {time.time() - started:.0f} s")


def load_split(folder, split):
    """The requests of one split, in a fixed order."""
    out = []
    with open(os.path.join(folder, f"{split}.pkl"), "rb") as stream:
        while True:
            try:
                out.append(pickle.load(stream))
            except EOFError:
                break
    return sorted(out, key=lambda r: (r["source"], r["seed"]))


if __name__ == "__main__":
    main()
