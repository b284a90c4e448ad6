"""The DAgger stages of the seam training (train.py runs them): `dagger`
rolls a checkpoint out with the program's own walk and cut and labels the
states it reaches with the teacher; `failed` labels more states along the
walks that never closed; `rewalk` labels stored walks again against
another teacher; `reorder` rewrites teaching files with each join right
after its rims. train.py's docstring says how the samples are used."""

import json
import multiprocessing
import os
import random

import numpy as np

import charts as chartlib
import model_seams
import teacher
from polymesh import read_off
from samples import all_disks
from train import SEED, _save_teaching, _usable, training_names


_ROLLOUT = {}


def _rollout_init(blob, seed, budget, states, walk, loops, before_disk, at_splits, early_joins=False,
                  soft_paths=False, tiers=False, program=False):
    import graph_io
    mlcore = graph_io.load_mlcore()
    _ROLLOUT.update(mlcore=mlcore, model=mlcore.load_seam_model(blob), seed=seed, budget=budget, states=states,
                    walk=walk, loops=loops, before_disk=before_disk, at_splits=at_splits, early_joins=early_joins,
                    soft_paths=soft_paths, tiers=tiers, program=program)


def rollout_stops(kept, walked, disks, count, before_disk, rng, splits=None):
    """The walk states to label with the teacher: where the walk stops and
    count - 1 more drawn along it, or with before_disk only up to its first
    state where every chart is a disk, which is where a walk on a long mesh
    cuts the extra charts it then keeps. With `splits` (sliver_states of the
    walk) the draws come from those within reach, when there are any."""
    reach = walked
    if before_disk:
        first_disk = np.flatnonzero(disks)
        reach = int(first_disk[0]) if len(first_disk) else walked
    near = [t for t in (splits or ()) if t <= reach]
    if near:
        return [kept] + [int(t) for t in rng.choice(near, size=count - 1, replace=len(near) < count - 1)]
    return [kept] + [int(t) for t in rng.integers(0, reach + 1, size=count - 1)]


def sliver_states(split, sharp, walk):
    """The states from which the walk's next step, or the one after it,
    splits a chart away from sharp edges: the state before each such split
    and the one before its lead-in step. Labelled by the teacher there, the
    choices learn the continuation that does not cut the sliver, and the
    split unlikelihood sees the splitting edge as a candidate."""
    states = set()
    for t in np.flatnonzero(split).tolist():
        if not sharp[walk[t]]:
            states.update(s for s in (t, t - 1) if s >= 0)
    return sorted(states)


def soft_path_states(mesh, walk, sharp):
    """The states where the walk is drawing a path of soft edges: its next
    step goes on from the soft edge it has just cut, or leaves that edge's
    end dangling (on no other seam and no border) to cut elsewhere. On the
    largest plates the walk spends its budget on such paths, long ones
    across the faces and ones it never finishes, where the teacher's joins
    are a few edges each; labelled there, the teacher shows the short join
    from the walk's own half-cut faces."""
    border = teacher.cut_vertices(mesh, np.zeros(mesh.edge_count, dtype=bool))
    degree = np.zeros(mesh.vertex_count, dtype=np.int64)
    states = []
    for t in range(1, len(walk)):
        last, ends, following = walk[t - 1], mesh.edges[walk[t - 1]], set(mesh.edges[walk[t]].tolist())
        degree[ends] += 1
        if sharp[last]:
            continue
        goes_on = not sharp[walk[t]] and bool(following & set(ends.tolist()))
        dangles = any(degree[v] == 1 and not border[v] and int(v) not in following for v in ends)
        if goes_on or dangles:
            states.append(t)
    return states


# The walk's first good cut has distortion within this share of the
# teacher's on the same mesh (the shipping gate's margin), or this much more.
GOOD_DISTORTION_SHARE, GOOD_DISTORTION_SLACK = 1.10, 0.02


def first_good_cut(candidates, ok):
    """The first of the candidate walk lengths (ascending) for which ok(t)
    holds, or -1: a strided scan, then a bisection back to the last
    candidate that failed. Exact when ok holds from some length on, which
    is how distortion behaves as a walk grows, on the whole; it spares most
    unwraps."""
    stride = max(1, len(candidates) // 12)
    failed = -1
    for i in range(0, len(candidates), stride):
        if ok(candidates[i]):
            lo, hi = failed, i
            while hi - lo > 1:
                mid = (lo + hi) // 2
                lo, hi = (lo, mid) if ok(candidates[mid]) else (mid, hi)
            return int(candidates[hi])
        failed = i
    return -1


def label_walk(mesh, graph, walk, teaching):
    """Per state of a walk (0 .. len(walk) edges): whether every chart is a
    disk; and the first such state whose distortion is near the teacher's
    cut of the same mesh (first_good_cut), -1 when the walk reaches none.
    Whether sharp edges are left does not count here: along the network's
    own walk, which anchors the teacher's dangling sharp chains, it says
    little about the unwrap. Against the program's own cut
    (teacher.teach_program) a good cut must also be what the program keeps
    as it is: within the per-mesh bound and nothing folded."""
    import metrics
    import seam_gate
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[teaching["edges"][:int(teaching["end"])]] = True
    figures = metrics.seam_figures(mesh, seams)
    bound = {k: max(GOOD_DISTORTION_SHARE * figures[k], figures[k] + GOOD_DISTORTION_SLACK)
             for k in ("conformal", "area")}
    folded = np.inf
    if "program_cut_edges" in teaching:
        bound = {k: min(b, seam_gate.MESH_DISTORTION_BOUND) for k, b in bound.items()}
        folded = seam_gate.MESH_FOLDED_SHARE
    disks = np.zeros(len(walk) + 1, dtype=bool)
    state = np.zeros(mesh.edge_count, dtype=bool)
    for t in range(len(walk) + 1):
        if t:
            state[walk[t - 1]] = True
        disks[t] = all_disks(graph.state_features(state)[2])

    def near_teacher(t):
        cut = np.zeros(mesh.edge_count, dtype=bool)
        cut[walk[:t]] = True
        f = metrics.seam_figures(mesh, cut)
        return f["conformal"] <= bound["conformal"] and f["area"] <= bound["area"] and f["folded"] <= folded

    return disks, first_good_cut(np.flatnonzero(disks), near_teacher)


def _rollout_one(job):
    """Rolls the model out on one mesh the program's way; labels every state
    of its walk for the stop head (label_walk), and the state where it stops
    and others drawn along its walk with the teacher, for the choices."""
    import graph_io
    data, folder, name = job
    mlcore, model = _ROLLOUT["mlcore"], _ROLLOUT["model"]
    mesh = read_off(os.path.join(data, name + ".off"))
    graph = graph_io.SeamGraph(mlcore, mesh)
    chosen, curve = mlcore.seam_run(model, graph.handle, np.zeros(mesh.edge_count, dtype=np.uint8),
                                    _ROLLOUT["walk"])
    chosen = list(chosen)
    kept = model_seams.kept_count(mlcore, chosen, curve)
    rng = np.random.default_rng([_ROLLOUT["seed"], sum(map(ord, name))])
    teaching = np.load(os.path.join(os.path.dirname(folder), "teacher", name + ".npz"))
    good, first_stop = label_walk(mesh, graph, np.array(chosen, dtype=np.int64), teaching)
    splits = None
    if _ROLLOUT["at_splits"] or _ROLLOUT["soft_paths"]:
        sharp = teacher.sharp_edges(mesh, float(teaching["sharp_degrees"]))
        splits = (sliver_states(chartlib.walk_split_steps(mesh, chosen), sharp, chosen) if _ROLLOUT["at_splits"]
                  else soft_path_states(mesh, chosen, sharp))
    stops = rollout_stops(kept, len(chosen), good, _ROLLOUT["states"], _ROLLOUT["before_disk"], rng, splits)
    np.savez(os.path.join(folder, f"{name}__walk.npz"), walk=np.array(chosen, dtype=np.int64), good=good,
             first_stop=first_stop, kept=kept, curve=np.asarray(curve, dtype=np.float32))
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[chosen[:kept]] = True
    share = chartlib.disk_area_share(mesh, seams)
    cut = graph_io.program_cut(mlcore, mesh) if _ROLLOUT["program"] else None
    label_states(mesh, chosen, stops, os.path.join(folder, f"{name}__"), _ROLLOUT["budget"], _ROLLOUT["loops"],
                 _ROLLOUT["early_joins"], _ROLLOUT["tiers"], cut)
    return name, share, kept, len(chosen), first_stop


def label_states(mesh, walk, stops, prefix, budget, loops, early_joins=False, tiers=False, program_cut=None):
    """Teaching file prefix + K.npz for the K-th of `stops`: the teacher run
    from the state of the first t edges of `walk`, its cut fitted to what is
    left of the budget; with `tiers` its cut in two tiers instead, which
    needs no fitting since it stands at disks all along its second tier;
    with `program_cut` (edge ids) what is left of the program's own cut
    (teacher.teach_program), ending where the budget does."""
    for k, t in enumerate(stops):
        state = np.zeros(mesh.edge_count, dtype=bool)
        state[walk[:t]] = True
        if program_cut is not None:
            out = teacher.teach_program(mesh, program_cut, initial_seams=state, budget=max(budget - t, 1))
        elif tiers:
            out = teacher.teach_tiered(mesh, initial_seams=state, loops=loops, early_joins=early_joins)
        else:
            out = teacher.teach_within(mesh, max(budget - t, 1), initial_seams=state, loops=loops,
                                       early_joins=early_joins)
        _save_teaching(f"{prefix}{k}.npz", out, initial=walk[:t])


def dagger(args):
    """One DAgger round: roll --checkpoint out on --meshes training meshes
    and label the states it reaches with the teacher."""
    import torch
    import ref_nets
    state = torch.load(args.checkpoint)
    blob = ref_nets.seam_model_image(state["weights"], state["config"])
    folder = os.path.join(args.work, f"dagger{args.round}")
    os.makedirs(folder, exist_ok=True)
    names = [n for n in training_names(args.data) if _usable(args, n)]
    random.Random(SEED + args.round).shuffle(names)
    names = names[:args.meshes]
    shares, log = [], open(os.path.join(folder, "rollouts.jsonl"), "a")
    init = (blob, SEED + args.round, args.budget, args.states, args.walk, args.loops, args.before_disk,
            args.at_splits, getattr(args, "early_joins", False), getattr(args, "soft_paths", False),
            getattr(args, "tiers", False), getattr(args, "program", False))
    with multiprocessing.Pool(args.jobs, initializer=_rollout_init, initargs=init) as pool:
        jobs = [(args.data, folder, n) for n in names]
        for i, (name, share, kept, walked, first_stop) in enumerate(pool.imap_unordered(_rollout_one, jobs)):
            shares.append(share)
            log.write(json.dumps({"name": name, "disk_share": share, "kept": kept, "walked": walked,
                                  "first_good_cut": first_stop}) + "\n")
            log.flush()
            if i % 50 == 0:
                print(f"dagger {args.round}: {i}/{len(names)}, mean disk share {np.mean(shares):.3f}", flush=True)
    print(f"dagger {args.round}: {len(names)} meshes, mean disk share of the rollouts {np.mean(shares):.3f}")


def _rewalk_one(job):
    import graph_io
    data, work, source, folder, name = job
    mesh = read_off(os.path.join(data, name + ".off"))
    graph = graph_io.SeamGraph(_REWALK["mlcore"], mesh)
    stored = dict(np.load(os.path.join(source, f"{name}__walk.npz")))
    teaching = np.load(os.path.join(work, "teacher", name + ".npz"))
    stored["good"], stored["first_stop"] = label_walk(mesh, graph, stored["walk"], teaching)
    np.savez(os.path.join(folder, f"{name}__walk.npz"), **stored)
    return name, int(stored["first_stop"])


_REWALK = {}


def _rewalk_init():
    import graph_io
    _REWALK["mlcore"] = graph_io.load_mlcore()


def rewalk(args):
    """Labels the walks of the --dagger rounds again for the stop head
    (label_walk) against the teacher in WORK, into WORK/<round folder>:
    after `relabel` at the walks' own budget, a walk is judged against the
    cut the gate compares it with, not one fitted to a smaller budget. The
    labelled states are linked, not copied."""
    jobs = []
    for source in args.dagger:
        source = os.path.abspath(source)
        folder = os.path.join(args.work, os.path.basename(os.path.normpath(source)))
        os.makedirs(folder, exist_ok=True)
        for entry in os.listdir(source):
            if entry.endswith("__walk.npz"):
                jobs.append((args.data, args.work, source, folder, entry[:-len("__walk.npz")]))
            elif not os.path.lexists(os.path.join(folder, entry)):
                os.symlink(os.path.join(source, entry), os.path.join(folder, entry))
    with multiprocessing.Pool(args.jobs, initializer=_rewalk_init) as pool:
        for i, (name, first_stop) in enumerate(pool.imap_unordered(_rewalk_one, jobs)):
            if i % 100 == 0:
                print(f"rewalk: {i}/{len(jobs)}", flush=True)


def reorder_teaching(mesh, path, target):
    """Writes the teaching file `path` to `target` with its joins right
    after their rims (teacher.joins_after_rims). Returns whether the order
    changed. The stop targets are kept: the same cut ends at the same
    place, the tail past it is the same, and before the end a target
    counts only where every chart is a disk with the sharp cut done."""
    stored = np.load(path)
    sequence, starts, end = stored["edges"].tolist(), stored["actions"].tolist(), int(stored["end"])
    initial = stored["initial"]
    start = np.zeros(mesh.edge_count, dtype=bool)
    start[initial] = True
    degrees = float(stored["sharp_degrees"])
    edges, actions = teacher.joins_after_rims(mesh, start, sequence, starts, end, degrees)
    changed = edges != sequence
    _save_teaching(target, {"edges": edges, "end": end, "actions": actions, "stop": stored["stop"],
                            "sharp_degrees": degrees}, initial=initial)
    return changed


def _reorder_one(job):
    data, name, files = job
    mesh = read_off(os.path.join(data, name + ".off"))
    return sum(reorder_teaching(mesh, source, target) for source, target in files), len(files)


def reorder(args):
    """Rewrites the teacher's files in WORK/teacher in place, and those of
    the --dagger rounds into WORK/<round folder> (their walks linked), with
    each join right after the sharp rims it hangs from (reorder_teaching):
    the same cuts, taught in the order in which a walk can still tell a
    bore wall's join from a split."""
    files = {}
    folder = os.path.join(args.work, "teacher")
    for entry in os.listdir(folder):
        if entry.endswith(".npz") and not entry.endswith(".partial.npz"):
            files.setdefault(entry[:-4], []).append((os.path.join(folder, entry), os.path.join(folder, entry)))
    for source in args.dagger:
        source = os.path.abspath(source)
        out = os.path.join(args.work, os.path.basename(os.path.normpath(source)))
        os.makedirs(out, exist_ok=True)
        for entry in os.listdir(source):
            if entry.endswith("__walk.npz") or not entry.endswith(".npz"):
                if not os.path.lexists(os.path.join(out, entry)):
                    os.symlink(os.path.join(source, entry), os.path.join(out, entry))
            else:
                files.setdefault(entry.split("__")[0], []).append((os.path.join(source, entry),
                                                                   os.path.join(out, entry)))
    jobs = [(args.data, name, pairs) for name, pairs in sorted(files.items())
            if os.path.exists(os.path.join(args.data, name + ".off"))]
    changed = total = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for i, (c, n) in enumerate(pool.imap_unordered(_reorder_one, jobs)):
            changed, total = changed + c, total + n
            if i % 100 == 0:
                print(f"reorder: {i}/{len(jobs)} meshes, {changed} of {total} files reordered", flush=True)
    print(f"reorder: {changed} of {total} files reordered")


def leaves_a_chart_not_a_disk(mesh, walk):
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[walk] = True
    _, found = chartlib.chart_topology(mesh, seams)
    return not all(c["disk"] for c in found)


def _failed_one(job):
    data, source, folder, name, states, budget, loops, early_joins, tiers = job
    mesh = read_off(os.path.join(data, name + ".off"))
    walk = np.load(os.path.join(source, f"{name}__walk.npz"))["walk"]
    if not leaves_a_chart_not_a_disk(mesh, walk):
        return name, 0
    tag = os.path.basename(os.path.normpath(source))
    rng = np.random.default_rng([SEED, sum(map(ord, name + tag))])
    stops = sorted(int(t) for t in rng.integers(0, len(walk) + 1, size=states))
    label_states(mesh, walk, stops, os.path.join(folder, f"{name}__{tag}_"), budget, loops, early_joins, tiers)
    return name, states


def failed(args):
    """Labels --states states along each walk of the --dagger rounds that
    kept a chart that is not a disk, never reached a good cut and leaves
    such a chart even where it ends: the network walks on without closing
    a handle or an annulus there, and a round's few states per mesh teach
    it too seldom how to. No walk file is written, so the stop head learns
    nothing new from them."""
    folder = os.path.join(args.work, f"failed{args.round}")
    os.makedirs(folder, exist_ok=True)
    jobs = []
    for source in args.dagger:
        with open(os.path.join(source, "rollouts.jsonl")) as stream:
            for row in map(json.loads, stream):
                if row["disk_share"] < 1.0 and row["first_good_cut"] < 0:
                    jobs.append((args.data, source, folder, row["name"], args.states, args.budget, args.loops,
                                 getattr(args, "early_joins", False), getattr(args, "tiers", False)))
    with multiprocessing.Pool(args.jobs) as pool:
        labelled = [n for n, count in pool.imap_unordered(_failed_one, jobs) if count]
    print(f"failed walks: {len(labelled)} of {len(jobs)} candidates labelled, {args.states} states each")
    return labelled
