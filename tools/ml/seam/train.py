"""Trains the seam network to imitate the teacher (seam/teacher.py).

Samples are (graph, seam state after t teacher edges): the loss is the
cross-entropy over the eligible edges (interior, not yet cut) with the
teacher's frontier as the target set (the probability given to the set),
plus the binary cross-entropy of the stop logit against the teacher's stop
target. A state in which some chart is not a disk (read from the global
state features: chart count, simple and complex outline loops, Euler
characteristic sum) has stop target 0 and counts --nondisk-weight times, so
the stop probability stays low until every chart is a disk; so does a
state where every chart is a disk but the teacher still has sharp edges to
cut (teacher.open_sharp_count). States near the teacher's end are drawn
more often, where the stop curve has to peak. Each iteration takes one
sample, encodes its mesh once and runs the decoding step on a few of its
states. Fixed seeds and thread count; checkpoints let
a run resume. Never run in CI.

DAgger (the stages in rollouts.py): `dagger` rolls a checkpoint out with
the program's own walk and cut (mlcore, as seam/model_seams.py). It labels
the states it reaches (where it stops, and --states - 1 drawn along its
walk) with the teacher
run from that state, its cut fitted to what is left of the walk's budget
(teacher.teach_within), for the choices; and it keeps the walk itself for
the stop head, with the first state along it where every chart is a disk
and the program's unwrap flattens the cut with distortion near the
teacher's (label_walk): before it the stop target is 0, weighted like a
chart that is not a disk, from it the target falls as past the teacher's
end. The rollout's stop curve is kept too: each walk sample also trains on
a few hard states (hard_states), the curve's own peaks, wherever they lie
along the walk, and the disks before the good cut, since those are where
the peak test goes wrong. `failed --dagger WORK/dagger1 ... --round N`
labels --states states drawn along every walk of those rounds that never
reached a good cut and still leaves a chart that is not a disk where it
ends (a handle or an annulus the network never closes), for the choices
only, in WORK/failedN. `train --dagger WORK/dagger1 ...` mixes those samples with the
teacher's own (--dagger-share of the iterations, after --walk-share of
them on the walk samples alone); --split-weight adds to
the choice loss the unlikelihood of the edges outside the teacher's cut
from that state whose cut would split a chart
(charts.chart_splitting_edges); --walk-split-weight adds the same
unlikelihood, sharp edges aside, on the states of the network's own walks,
among them a few where the walk did split a chart (charts.walk_split_steps):
on a long tube a walk cuts sliver after sliver beside its own seams before
every chart is a disk, states the teacher's never reach;
--sharp-first-weight adds on those states, while the teacher's sharp cut
is not done, the unlikelihood of all soft edges together that join no two
outline loops (soft_before_sharp): on plates whose sharp cut nearly fills
the budget, soft paths begun half way leave a bore wall open;
--join-first-weight adds on every state the cross-entropy towards the
one-edge joins of two outline loops whose ends are not on one piece of
seam (separate_joins), the only joins that look different from splits to
the network; --walk-lead-weight
adds the unlikelihood of the walk's own step just before such a split. With
--before-disk, dagger draws its labelled states before the walk's first
state where every chart is a disk; with --at-splits, among the states
just before each of the walk's splits away from sharp edges and its lead-in
step (sliver_states), so that the teacher shows what to cut there instead;
with --soft-paths, among the states where the walk draws a path of soft
edges or leaves one dangling (soft_path_states).
`train --kind-weight large=3` draws the samples of one kind of mesh (the
name before its first "_") three times as often within each pool, so that
a kind keeps its share of a run however many folders of other kinds it
mixes in.
`relabel` replaces the
teacher's output on meshes where its cut needs more than --budget edges
(and restores, at a larger budget, cuts fitted to a smaller one); `rewalk`
labels the walks of --dagger rounds again against WORK's teacher, so that
walks made at High are judged against the teacher relabelled at High.
With --loops, prepare, relabel and dagger label with the teacher's loop
cuts (handles cut one shortest loop at a time, each grown from the cut in
path order), which a network can follow edge by edge; the evaluation's
teacher baseline stays the tree cut.

    /usr/bin/python3 tools/ml/seam/train.py prepare --data DIR --work WORK --loops
    /usr/bin/python3 tools/ml/seam/train.py relabel --data DIR --work WORK --budget 360 --loops
    OPENBLAS_NUM_THREADS=1 LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread \
        nohup /usr/bin/python3 tools/ml/seam/train.py train --data DIR --work WORK --minutes 60 &
    /usr/bin/python3 tools/ml/seam/train.py dagger --data DIR --work WORK --checkpoint WORK/best.pt --round 1
    /usr/bin/python3 tools/ml/seam/train.py failed --data DIR --work WORK --dagger WORK/dagger1 --round 1 --states 16
    /usr/bin/python3 tools/ml/seam/train.py rewalk --data DIR --work WORK2 --dagger WORK/dagger1

Debian's torch calls the system BLAS, by default the slow reference one;
OpenBLAS (libopenblas0-pthread) through LD_LIBRARY_PATH is about 15 times
faster. On a busy shared machine one thread per run is fastest, so try
settings in parallel runs (--lr) rather than one run with many threads.
Needs the mlcore module (cmake -DBUILD_ML_BINDINGS=ON, target mlcore).
"""

import argparse
import json
import multiprocessing
import os
import random
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "data"), os.path.join(HERE, "..", "eval"),
                os.path.join(HERE, "..", "common")]
import charts as chartlib  # noqa: E402
import teacher  # noqa: E402
from polymesh import read_off  # noqa: E402
from samples import (SPLIT_STATES, STATES_PER_MESH, all_disks, eligible_scores,  # noqa: E402
                     frontier, hard_states, join_first_loss, mass_unlikelihood, separate_joins, sharp_cut_targets,
                     sharp_jump_steps, soft_before_sharp, split_leads, state_steps, stop_label, tail_states,
                     unlikelihood, walk_chart_counts, walk_stop_label, wasted_soft_edges)
from seam_eval import held_out_names  # noqa: E402

SEED = 9401


def training_names(data):
    held_out = set(held_out_names("test")) | set(held_out_names("validation"))
    names = sorted(f[:-4] for f in os.listdir(data) if f.endswith(".off"))
    return [n for n in names if n not in held_out]


def _save_teaching(target, out, initial=None):
    """Writes one teaching file; atomically, since training runs read them."""
    partial = target[:-4] + ".partial.npz"
    optional = {key: out[key] for key in ("tier_end", "program_cut_edges") if key in out}
    np.savez(partial, edges=np.array(out["edges"], dtype=np.int64), end=out["end"],
             actions=np.array(out["actions"], dtype=np.int64), stop=out["stop"].astype(np.float32),
             initial=np.array([] if initial is None else initial, dtype=np.int64),
             sharp_degrees=out.get("sharp_degrees", teacher.SHARP_DEGREES), **optional)
    os.replace(partial, target)


def _teach_one(job):
    data, work, name, loops, tiers, program = job
    target = os.path.join(work, "teacher", name + ".npz")
    if os.path.exists(target):
        return name
    mesh = read_off(os.path.join(data, name + ".off"))
    if program:
        try:
            _save_teaching(target, teach_program_cut(mesh))
        except (RuntimeError, ValueError) as error:  # a mesh the program refuses has no label
            print(f"{name}: no program cut ({error})", flush=True)
        return name
    teach = teacher.teach_tiered if tiers else teacher.teach
    _save_teaching(target, teach(mesh, loops=loops))
    return name


def teach_program_cut(mesh, initial_seams=None, budget=teacher.PROGRAM_BUDGET):
    """teacher.teach_program on the cut the program keeps for the mesh with
    no walk (graph_io.program_cut)."""
    import graph_io
    cut = graph_io.program_cut(graph_io.load_mlcore(), mesh)
    return teacher.teach_program(mesh, cut, initial_seams, budget)


def _relabel_one(job):
    data, work, name, budget, loops = job
    target = os.path.join(work, "teacher", name + ".npz")
    stored = np.load(target)
    # A cut at a sharper threshold was fitted to a smaller budget before;
    # with a larger one the default threshold may fit again.
    fitted = float(stored["sharp_degrees"]) <= teacher.SHARP_DEGREES
    if int(stored["end"]) <= budget and fitted:
        return name, None
    out = teacher.teach_within(read_off(os.path.join(data, name + ".off")), budget, loops=loops)
    _save_teaching(target, out)
    return name, out["end"]


def relabel(args):
    """Replaces the teacher's output on meshes where it needs more than
    --budget edges by its cut that fits (teacher.teach_within), so that the
    network learns cuts the walk can finish; and, relabelled at a larger
    budget, the cuts that had been fitted to a smaller one."""
    names = [n for n in training_names(args.data) + held_out_names("validation")
             if os.path.exists(os.path.join(args.work, "teacher", n + ".npz"))]
    with multiprocessing.Pool(args.jobs) as pool:
        jobs = [(args.data, args.work, n, args.budget, args.loops) for n in names]
        for name, end in pool.imap_unordered(_relabel_one, jobs):
            if end is not None:
                print(f"{name}: {end} edges", flush=True)


def prepare(args):
    """Runs the teacher on every training and validation mesh (in parallel)."""
    os.makedirs(os.path.join(args.work, "teacher"), exist_ok=True)
    names = training_names(args.data) + [n for n in held_out_names("validation")
                                         if os.path.exists(os.path.join(args.data, n + ".off"))]
    jobs = [(args.data, args.work, n, args.loops, args.tiers, args.program) for n in names]
    with multiprocessing.Pool(args.jobs) as pool:
        for i, _ in enumerate(pool.imap_unordered(_teach_one, jobs)):
            if i % 100 == 0:
                print(f"teacher: {i}/{len(names)}", flush=True)


class Trainer:
    def __init__(self, args):
        import torch
        import ref_nets
        self.torch, self.ref = torch, ref_nets
        torch.set_num_threads(args.threads)
        torch.manual_seed(SEED)
        import graph_io
        self.mlcore = graph_io.load_mlcore()
        self.graph_io = graph_io
        self.args = args
        self.config = self.run_config(ref_nets.SEAM_SHIPPED_CONFIG)
        gen = torch.Generator().manual_seed(SEED)
        shapes = ref_nets.seam_shapes(self.config["width"], self.config["context_width"])
        weights = ref_nets.random_weights(shapes, gen)
        for role in weights:
            if role.endswith(".bias") or role.endswith(".shift"):
                weights[role] = torch.zeros_like(weights[role])
            elif role.endswith(".gain"):
                weights[role] = torch.ones_like(weights[role])
        # With --train-only the other weights stay as loaded: a head can be
        # fitted again on a trunk whose choices are worth keeping. (The
        # diagnosis tools build a Trainer without that option.)
        trained = {k for k in weights if k.startswith(getattr(args, "train_only", None) or "")}
        self.weights = {k: v.clone().requires_grad_(k in trained) for k, v in weights.items()}
        self.optimizer = torch.optim.Adam([v for k, v in self.weights.items() if k in trained], lr=args.lr)
        self.iteration, self.best = 0, float("inf")
        self.cache, self.walk_splits = {}, {}
        self.anchor = self.load_anchor(getattr(args, "anchor", None))
        self.kind_anchors = {kind: self.load_anchor(path) for kind, path in getattr(args, "kind_anchor", None) or []}

    def load_anchor(self, path):
        """The frozen weights of --anchor, or None."""
        if not path:
            return None
        return {k: v.detach() for k, v in self.torch.load(path)["weights"].items()}

    def anchor_for(self, name):
        """The frozen weights this mesh's states stay near: its kind's
        --kind-anchor, else --anchor unless the kind is --anchor-free."""
        kind = name.split("_")[0]
        if kind in self.kind_anchors:
            return self.kind_anchors[kind]
        return None if kind in (getattr(self.args, "anchor_free", None) or []) else self.anchor

    def anchor_encoding(self, name, s):
        """(anchor weights, their encoding of the mesh), or None."""
        anchor = self.anchor_for(name)
        if anchor is None:
            return None
        with self.torch.no_grad():
            return anchor, self.ref.seam_encode(anchor, self.config["rounds"], s["x"], s["src"], s["dst"], s["deg"],
                                                s["ef"], s["ec"])

    def anchor_loss(self, anchor_emb, s, inputs, scores, stop, eligible):
        """KL divergence of this step's choice from the anchor network's, over
        the edges the walk can take, plus the cross-entropy of the stop logit
        against the anchor's stop probability. A fine-tune aimed at a few
        kinds (the largest plates) otherwise unlearns what the anchor does
        well on the rest; this keeps it near the anchor there, at the states
        the run already visits."""
        torch = self.torch
        anchor, emb = anchor_emb
        with torch.no_grad():
            a_scores, a_stop = self.ref.seam_step(anchor, self.config["edge_rounds"], emb, s["src"], s["dst"],
                                                  s["deg"], *inputs, s["loop"], s["ring"])
        loss = torch.nn.functional.binary_cross_entropy_with_logits(stop, torch.sigmoid(a_stop))
        if eligible.any():
            target = torch.softmax(a_scores[eligible], 0)
            log_p = torch.log_softmax(scores[eligible], 0)
            loss = loss + (target * (torch.log(target.clamp(min=1e-12)) - log_p)).sum()
        return loss

    def run_config(self, config):
        """The configuration of this run: `config` with --edge-rounds in
        place of its own. The line rounds share one block of weights, so
        their number can change under weights trained with another: the
        same file, a deeper look along the edges at each step."""
        rounds = getattr(self.args, "edge_rounds", None)
        return {**config, **({"edge_rounds": rounds} if rounds else {})}

    def mesh_data(self, name):
        """Mesh and graph tensors of one mesh (cached)."""
        if name not in self.cache:
            torch, ref = self.torch, self.ref
            mesh = read_off(os.path.join(self.args.data, name + ".off"))
            graph = self.graph_io.SeamGraph(self.mlcore, mesh)
            src, dst = torch.from_numpy(graph.src), torch.from_numpy(graph.dst)
            e = len(graph.src)
            deg = torch.zeros(mesh.vertex_count).index_add(0, src, torch.ones(e)).index_add(0, dst, torch.ones(e))
            self.cache[name] = {
                "mesh": mesh, "graph": graph, "src": src, "dst": dst, "deg": deg.clamp(min=1.0).reshape(-1, 1),
                "x": torch.from_numpy(graph.node_features), "ef": torch.from_numpy(graph.edge_features),
                "ec": torch.from_numpy(graph.edge_context),
                "loop": ref.seam_group_tensors(graph.loop_labels.tolist()),
                "ring": ref.seam_group_tensors(graph.ring_labels.tolist()), "sharp": {}}
            if len(self.cache) > self.args.cache_meshes:
                self.cache.pop(next(iter(self.cache)))
        return self.cache[name]

    def sharp_mask(self, s, degrees):
        if degrees not in s["sharp"]:
            s["sharp"][degrees] = teacher.sharp_edges(s["mesh"], degrees)
        return s["sharp"][degrees]

    def sample_loss(self, sample, rng):
        """(choice loss, stop loss) of one sample: (mesh name, teaching file)."""
        torch, ref = self.torch, self.ref
        name, path = sample
        s = self.mesh_data(name)
        t_data = np.load(path)
        if "walk" in t_data:
            return self.walk_loss(name, path, s, t_data, rng)
        edges, end, actions, targets_stop = (t_data["edges"].tolist(), int(t_data["end"]), t_data["actions"].tolist(),
                                             t_data["stop"])
        initial = t_data["initial"] if "initial" in t_data else np.array([], dtype=np.int64)
        tier_end = int(t_data["tier_end"]) if "tier_end" in t_data else None
        sharp = self.sharp_mask(s, float(t_data["sharp_degrees"]))
        emb = ref.seam_encode(self.weights, self.config["rounds"], s["x"], s["src"], s["dst"], s["deg"], s["ef"],
                              s["ec"])
        anchor_emb = self.anchor_encoding(name, s)
        count = len(edges)
        steps = state_steps(count, end, rng)
        jumps_drawn = getattr(self.args, "jump_states", 0)
        if jumps_drawn > 0:
            start = np.zeros(len(s["graph"].src), dtype=bool)
            start[initial] = True
            jumps = sharp_jump_steps(s["mesh"], edges, actions, start, sharp)
            if jumps:
                steps = sorted(set(steps) | set(rng.choice(jumps, size=jumps_drawn).tolist()))
        choice_loss, stop_loss, stop_weight, anchor_loss = 0.0, 0.0, 0.0, 0.0
        interior = torch.from_numpy(s["graph"].interior)
        for t in steps:
            state = np.zeros(len(s["graph"].src), dtype=bool)
            state[initial] = True
            state[edges[:t]] = True
            local, topology, global_ = s["graph"].state_features(state)
            disks = all_disks(global_)
            local, topology, global_ = (torch.from_numpy(a) for a in (local, topology, global_))
            st = torch.from_numpy(state.astype(np.float32))
            scores, stop = ref.seam_step(self.weights, self.config["edge_rounds"], emb, s["src"], s["dst"], s["deg"],
                                         st, local, topology, global_, s["loop"], s["ring"])
            if anchor_emb is not None:
                anchor_loss = anchor_loss + self.anchor_loss(anchor_emb, s, (st, local, topology, global_), scores,
                                                             stop, interior & ~torch.from_numpy(state))
            done = disks and (t >= end or teacher.open_sharp_count(s["mesh"], state, sharp) == 0)
            target, weight = stop_label(disks, done, tier_end is not None and t >= tier_end, targets_stop[t],
                                        self.args.stop_centre, self.args.stop_slope, self.args.nondisk_weight)
            stop_loss = stop_loss + weight * torch.nn.functional.binary_cross_entropy_with_logits(
                stop, torch.tensor(target))
            stop_weight += weight
            if t < count:
                targets = frontier(s["mesh"], edges, actions, t, state)
                if getattr(self.args, "sharp_targets", False):
                    targets = sharp_cut_targets(edges, actions, t, sharp) or targets
                if getattr(self.args, "join_targets", False):
                    targets = sorted(set(targets) | set(np.flatnonzero(self.joining_edges(s, state)).tolist()))
                masked = eligible_scores(torch, scores, interior, state)
                choice_loss = choice_loss + torch.logsumexp(masked, 0) - torch.logsumexp(scores[targets], 0)
                if getattr(self.args, "join_first_weight", 0.0) > 0:
                    choice_loss = choice_loss + self.args.join_first_weight * join_first_loss(
                        torch, scores, masked, self.separate_joins(s, state))
                if self.args.split_weight > 0:
                    choice_loss = choice_loss + self.args.split_weight * self.split_loss(s, state, masked,
                                                                                         edges[t:])
                if getattr(self.args, "economy_weight", 0.0) > 0:
                    choice_loss = choice_loss + self.args.economy_weight * self.economy_loss(s, state, masked, sharp,
                                                                                             edges[t:])
        choice_loss = choice_loss + self.args.anchor_weight * anchor_loss if anchor_emb is not None else choice_loss
        return choice_loss / len(steps), stop_loss / stop_weight

    @staticmethod
    def cache_pairs(s):
        """The mesh's interior pairs, computed once per mesh."""
        if "pairs" not in s:
            s["pairs"] = chartlib.interior_pairs(s["mesh"])

    def separate_joins(self, s, state):
        self.cache_pairs(s)
        return separate_joins(s["mesh"], state, s["pairs"])

    def joining_edges(self, s, state):
        """The one-edge joins of two outline loops of a chart at this state
        (charts.loop_joining_edges): with --join-targets they count as
        right choices besides the teacher's, whose cut takes one chart at a
        time in chart order, so that on a plate with many bores it would
        otherwise teach that closing any bore but the next is wrong."""
        self.cache_pairs(s)
        return chartlib.loop_joining_edges(s["mesh"], state, s["pairs"])

    def split_loss(self, s, state, masked, taught):
        """Unlikelihood of the edges whose cut would split a chart, except
        those the teacher cuts from here (`taught`, its sharp loops among
        them): each extra chart of a walk is one such choice, and the
        cross-entropy alone does not tell them from other wrong edges."""
        torch = self.torch
        self.cache_pairs(s)
        splitting = chartlib.chart_splitting_edges(s["mesh"], state, s["pairs"])
        splitting[taught] = False
        if not splitting.any():
            return torch.zeros(())
        return unlikelihood(torch, torch.softmax(masked, 0)[torch.from_numpy(splitting)])

    def economy_loss(self, s, state, masked, sharp, taught):
        """Unlikelihood of the probability the step gives all wasted soft
        edges together: uncut interior edges that are neither sharp (at the
        teacher's threshold) nor in the teacher's cut from here (`taught`)
        nor a join of two outline loops. On plates whose sharp cut nearly
        fills the budget only the teacher's few soft edges fit beside it;
        the cross-entropy towards the next edges weighs any other edge the
        same, a sharp edge cut early as much as a soft path the cut never
        needs."""
        self.cache_pairs(s)
        return mass_unlikelihood(self.torch, masked, wasted_soft_edges(s["mesh"], state, sharp, taught, s["pairs"]))

    def walk_sharp(self, name, s):
        """The edges the teacher cuts as sharp on this mesh, at its own
        threshold: the walk split loss leaves their loops alone."""
        if "teacher_sharp" not in s:
            degrees = float(np.load(os.path.join(self.args.work, "teacher", name + ".npz"))["sharp_degrees"])
            s["teacher_sharp"] = self.sharp_mask(s, degrees)
        return s["teacher_sharp"]

    def walk_splits_before(self, name, path, s, walk, reach):
        """The steps of the walk before reach that split a chart, sharp
        edges aside: the network's own slivers, the choices the teacher's
        states miss."""
        sharp = self.walk_sharp(name, s)
        return [int(t) for t in np.flatnonzero(self.split_steps(path, s, walk)) if t < reach and not sharp[walk[t]]
                and self.walk_split_applies(name, path, s, walk, t)]

    def teacher_charts(self, name, s):
        """The chart count of the teacher's finished cut of this mesh."""
        if "teacher_charts" not in s:
            data = np.load(os.path.join(self.args.work, "teacher", name + ".npz"))
            seams = np.zeros(s["mesh"].edge_count, dtype=bool)
            seams[data["initial"] if "initial" in data else []] = True
            seams[data["edges"][:int(data["end"])]] = True
            s["teacher_charts"] = chartlib.chart_count(s["mesh"], seams)
        return s["teacher_charts"]

    def walk_split_applies(self, name, path, s, walk, t):
        """Whether the walk split loss applies at state t: always, unless
        --walk-split-past-teacher, then only once the walk has as many charts
        as the teacher's finished cut, so that the splits a cut needs on a
        plate with many bores are left to the walk and only the extra ones
        are held against it."""
        if not getattr(self.args, "walk_split_past_teacher", False):
            return True
        key = ("counts", path)
        if key not in self.walk_splits:
            self.walk_splits[key] = walk_chart_counts(s["mesh"], self.split_steps(path, s, walk))
        return bool(self.walk_splits[key][t] >= self.teacher_charts(name, s))

    def split_steps(self, path, s, walk):
        """charts.walk_split_steps of a walk sample, computed once."""
        if path not in self.walk_splits:
            self.walk_splits[path] = chartlib.walk_split_steps(s["mesh"], walk)
        return self.walk_splits[path]

    def walk_split_states(self, name, path, s, walk, reach, rng):
        """Up to SPLIT_STATES states drawn from walk_splits_before; with
        --walk-lead-weight also up to SPLIT_STATES states that led into one
        (split_leads), returned apart."""
        hard = self.walk_splits_before(name, path, s, walk, reach)
        if not hard:
            return set(), set()

        def draw(pool):
            return set(rng.choice(pool, size=min(SPLIT_STATES, len(pool)), replace=False).tolist()) if pool else set()

        chosen = draw(hard)
        if self.args.walk_lead_weight <= 0:
            return chosen, set()
        split = self.split_steps(path, s, walk)
        return chosen, draw(sorted(split_leads(split, self.walk_sharp(name, s), s["mesh"].edges, walk, hard)))

    def walk_loss(self, name, path, s, t_data, rng):
        """Stop loss on states of the network's own walk; with
        --walk-split-weight also the unlikelihood of the edges that would
        split a chart there (split_loss, sharp edges aside), on those states
        and on a few where the walk did split one, with --walk-lead-weight
        also that of the step that led into such a split (split_leads),
        else no choice loss. A state before the walk's first good cut
        (first_stop: every chart a disk and distortion near the teacher's)
        or with a chart that is not a disk has target 0, weighted
        --nondisk-weight, so the curve stays low at a first disk that the
        unwrap would fold; from there the target falls as the teacher's does
        past its end, weighted --good-weight: on long walks the curve
        otherwise rises only well past the first good cut."""
        torch, ref = self.torch, self.ref
        walk, good, first_stop, kept = t_data["walk"], t_data["good"], int(t_data["first_stop"]), int(t_data["kept"])
        emb = ref.seam_encode(self.weights, self.config["rounds"], s["x"], s["src"], s["dst"], s["deg"], s["ef"],
                              s["ec"])
        # States are drawn up to twice the good cut's length and the
        # network's own stop; past that only the highest of the tail.
        reach = len(walk) if first_stop < 0 else min(len(walk), max(2 * first_stop, kept + 10))
        steps = set(rng.integers(0, reach + 1, size=STATES_PER_MESH - 4).tolist()) | {kept}
        if first_stop >= 0:
            steps |= {t for t in (first_stop - 1, first_stop, first_stop + 1) if 0 <= t <= len(walk)}
        # The walk's first all-disk state, when it comes before the good
        # cut, is where the curve most often peaks too soon: a sphere slit
        # along one edge, or a disk whose sharp edges are still to cut.
        disks = np.flatnonzero(good)
        if len(disks) and (first_stop < 0 or disks[0] < first_stop):
            steps.add(int(disks[0]))
        if "curve" in t_data:
            steps |= set(hard_states(t_data["curve"], good, first_stop, rng))
            steps |= {t for t in tail_states(t_data["curve"], reach) if t <= len(walk)}
        splitting = self.args.walk_split_weight > 0
        sharp_first = getattr(self.args, "sharp_first_weight", 0.0) > 0
        join_first = getattr(self.args, "join_first_weight", 0.0) > 0
        leads = set()
        if splitting:
            split_states, leads = self.walk_split_states(name, path, s, walk, reach, rng)
            steps |= split_states | leads
            sharp_edges = np.flatnonzero(self.walk_sharp(name, s))
        interior = torch.from_numpy(s["graph"].interior)
        anchor_emb = self.anchor_encoding(name, s)
        anchor_loss = 0.0
        choice_loss, soft_loss, join_loss, stop_loss, total_weight = 0.0, 0.0, 0.0, 0.0, 0.0
        for t in sorted(steps):
            state = np.zeros(len(s["graph"].src), dtype=bool)
            state[walk[:t]] = True
            local, topology, global_ = (torch.from_numpy(a) for a in s["graph"].state_features(state))
            st = torch.from_numpy(state.astype(np.float32))
            scores, stop = ref.seam_step(self.weights, self.config["edge_rounds"], emb, s["src"], s["dst"], s["deg"],
                                         st, local, topology, global_, s["loop"], s["ring"])
            if anchor_emb is not None:
                anchor_loss = anchor_loss + self.anchor_loss(anchor_emb, s, (st, local, topology, global_), scores,
                                                             stop, interior & ~torch.from_numpy(state))
            masked = eligible_scores(torch, scores, interior, state) if splitting or sharp_first or join_first else None
            if join_first:
                join_loss = join_loss + join_first_loss(torch, scores, masked, self.separate_joins(s, state))
            if sharp_first:
                soft_loss = soft_loss + self.soft_before_sharp_loss(name, s, state, masked)
            if splitting and self.walk_split_applies(name, path, s, walk, t):
                choice_loss = choice_loss + self.split_loss(s, state, masked, sharp_edges)
                if t in leads:
                    taken = torch.softmax(masked, 0)[int(walk[t])]
                    choice_loss = choice_loss + self.args.walk_lead_weight * unlikelihood(torch, taken)
            target, weight = walk_stop_label(t, good, first_stop, self.args.stop_centre, self.args.stop_slope,
                                             self.args.nondisk_weight, self.args.good_weight)
            stop_loss = stop_loss + weight * torch.nn.functional.binary_cross_entropy_with_logits(
                stop, torch.tensor(target))
            total_weight += weight
        choice_loss = self.args.walk_split_weight * choice_loss / len(steps) if splitting else torch.zeros(())
        if sharp_first:
            choice_loss = choice_loss + self.args.sharp_first_weight * soft_loss / len(steps)
        if join_first:
            choice_loss = choice_loss + self.args.join_first_weight * join_loss / len(steps)
        if anchor_emb is not None:
            choice_loss = choice_loss + self.args.anchor_weight * anchor_loss / len(steps)
        return choice_loss, stop_loss / total_weight

    def soft_before_sharp_loss(self, name, s, state, masked):
        """Unlikelihood of the probability the step gives all soft edges
        together (outside the teacher's sharp cut at its own threshold) that
        join no two outline loops, on a state where the teacher's sharp cut
        is not done: the teacher cuts every sharp edge first, but on plates
        whose sharp cut nearly fills the budget a walk that starts soft
        paths half way runs out before the last bore wall is closed, and
        the teacher's states never show that choice."""
        self.cache_pairs(s)
        return mass_unlikelihood(self.torch, masked, soft_before_sharp(s["mesh"], state, self.walk_sharp(name, s),
                                                                       s["pairs"]))

    def validate(self, samples):
        rng = np.random.default_rng(SEED)
        total = [0.0, 0.0]
        with self.torch.no_grad():
            for sample in samples:
                c, p = self.sample_loss(sample, rng)
                total[0] += float(c)
                total[1] += float(p)
        return total[0] / max(len(samples), 1), total[1] / max(len(samples), 1)

    def save(self, path):
        self.torch.save({"weights": {k: v.detach() for k, v in self.weights.items()},
                         "optimizer": self.optimizer.state_dict(), "iteration": self.iteration, "best": self.best,
                         "config": self.config}, path)

    def load(self, path, with_optimizer=True):
        state = self.torch.load(path)
        with self.torch.no_grad():
            for k, v in state["weights"].items():
                self.weights[k].copy_(v)
        self.config = self.run_config(state.get("config", self.config))
        if with_optimizer:
            self.optimizer.load_state_dict(state["optimizer"])
            self.iteration, self.best = state["iteration"], state["best"]
        else:
            self.iteration = state["iteration"]


def _face_count(args, name):
    with open(os.path.join(args.data, name + ".off")) as stream:
        stream.readline()
        return int(stream.readline().split()[1])


def _usable(args, name):
    """Has teacher output and about --max-edges edges at most (twice the
    face count of the OFF header, exact for closed quad meshes)."""
    if not os.path.exists(os.path.join(args.work, "teacher", name + ".npz")):
        return False
    return 2 * _face_count(args, name) <= args.max_edges


def teacher_samples(args, names):
    return [(n, os.path.join(args.work, "teacher", n + ".npz")) for n in names]


def dagger_samples(folders, names):
    """(mesh name, file) of every DAgger file of the given meshes; files are
    named NAME__K.npz."""
    keep, out = set(names), []
    for folder in folders:
        for f in sorted(os.listdir(folder)):
            name = f.split("__")[0]
            if f.endswith(".npz") and name in keep:
                out.append((name, os.path.join(folder, f)))
    return out


def kind_weight(text):
    """("large", 3.0) from "large=3": a mesh kind (the name's prefix before
    its first "_") and how much likelier its samples are drawn."""
    kind, _, value = text.partition("=")
    try:
        weight = float(value)
    except ValueError:
        weight = 0.0
    if not kind or not weight > 0.0 or weight == float("inf"):
        raise argparse.ArgumentTypeError(f"expected KIND=WEIGHT with a positive weight, got {text!r}")
    return kind, weight


def kind_anchor(text):
    """("bigstepped", "f.pt") from "bigstepped=f.pt": a mesh kind and the
    weights its states stay near."""
    kind, _, path = text.partition("=")
    if not kind or not os.path.isfile(path):
        raise argparse.ArgumentTypeError(f"expected KIND=WEIGHTS with an existing file, got {text!r}")
    return kind, path


def sample_picker(samples, weights):
    """A draw of one of the (mesh name, file) samples from a random.Random,
    each sample as likely as its mesh kind's weight (1 for kinds not named).
    Without weights it is the plain uniform choice, so that runs without
    them draw the same samples as before."""
    if not weights or not samples:
        return lambda order: order.choice(samples)
    cumulative = np.cumsum([weights.get(name.split("_")[0], 1.0) for name, _ in samples])
    total = float(cumulative[-1])
    return lambda order: samples[min(int(np.searchsorted(cumulative, order.random() * total, side="right")),
                                     len(samples) - 1)]


def train(args):
    trainer = Trainer(args)
    names = [n for n in training_names(args.data) if _usable(args, n)]
    base = teacher_samples(args, names)
    extra = dagger_samples(args.dagger, names)
    walks = [sample for sample in extra if sample[1].endswith("__walk.npz")]
    valid = teacher_samples(args, [n for n in held_out_names("validation") if _usable(args, n)][:args.valid_meshes])
    print(f"{len(names)} training meshes, {len(extra)} DAgger samples, {len(valid)} validation meshes", flush=True)
    latest = os.path.join(args.work, "latest.pt")
    if os.path.exists(latest):
        trainer.load(latest)
        print(f"resumed at iteration {trainer.iteration}", flush=True)
        if args.reset_best:
            trainer.best = float("inf")
    elif args.init:
        trainer.load(args.init, with_optimizer=False)
        print(f"started from {args.init} (iteration {trainer.iteration})", flush=True)
    rng = np.random.default_rng([SEED, trainer.iteration])
    order = random.Random(SEED + trainer.iteration)
    # A fixed iteration count (recipe.py) makes a run the same on any
    # machine; --minutes is for exploring.
    last = trainer.iteration + args.iterations if args.iterations else None
    deadline = time.time() + 60 * args.minutes
    log = open(os.path.join(args.work, "train_log.jsonl"), "a")
    running = [0.0, 0.0, 0]
    weights = dict(args.kind_weight)
    pick_walk, pick_extra, pick_base = (sample_picker(pool, weights) for pool in (walks, extra, base))
    while (trainer.iteration < last) if last is not None else (time.time() < deadline):
        if walks and order.random() < args.walk_share:
            sample = pick_walk(order)
        else:
            sample = pick_extra(order) if extra and order.random() < args.dagger_share else pick_base(order)
        choice, stop = trainer.sample_loss(sample, rng)
        loss = choice + args.stop_weight * stop
        if not loss.requires_grad:  # a walk sample without a state that is not all disks
            continue
        trainer.optimizer.zero_grad()
        loss.backward()
        trainer.torch.nn.utils.clip_grad_norm_(trainer.weights.values(), 1.0)
        trainer.optimizer.step()
        trainer.iteration += 1
        running = [running[0] + float(choice), running[1] + float(stop), running[2] + 1]
        if trainer.iteration % args.every == 0:
            v_choice, v_stop = trainer.validate(valid)
            record = {"iteration": trainer.iteration, "train_choice": running[0] / running[2],
                      "train_stop": running[1] / running[2], "valid_choice": v_choice, "valid_stop": v_stop,
                      "time": time.time()}
            running = [0.0, 0.0, 0]
            log.write(json.dumps(record) + "\n")
            log.flush()
            print(record, flush=True)
            trainer.save(latest)
            trainer.save(os.path.join(args.work, f"it{trainer.iteration:06d}.pt"))
            score = v_choice + args.stop_weight * v_stop
            if score < trainer.best:
                trainer.best = score
                trainer.save(os.path.join(args.work, "best.pt"))
    trainer.save(latest)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stage", choices=("prepare", "relabel", "train", "dagger", "failed", "rewalk", "reorder"))
    parser.add_argument("--data", required=True, help="folder of the meshes made by tools/ml/data")
    parser.add_argument("--work", required=True, help="folder for teacher output, checkpoints and the log")
    parser.add_argument("--jobs", type=int, default=4, help="teacher processes (prepare, dagger, failed)")
    parser.add_argument("--threads", type=int, default=1, help="torch threads (train)")
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--iterations", type=int, default=0,
                        help="train this many iterations past the start (train); 0: until --minutes have passed")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--stop-weight", type=float, default=1.0)
    parser.add_argument("--stop-centre", type=float, default=0.8, help="quality where the stop target is 0.5")
    parser.add_argument("--stop-slope", type=float, default=20.0, help="slope of the stop target in the quality")
    parser.add_argument("--nondisk-weight", type=float, default=3.0,
                        help="weight of the stop loss in states with a chart that is not a disk")
    parser.add_argument("--split-weight", type=float, default=0.0,
                        help="weight of the unlikelihood of chart-splitting edges outside the teacher's cut")
    parser.add_argument("--walk-split-weight", type=float, default=0.0,
                        help="weight of the split unlikelihood on the states of the network's own walks")
    parser.add_argument("--walk-lead-weight", type=float, default=0.0,
                        help="unlikelihood of the walk's step into a split (split_leads), relative to the "
                             "split unlikelihood, which --walk-split-weight then scales")
    parser.add_argument("--walk-split-past-teacher", action="store_true",
                        help="apply --walk-split-weight only on walk states with at least as many charts as the "
                             "teacher's finished cut")
    parser.add_argument("--sharp-first-weight", type=float, default=0.0,
                        help="weight of the unlikelihood of soft, non-joining edges on the states of the "
                             "network's own walks while the teacher's sharp cut is not done")
    parser.add_argument("--sharp-targets", action="store_true",
                        help="while the teacher is in its sharp cut, take all of it still to come as the targets, "
                             "not only the edges that touch the cut (samples.sharp_cut_targets) (train)")
    parser.add_argument("--jump-states", type=int, default=0,
                        help="states drawn besides, per teacher sample, where the sharp cut goes on apart from the "
                             "seams (samples.sharp_jump_steps) (train)")
    parser.add_argument("--join-first-weight", type=float, default=0.0,
                        help="weight of the cross-entropy towards the one-edge joins of outline loops that "
                             "the network can still tell from splits (separate_joins), on every state")
    parser.add_argument("--good-weight", type=float, default=1.0,
                        help="stop loss weight of walk states at or past the walk's first good cut")
    parser.add_argument("--every", type=int, default=200, help="iterations between validation and checkpoints")
    parser.add_argument("--cache-meshes", type=int, default=400)
    parser.add_argument("--max-edges", type=int, default=100000,
                        help="train on meshes of about this many edges at most")
    parser.add_argument("--valid-meshes", type=int, default=30)
    parser.add_argument("--init", help="start from these weights (a fresh optimizer) when WORK has no latest.pt")
    parser.add_argument("--dagger", nargs="*", default=[],
                        help="DAgger folders to mix in (train) or to take failed walks from (failed)")
    parser.add_argument("--dagger-share", type=float, default=0.5, help="share of iterations on DAgger samples")
    parser.add_argument("--kind-weight", nargs="*", type=kind_weight, default=[], metavar="KIND=WEIGHT",
                        help="draw the samples of these mesh kinds (the name before its first _) WEIGHT times "
                             "as often within each pool (teacher states, DAgger states, walks)")
    parser.add_argument("--join-targets", action="store_true",
                        help="count every one-edge join of two outline loops of a chart as a right choice (train)")
    parser.add_argument("--edge-rounds", type=int, choices=range(1, 33), metavar="1..32",
                        help="line rounds of each decoding step (train; default: the loaded weights' or 2)")
    parser.add_argument("--train-only", help="train only the weights whose role starts with this (stop_head)")
    parser.add_argument("--walk-share", type=float, default=0.0,
                        help="share of iterations on the network's own walks of the DAgger folders, before "
                             "--dagger-share shares out the rest")
    parser.add_argument("--reset-best", action="store_true",
                        help="on resuming, forget the best validation loss (after the data or targets changed)")
    parser.add_argument("--economy-weight", type=float, default=0.0,
                        help="weight of the unlikelihood of soft edges outside the teacher's cut from a state "
                        "(neither sharp nor joins of two outline loops)")
    parser.add_argument("--anchor", help="frozen weights whose step the run stays near (train): the KL divergence "
                        "of each step's choice from theirs and their stop probability as a target")
    parser.add_argument("--anchor-weight", type=float, default=1.0, help="weight of the --anchor term")
    parser.add_argument("--kind-anchor", nargs="*", type=kind_anchor, default=[], metavar="KIND=WEIGHTS",
                        help="frozen weights the states of one mesh kind stay near, in place of --anchor")
    parser.add_argument("--anchor-free", nargs="*", default=[], metavar="KIND",
                        help="mesh kinds without the --anchor term: those the run is meant to change")
    parser.add_argument("--checkpoint", help="the weights to roll out (dagger)")
    parser.add_argument("--states", type=int, default=2,
                        help="states labelled per rolled-out mesh (dagger) or per failed walk (failed)")
    parser.add_argument("--round", type=int, default=1, help="DAgger round number (dagger, failed)")
    parser.add_argument("--walk", type=int, default=400, help="the rollouts' max_new_seams (dagger)")
    parser.add_argument("--meshes", type=int, default=600, help="training meshes to roll out (dagger)")
    parser.add_argument("--before-disk", action="store_true",
                        help="draw the labelled states before the walk's first all-disk state (dagger)")
    parser.add_argument("--at-splits", action="store_true",
                        help="draw the labelled states where the walk is about to cut a sliver (dagger)")
    parser.add_argument("--soft-paths", action="store_true",
                        help="draw the labelled states where the walk draws a soft path (soft_path_states) (dagger)")
    parser.add_argument("--loops", action="store_true",
                        help="label with the teacher's loop cuts (teacher.next_action) (prepare, relabel, dagger)")
    parser.add_argument("--program", action="store_true",
                        help="label with the program's own cut in walk order, ending at Mid's budget "
                             "(teacher.teach_program) (prepare, dagger)")
    parser.add_argument("--tiers", action="store_true",
                        help="label with the teacher's cut in two tiers, the sharpest rims first "
                             "(teacher.teach_tiered) (prepare, dagger, failed)")
    parser.add_argument("--early-joins", action="store_true",
                        help="label with each join right after its sharp rims (teacher.joins_after_rims) "
                             "(dagger, failed)")
    parser.add_argument("--budget", type=int, default=360,
                        help="edges the teacher's cut may need (relabel; dagger: less the walk's own edges)")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    import rollouts  # it imports this module's helpers, so not at the top
    {"prepare": prepare, "relabel": relabel, "train": train, "dagger": rollouts.dagger, "failed": rollouts.failed,
     "rewalk": rollouts.rewalk, "reorder": rollouts.reorder}[args.stage](args)


if __name__ == "__main__":
    main()
