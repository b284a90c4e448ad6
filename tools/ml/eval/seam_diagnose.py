"""Diagnoses of a seam network against its teacher, for the evaluation
report: where its walk over-cuts and which of its choices go wrong.

    walk-charts DAGGER_DIR: per rolled-out mesh of a DAgger round, the
        charts at the walk's first state where every chart is a disk and at
        its kept prefix, against the charts of the teacher's cut.
    choices CHECKPOINT: on teacher states (or, with --dagger DIR, on the
        states a DAgger round reached; --states 0 for those states alone),
        how often the network's best edge lies in the teacher's frontier
        (with --join-targets, or is a one-edge join), how often in the
        teacher's cut from there in any order, and what the wrong ones do
        (choice_kind).
    teacher-stability: how much the teacher's replanned cut changes when
        its state differs by one edge next to its own cut.

Needs the mlcore module (walk-charts, choices) and torch (choices); runs
on the training data of seam/train.py. Never run in CI.

    /usr/bin/python3 tools/ml/eval/seam_diagnose.py choices WORK/it009800.pt --data DIR --work WORK
"""

import argparse
import collections
import multiprocessing
import os
import sys
import types

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", sub) for sub in ("seam", "data", "common")]
import teacher  # noqa: E402
from polymesh import read_off  # noqa: E402

KINDS = ("large", "cgal", "proc", "holed")


def choice_kind(mesh, state, frontier, edge, joins=()):
    """What choosing `edge` in `state` does against the teacher's frontier:
    "hit" (in it), "hit, a one-edge join" (one of `joins`, which training
    with --join-targets counts as right), or a wrong edge that joins two
    vertices already cut, extends the cut from one of them, or starts away
    from the cut."""
    if edge in frontier:
        return "hit"
    if edge in joins:
        return "hit, a one-edge join"
    on_cut = teacher.cut_vertices(mesh, state)
    ends = int(on_cut[mesh.edges[edge]].sum())
    return ("wrong, starts away from the cut", "wrong, extends the cut elsewhere",
            "wrong, joins two cut vertices")[ends]


def _charts(graph, state):
    return int(np.rint(np.expm1(graph.state_features(state)[2][4])))


def _walk_charts_one(job):
    import graph_io
    import samples
    data, work, folder, name = job
    mlcore = graph_io.load_mlcore()
    mesh = read_off(os.path.join(data, name + ".off"))
    graph = graph_io.SeamGraph(mlcore, mesh)
    walk_file = np.load(os.path.join(folder, name + "__walk.npz"))
    walk, kept = walk_file["walk"], int(walk_file["kept"])
    state = np.zeros(mesh.edge_count, dtype=bool)
    first_disk, charts_first, charts_kept = -1, -1, -1
    for t in range(len(walk) + 1):
        if t:
            state[walk[t - 1]] = True
        features = graph.state_features(state)[2]
        if t == kept:
            charts_kept = _charts(graph, state)
        if first_disk < 0 and samples.all_disks(features):
            first_disk, charts_first = t, _charts(graph, state)
        if t >= kept and first_disk >= 0:
            break
    taught = np.load(os.path.join(work, "teacher", name + ".npz"))
    cut = np.zeros(mesh.edge_count, dtype=bool)
    cut[taught["edges"][:int(taught["end"])]] = True
    return name, first_disk, charts_first, charts_kept, _charts(graph, cut)


def walk_charts(args):
    folder = args.target
    names = sorted(f[:-len("__walk.npz")] for f in os.listdir(folder) if f.endswith("__walk.npz"))
    with multiprocessing.Pool(args.jobs) as pool:
        rows = sorted(pool.imap_unordered(_walk_charts_one, [(args.data, args.work, folder, n) for n in names]))
    for row in rows:
        print(*row)
    reached = [r for r in rows if r[1] >= 0]
    ratios = sorted(r[2] / max(r[4], 1) for r in reached)
    print(f"{len(rows)} walks, {len(reached)} reach a state where every chart is a disk; there "
          f"{np.mean([r[2] for r in reached]):.1f} charts on average against the teacher's "
          f"{np.mean([r[4] for r in reached]):.1f} (median ratio {ratios[len(ratios) // 2]:.1f})")


def _trainer(args):
    import train
    trainer = train.Trainer(types.SimpleNamespace(threads=args.threads, lr=1e-3, data=args.data,
                                                  cache_meshes=10, work=args.work, edge_rounds=args.edge_rounds))
    trainer.load(args.target, with_optimizer=False)
    return trainer


def _best_edge(trainer, s, emb, state):
    torch, ref = trainer.torch, trainer.ref
    local, topology, global_ = (torch.from_numpy(a) for a in s["graph"].state_features(state))
    scores, _ = ref.seam_step(trainer.weights, trainer.config["edge_rounds"], emb, s["src"], s["dst"], s["deg"],
                              torch.from_numpy(state.astype(np.float32)), local, topology, global_, s["loop"],
                              s["ring"])
    eligible = torch.from_numpy(s["graph"].interior) & ~torch.from_numpy(state)
    return int(torch.argmax(scores.masked_fill(~eligible, float("-inf"))))


def _samples(args):
    """(kind, mesh name, teaching file) to check: teacher files by kind, or
    the labelled states of one DAgger round."""
    import train
    rng = np.random.default_rng(args.seed)
    if args.dagger:
        files = sorted(f for f in os.listdir(args.dagger) if f.endswith(".npz") and "__walk" not in f)
        return [("dagger", f.split("__")[0], os.path.join(args.dagger, f))
                for f in rng.choice(files, size=min(args.meshes, len(files)), replace=False)]
    names = [n for n in train.training_names(args.data)
             if os.path.exists(os.path.join(args.work, "teacher", n + ".npz"))]
    out = []
    for kind in KINDS:
        pool = [n for n in names if n.startswith(kind)]
        out += [(kind, n, os.path.join(args.work, "teacher", n + ".npz"))
                for n in rng.choice(pool, size=min(args.meshes, len(pool)), replace=False)]
    return out


def choices(args):
    import samples
    trainer = _trainer(args)
    rng = np.random.default_rng(args.seed)
    counts, in_cut = collections.Counter(), collections.Counter()
    with trainer.torch.no_grad():
        for kind, name, path in _samples(args):
            s = trainer.mesh_data(name)
            taught = np.load(path)
            edges, actions = taught["edges"].tolist(), taught["actions"].tolist()
            initial = taught["initial"] if "initial" in taught.files else np.array([], dtype=np.int64)
            if not edges:
                continue
            emb = trainer.ref.seam_encode(trainer.weights, trainer.config["rounds"], s["x"], s["src"], s["dst"],
                                          s["deg"], s["ef"], s["ec"])
            # On a DAgger file, state 0 is the network's own state.
            steps = set(rng.integers(0, len(edges), size=args.states).tolist()) | ({0} if args.dagger else set())
            for t in sorted(steps):
                state = np.zeros(len(s["graph"].src), dtype=bool)
                state[initial] = True
                state[edges[:t]] = True
                front = set(samples.frontier(s["mesh"], edges, actions, t, state))
                joins = set(np.flatnonzero(trainer.joining_edges(s, state)).tolist()) if args.join_targets else ()
                best = _best_edge(trainer, s, emb, state)
                counts[(kind, choice_kind(s["mesh"], state, front, best, joins))] += 1
                # Whether the edge is cut by the teacher at all, in any order.
                in_cut[kind] += best in set(edges[t:max(int(taught["end"]), t + 1)])
    for kind in sorted({k for k, _ in counts}):
        total = sum(v for (k, _), v in counts.items() if k == kind)
        hits = sum(v for (k, c), v in counts.items() if k == kind and c.startswith("hit"))
        parts = ", ".join(f"{c} {v}" for (k, c), v in sorted(counts.items()) if k == kind)
        print(f"{kind}: {hits / total:.3f} of {total} choices in the frontier, {in_cut[kind] / total:.3f} in the "
              f"teacher's cut from there ({parts})")


def teacher_stability(args):
    rng = np.random.default_rng(args.seed)
    names = sorted(f[:-4] for f in os.listdir(args.data) if f.endswith(".off") and f.startswith(args.prefix))
    for name in rng.choice(names, size=min(args.meshes, len(names)), replace=False):
        mesh = read_off(os.path.join(args.data, name + ".off"))
        own = teacher.teach(mesh)
        cut = own["edges"][:own["end"]]
        state = np.zeros(mesh.edge_count, dtype=bool)
        state[cut[:len(cut) // 3]] = True
        on_cut, interior, in_cut = teacher.cut_vertices(mesh, state), mesh.interior_mask(), set(cut)
        wrong = [e for e in range(mesh.edge_count)
                 if interior[e] and not state[e] and on_cut[mesh.edges[e]].any() and e not in in_cut]
        if not wrong:
            continue
        other = state.copy()
        other[int(rng.choice(wrong))] = True
        a, b = teacher.teach(mesh, state), teacher.teach(mesh, other)
        cut_a, cut_b = set(a["edges"][:a["end"]]), set(b["edges"][:b["end"]])
        shared = len(cut_a & cut_b) / max(len(cut_a | cut_b), 1)
        print(f"{name}: teacher's cut {len(cut)} edges; replanned after a third {len(cut_a)}, "
              f"after one wrong edge more {len(cut_b)}; shared {shared:.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("walk-charts", "choices", "teacher-stability"))
    parser.add_argument("target", nargs="?", help="DAgger folder (walk-charts) or checkpoint (choices)")
    parser.add_argument("--data", required=True, help="the meshes (teacher-stability: a folder of one kind)")
    parser.add_argument("--work", help="the training folder with teacher/ (walk-charts, choices)")
    parser.add_argument("--dagger", help="check the states of this DAgger round (choices)")
    parser.add_argument("--meshes", type=int, default=40, help="meshes per kind (choices, teacher-stability)")
    parser.add_argument("--states", type=int, default=6, help="states drawn per mesh (choices)")
    parser.add_argument("--prefix", default="large", help="mesh names to draw from (teacher-stability)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--join-targets", action="store_true",
                        help="count the one-edge joins of two outline loops as right, as training with it does")
    parser.add_argument("--edge-rounds", type=int, help="line rounds of the decoding step, as the run trained")
    args = parser.parse_args()
    {"walk-charts": walk_charts, "choices": choices, "teacher-stability": teacher_stability}[args.what](args)


if __name__ == "__main__":
    main()
