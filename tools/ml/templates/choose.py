#!/usr/bin/python3
"""Chooses the patch template library by solver use, and gates it.

One command, fixed seeds and counts, no wall-clock budget:

    /usr/bin/python3 tools/ml/templates/choose.py [--write]

needs the mlcore module (tools/ml/README.md) on PYTHONPATH and numpy.

1. Loops: `loops.py` draws the training loops (seed 1) and the held-out
   loops (seed 2) of 3 to 64 points; a held-out loop with the shape of a
   training loop is dropped.
2. Use: every template of the candidate pool (`gen.candidate_pool`: the
   formula families and all their variants) solves every training loop
   alone, with grid patterns and with complex ones (`mlcore.template_matrix`).
   A template serves a (loop, patterns) item when its fill is valid and its
   quality is within EPSILON of the best template's there.
3. Greedy set cover: take the template serving the most items not served
   yet (ties: fewer bytes, then code), until every servable item is served.
   Then ROUNDS times: solve the training loops with the chosen library as
   the program does (`mlcore.solve_loops`) and, for each item that the
   formula library fills better (by more than EPSILON) or fills where the
   choice does not, add the template that serves it best. Last, one pruning
   pass (last taken first) drops every template without which no training
   loop loses its fill and the training loops are still filled as well as
   by the formula library.
4. Gate, on the held-out loops, for grid and for complex patterns: the
   chosen library's share of loops solved and mean fill quality must be at
   least the formula library's, and its time per loop at most the formula
   library's (1 thread, median of REPEATS runs).
5. With --write, when the gate passes: chosen.json, then gen.py writes
   assets/models/templates.deflate and its manifest entry; gate.json keeps
   the figures.
"""

import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen  # noqa: E402
import loops as loop_sets  # noqa: E402

EPSILON = 0.02
ROUNDS = 3
REPEATS = 3
TRAIN_SEED, TRAIN_COUNT = 1, 480
HELD_OUT_SEED, HELD_OUT_COUNT = 2, 320
SETTINGS = (False, True)  # grid patterns, complex patterns


def records_of(chosen):
    return [r["record"] for r in chosen]


def greedy_cover(pool, matrices):
    """Indices into `pool`, in the order taken."""
    import numpy as np
    served = []
    for m in matrices:
        best = m.max(axis=0)
        served.append((m >= 0) & (m >= best[None, :] - EPSILON) & (best[None, :] >= 0))
    serves = np.concatenate(served, axis=1)
    open_items = serves.any(axis=0)
    sizes = [len(r["record"]) for r in pool]
    chosen = []
    while open_items.any():
        gains = (serves & open_items[None, :]).sum(axis=1)
        top = int(gains.max())
        if top == 0:
            break
        t = min((i for i in range(len(pool)) if gains[i] == top), key=lambda i: (sizes[i], pool[i]["code"]))
        chosen.append(t)
        open_items &= ~serves[t]
    return chosen


def library_run(mlcore, records, loops, complex_patterns, threads=1):
    solved, quality, seconds = mlcore.solve_loops(records, loops, complex_patterns, threads)
    return solved, quality, seconds


def repair(mlcore, pool, chosen, matrices, train, formula_records):
    """Adds, for each training item the formula library fills better, the
    template serving it best; ROUNDS rounds."""
    for _ in range(ROUNDS):
        added = 0
        for s, complex_patterns in enumerate(SETTINGS):
            _, q_formula, _ = library_run(mlcore, formula_records, train, complex_patterns, threads=0)
            solved, q_chosen, _ = library_run(mlcore, records_of([pool[i] for i in chosen]), train,
                                              complex_patterns, threads=0)
            for item in range(len(train)):
                if q_formula[item] > q_chosen[item] + EPSILON or (q_formula[item] > 0 and not solved[item]):
                    column = matrices[s][:, item]
                    t = int(column.argmax())
                    if column[t] >= 0 and t not in chosen:
                        chosen.append(t)
                        added += 1
        if added == 0:
            break
    return chosen


def training_figures(mlcore, records, train):
    """(solved count, summed quality) per patterns setting on the training loops."""
    figures = []
    for complex_patterns in SETTINGS:
        solved, quality, _ = library_run(mlcore, records, train, complex_patterns, threads=0)
        figures.append((int(solved.sum()), float(quality.sum())))
    return figures


def prune(mlcore, pool, chosen, train, formula_records):
    """One pass, last taken first: drops each template without which every
    training loop that had a fill keeps one, and the training loops are
    still filled as well as by the formula library (summed quality)."""
    floor = training_figures(mlcore, formula_records, train)
    current = [library_run(mlcore, records_of([pool[i] for i in chosen]), train, c, threads=0)[0] for c in SETTINGS]
    for t in list(reversed(chosen)):
        trial = [i for i in chosen if i != t]
        runs = [library_run(mlcore, records_of([pool[i] for i in trial]), train, c, threads=0) for c in SETTINGS]
        keeps_fills = all(bool((run[0] | ~before).all()) for run, before in zip(runs, current))
        if keeps_fills and all(float(run[1].sum()) >= b[1] for run, b in zip(runs, floor)):
            chosen = trial
            current = [run[0] for run in runs]
    return chosen


def gate(mlcore, chosen_records, formula_records, held_out):
    figures = {}
    passed = True
    for complex_patterns in SETTINGS:
        name = "complex" if complex_patterns else "grid"
        row = {}
        for label, records in (("formula", formula_records), ("chosen", chosen_records)):
            times = []
            for _ in range(REPEATS):
                solved, quality, seconds = library_run(mlcore, records, held_out, complex_patterns)
                times.append(float(seconds.sum()) / len(held_out))
            row[label] = {"solved_share": round(float(solved.mean()), 4),
                          "mean_quality": round(float(quality.mean()), 4),
                          "ms_per_loop": round(1000 * statistics.median(times), 3)}
        f, c = row["formula"], row["chosen"]
        row["passed"] = (c["solved_share"] >= f["solved_share"] and c["mean_quality"] >= f["mean_quality"]
                         and c["ms_per_loop"] <= f["ms_per_loop"])
        passed &= row["passed"]
        figures[name] = row
    return passed, figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--write", action="store_true", help="ship the library when it passes the gate")
    args = parser.parse_args()
    import mlcore

    train, held_out = loop_sets.split(TRAIN_SEED, TRAIN_COUNT, HELD_OUT_SEED, HELD_OUT_COUNT)
    required, optional = gen.candidate_pool()
    pool = required + optional
    formula_records, _, _ = gen.build_formula()
    formula_records = records_of(formula_records)
    print("pool %d templates; %d training and %d held-out loops" % (len(pool), len(train), len(held_out)),
          flush=True)

    matrices = [mlcore.template_matrix(records_of(pool), train, c) for c in SETTINGS]
    chosen = greedy_cover(pool, matrices)
    print("set cover: %d templates" % len(chosen), flush=True)
    chosen = repair(mlcore, pool, chosen, matrices, train, formula_records)
    print("after repair: %d templates" % len(chosen), flush=True)
    chosen = prune(mlcore, pool, chosen, train, formula_records)
    print("after pruning: %d templates" % len(chosen), flush=True)
    budget = gen.INFLATED_SIZE - 4 - 128  # room for the padding record
    while sum(len(pool[i]["record"]) for i in chosen) > budget:
        chosen.pop()
    codes = [pool[i]["code"] for i in chosen]
    print("chosen: %d templates, %d bytes" % (len(codes), sum(len(pool[i]["record"]) for i in chosen)))

    passed, figures = gate(mlcore, records_of([pool[i] for i in chosen]), formula_records, held_out)
    report = {"passed": passed, "templates": len(codes), "epsilon": EPSILON, "rounds": ROUNDS,
              "train": {"seed": TRAIN_SEED, "loops": len(train)},
              "held_out": {"seed": HELD_OUT_SEED, "loops": len(held_out)}, "figures": figures}
    print(json.dumps(report, indent=2))
    if args.write:
        if not passed:
            sys.exit("the chosen library fails its gate: nothing written")
        with open(gen.CHOSEN, "w") as f:
            json.dump({"codes": codes}, f, indent=1)
            f.write("\n")
        with open(os.path.join(HERE, "gate.json"), "w") as f:
            json.dump(report, f, indent=2)
            f.write("\n")
        records, data, stream = gen.build()
        with open(os.path.join(gen.ROOT, "assets", "models", "templates.deflate"), "wb") as f:
            f.write(stream)
        gen.update_manifest(os.path.join(gen.ROOT, "assets", "models", "MANIFEST.json"), stream, data, "selected")


if __name__ == "__main__":
    main()
