"""Where the program keeps the network's walk: per mesh of the seam gate's
validation side, the program's whole seam request at the gate's defaults
(Mid: a walk of at most 400 proposed edges, Cut Density Mid, floor 0.8),
read from the request's own log lines, per piece:

    kept       the walk's cut stays as it is (it unwraps within the bound);
    re-split   the walk's cut stays and the program splits its charts that
               distort over the bound (its seams stay, the splits add to them);
    given way  the normal-chart fallback cuts instead (the walk's cut is
               empty, does not unwrap flat, or over-cuts).

Beside it, whether the program's final cut meets the per-mesh bound (1.3
conformal and area, nothing folded) after the program's unwrap, its seam
edges and the walk's proposed and kept edges; each kind (procedural,
organic creatures, organic real, hard-surface) reported apart.

With --prefixes, on the real meshes and the creatures instead: what no stop
head could beat with this walk. The walk runs to High's 2,000 edges (its
first 400 are Mid's walk: the choice at each step does not depend on the
budget) and the program keeps (kept_cut) prefixes of it: the first state
where every chart is a disk, and prefixes at fixed lengths; per budget,
whether any prefix within it is kept and meets the bound. With
--program-order, the same for a walk that followed the program's own cut
(the fallback's, as kept_cut gives it for no walk) in the order a walk grows
it (teacher.order_from_cut): whether its first 400 edges, or all of it when
shorter, are kept, the most a network imitating that cut could reach at Mid.

    /usr/bin/python3 tools/ml/seam/walk_kept.py --data D --jobs 6 --report OUT.json

D holds the validation side's generated meshes (seam_gate.py --validation
says how to make them); the real ones are written into it here. The walk is
the embedded model's (the mlcore module's build). Never run in CI.
"""

import argparse
import collections
import json
import multiprocessing
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "eval"), os.path.join(HERE, "..", "data")]
import graph_io  # noqa: E402
import metrics  # noqa: E402
import seam_gate  # noqa: E402
from polymesh import read_off  # noqa: E402

GIVEN_WAY = (re.compile(r"normal charts .*cut it instead"), re.compile(r"is cut along its creases"),
             re.compile(r"normal charts need no cut there"))
RESPLIT = re.compile(r"The walk's charts of a piece of \d+ faces distort")


def decision(walk_cut_any, lines):
    """What the program did with the walk's cut of a one-piece mesh."""
    if any(p.search(line) for p in GIVEN_WAY for line in lines) or not walk_cut_any:
        return "given way"
    if any(RESPLIT.search(line) for line in lines):
        return "re-split"
    return "kept"


def within_bound(figures):
    return (max(figures["conformal"], figures["area"]) <= seam_gate.MESH_DISTORTION_BOUND
            and figures["folded"] <= seam_gate.MESH_FOLDED_SHARE)


def mask(mesh, pairs):
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[graph_io.edge_ids(mesh, pairs)] = True
    return seams


def evaluate_mesh(path):
    mlcore = graph_io.load_mlcore()
    mesh = read_off(path)
    positions = mesh.positions.astype(np.float32)
    walk = mask(mesh, mlcore.seam_request(positions, mesh.faces, chart_fallback=False, **seam_gate.MID))
    pairs, lines = graph_io.captured_stdout(
        lambda: mlcore.seam_request(positions, mesh.faces, chart_fallback=True, **seam_gate.MID))
    program = mask(mesh, pairs)
    figures = metrics.seam_figures(mesh, program)
    walk_figures = metrics.seam_figures(mesh, walk) if walk.any() else None
    row = {"decision": decision(bool(walk.any()), lines), "within": within_bound(figures),
           "walk_within": bool(walk_figures and within_bound(walk_figures)),
           "walk_edges": int(walk.sum()), "program_edges": int(program.sum()),
           "walk_edges_kept_by_program": int((walk & program).sum()),
           "charts": figures["charts"], "conformal": figures["conformal"], "area": figures["area"],
           "folded": figures["folded"], "faces": len(mesh.faces), "log": lines}
    return os.path.basename(path)[:-4], row


MID_PREFIX_STEP = 50
HIGH_PREFIXES = (500, 750, 1000, 1500, 2000)
HIGH = 2000
DISK_CHECK_EVERY = 5


def first_all_disk(mlcore, graph, chosen):
    """The first walk length (a multiple of DISK_CHECK_EVERY) at which every
    chart is a disk, or None."""
    import samples
    state = np.zeros(graph.edge_count, dtype=np.uint8)
    for t in range(0, len(chosen) + 1):
        if t and t % DISK_CHECK_EVERY == 0 or t == len(chosen):
            if samples.all_disks(mlcore.seam_state_features(graph, state)[2]):
                return t
        if t < len(chosen):
            state[chosen[t]] = 1
    return None


def prefix_outcome(mlcore, mesh, chosen, t):
    """(decision, within bound, program's edges) when the walk keeps its
    first t edges."""
    walked = [tuple(int(v) for v in mesh.edges[e]) for e in chosen[:t]]
    pairs, lines = graph_io.captured_stdout(
        lambda: mlcore.kept_cut(mesh.positions.astype(np.float32), mesh.faces, walked))
    program = mask(mesh, pairs)
    return decision(bool(walked), lines), within_bound(metrics.seam_figures(mesh, program)), int(program.sum())


def evaluate_prefixes(job):
    path, mid_step = job
    mlcore = graph_io.load_mlcore()
    with open(os.path.join(HERE, "..", "..", "..", "assets", "models", "seam.safetensors"), "rb") as stream:
        model = mlcore.load_seam_model(stream.read())
    mesh = read_off(path)
    graph = graph_io.SeamGraph(mlcore, mesh)
    chosen, curve = mlcore.seam_run(model, graph.handle, np.zeros(mesh.edge_count, dtype=np.uint8), HIGH)
    chosen = list(chosen)
    disk = first_all_disk(mlcore, graph.handle, chosen)
    mid = tuple(range(mid_step, 401, mid_step))
    lengths = sorted({t for t in mid + HIGH_PREFIXES if t <= len(chosen)} | ({disk} if disk else set()))
    outcomes = {t: prefix_outcome(mlcore, mesh, chosen, t) for t in lengths}
    row = {"first_all_disk": disk, "walk_length": len(chosen), "faces": len(mesh.faces),
           "prefixes": {str(t): {"decision": d, "within": w, "program_edges": n} for t, (d, w, n) in outcomes.items()}}
    for budget, name in ((400, "mid"), (HIGH, "high")):
        good = [t for t, (d, w, _) in outcomes.items() if t <= budget and d != "given way" and w]
        row[name] = {"kept_within": bool(good), "shortest": min(good) if good else None,
                     "all_disk_within_budget": disk is not None and disk <= budget}
    return os.path.basename(path)[:-4], row


def evaluate_program_order(path):
    import teacher
    mlcore = graph_io.load_mlcore()
    mesh = read_off(path)
    order = teacher.order_from_cut(mesh, graph_io.program_cut(mlcore, mesh), np.zeros(mesh.edge_count, dtype=bool))
    t = min(len(order), 400)
    d, w, n = prefix_outcome(mlcore, mesh, order, t)
    row = {"program_cut_edges": len(order), "faces": len(mesh.faces), "mid": {"kept_within": d != "given way" and w}}
    row["mid"].update(decision=d, within=w, program_edges=n)
    return os.path.basename(path)[:-4], row


def order_summary(rows):
    return {"meshes": len(rows), "program cut over 400 edges": sum(r["program_cut_edges"] > 400 for r in rows.values()),
            "median program cut edges": float(np.median([r["program_cut_edges"] for r in rows.values()])),
            "first 400 kept and within": sum(r["mid"]["kept_within"] for r in rows.values())}


def prefix_summary(rows):
    out = {"meshes": len(rows)}
    for name in ("mid", "high"):
        out[name] = {"all disks within budget": sum(r[name]["all_disk_within_budget"] for r in rows.values()),
                     "some prefix kept and within": sum(r[name]["kept_within"] for r in rows.values())}
    disks = [r["first_all_disk"] for r in rows.values() if r["first_all_disk"] is not None]
    out["median first all-disk length"] = float(np.median(disks)) if disks else None
    out["never all disks within 2000"] = sum(r["first_all_disk"] is None for r in rows.values())
    return out


def kind_of(kinds, name):
    kind = kinds[name]
    if kind == "organic":
        return "organic creatures" if name.startswith("organic_") else "organic real"
    return kind


def summary(rows):
    count = collections.Counter(r["decision"] for r in rows.values())
    kept = [r for r in rows.values() if r["decision"] != "given way"]
    return {"meshes": len(rows), "kept": count["kept"], "re-split": count["re-split"],
            "given way": count["given way"],
            "kept and within": sum(r["within"] for r in kept),
            "program within": sum(r["within"] for r in rows.values()),
            "walk alone within": sum(r["walk_within"] for r in rows.values()),
            "walk uncut": sum(r["walk_edges"] == 0 for r in rows.values()),
            "median program edges": float(np.median([r["program_edges"] for r in rows.values()])),
            "median walk edges": float(np.median([r["walk_edges"] for r in rows.values()]))}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--report")
    parser.add_argument("--prefixes", action="store_true", help="the prefixes of the walk on real meshes and creatures")
    parser.add_argument("--program-order", action="store_true",
                        help="a walk along the program's own cut, on real meshes and creatures")
    parser.add_argument("--mid-step", type=int, default=MID_PREFIX_STEP, help="with --prefixes: the prefix lengths "
                        "tried within Mid's 400 edges are its multiples")
    args = parser.parse_args()
    with open(os.path.join(HERE, "..", "eval", "splits.json")) as stream:
        splits = json.load(stream)
    side = splits["gate"]["validation"]
    first, count = side["procedural_first_seed"], side["procedural_seed_count"]
    procedural = [f"proc_{s:05d}" for s in range(first, first + count)
                  if os.path.exists(os.path.join(args.data, f"proc_{s:05d}.off"))]
    stems = set(side.get("real", [])) | set(splits["test"]["cgal"] + splits["validation"]["cgal"])
    real = seam_gate.write_real_meshes(args.data, stems, side.get("assimp", []))
    creatures = seam_gate.organic_creatures(args.data, side)
    kinds = seam_gate.mesh_kinds(side, procedural, creatures, real)
    names = creatures + real if args.prefixes or args.program_order else procedural + creatures + real
    with multiprocessing.Pool(args.jobs) as pool:
        paths = [os.path.join(args.data, n + ".off") for n in names]
        if args.program_order:
            rows = dict(pool.map(evaluate_program_order, paths, chunksize=1))
        elif args.prefixes:
            rows = dict(pool.map(evaluate_prefixes, [(p, args.mid_step) for p in paths], chunksize=1))
        else:
            rows = dict(pool.map(evaluate_mesh, paths, chunksize=1))
    groups = collections.defaultdict(dict)
    for name, row in rows.items():
        groups[kind_of(kinds, name)][name] = row
    out = {"meshes": rows, "kinds": {n: kind_of(kinds, n) for n in names}}
    summarise = order_summary if args.program_order else prefix_summary if args.prefixes else summary
    for kind in ("procedural", "organic creatures", "organic real", "hard-surface", "real"):
        if kind in groups:
            out[kind] = summarise(groups[kind])
            print(kind, json.dumps(out[kind]))
    real_rows = {n: r for n, r in rows.items() if n.startswith("real_")}
    out["all real"] = summarise(real_rows)
    print("all real", json.dumps(out["all real"]))
    if args.report:
        with open(args.report, "w") as stream:
            json.dump(out, stream, indent=1)


if __name__ == "__main__":
    main()
