"""Trains the seam network to imitate the teacher (seam/teacher.py).

Samples are (graph, seam state after t teacher edges): the loss is the
cross-entropy over the eligible edges (interior, not yet cut) with the
teacher's frontier as the target set (the probability given to the set),
plus the binary cross-entropy of the stop logit against the teacher's stop
target. Each iteration takes one training mesh, encodes it once and runs
the decoding step on a few of its states. Fixed seeds and thread count;
checkpoints let a run resume. Never run in CI.

    /usr/bin/python3 tools/ml/seam/train.py prepare --data DIR --work WORK
    OPENBLAS_NUM_THREADS=1 LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/openblas-pthread \
        nohup /usr/bin/python3 tools/ml/seam/train.py train --data DIR --work WORK --minutes 60 &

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
import teacher  # noqa: E402
from polymesh import read_off  # noqa: E402
from seam_eval import held_out_names  # noqa: E402

SEED = 9401
STATES_PER_MESH = 8


def training_names(data):
    held_out = set(held_out_names("test")) | set(held_out_names("validation"))
    names = sorted(f[:-4] for f in os.listdir(data) if f.endswith(".off"))
    return [n for n in names if n not in held_out]


def _teach_one(job):
    data, work, name = job
    target = os.path.join(work, "teacher", name + ".npz")
    if os.path.exists(target):
        return name
    out = teacher.teach(read_off(os.path.join(data, name + ".off")))
    np.savez(target, edges=np.array(out["edges"], dtype=np.int64), end=out["end"],
             actions=np.array(out["actions"], dtype=np.int64), stop=out["stop"].astype(np.float32))
    return name


def prepare(args):
    """Runs the teacher on every training and validation mesh (in parallel)."""
    os.makedirs(os.path.join(args.work, "teacher"), exist_ok=True)
    names = training_names(args.data) + [n for n in held_out_names("validation")
                                         if os.path.exists(os.path.join(args.data, n + ".off"))]
    with multiprocessing.Pool(args.jobs) as pool:
        for i, _ in enumerate(pool.imap_unordered(_teach_one, [(args.data, args.work, n) for n in names])):
            if i % 100 == 0:
                print(f"teacher: {i}/{len(names)}", flush=True)


def frontier(mesh, edges, actions, t, state):
    """The teacher's acceptable next edges after t of its edges: the rest of
    the current cut that touches a vertex already cut (seam or boundary),
    or the whole rest when none does."""
    later = [a for a in actions if a > t]
    rest = edges[t:later[0] if later else len(edges)]
    on_cut = teacher.cut_vertices(mesh, state)
    touching = [e for e in rest if on_cut[mesh.edges[e]].any()]
    return touching or list(rest)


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
        self.config = dict(ref_nets.SEAM_SHIPPED_CONFIG)
        gen = torch.Generator().manual_seed(SEED)
        shapes = ref_nets.seam_shapes(self.config["width"], self.config["context_width"])
        weights = ref_nets.random_weights(shapes, gen)
        for role in weights:
            if role.endswith(".bias") or role.endswith(".shift"):
                weights[role] = torch.zeros_like(weights[role])
            elif role.endswith(".gain"):
                weights[role] = torch.ones_like(weights[role])
        self.weights = {k: v.clone().requires_grad_(True) for k, v in weights.items()}
        self.optimizer = torch.optim.Adam(self.weights.values(), lr=args.lr)
        self.iteration, self.best = 0, float("inf")
        self.cache = {}

    def sample(self, name):
        """Mesh, graph tensors and teacher output of one mesh (cached)."""
        if name not in self.cache:
            torch, ref = self.torch, self.ref
            mesh = read_off(os.path.join(self.args.data, name + ".off"))
            graph = self.graph_io.SeamGraph(self.mlcore, mesh)
            t = np.load(os.path.join(self.args.work, "teacher", name + ".npz"))
            src, dst = torch.from_numpy(graph.src), torch.from_numpy(graph.dst)
            e = len(graph.src)
            deg = torch.zeros(mesh.vertex_count).index_add(0, src, torch.ones(e)).index_add(0, dst, torch.ones(e))
            self.cache[name] = {
                "mesh": mesh, "graph": graph, "src": src, "dst": dst, "deg": deg.clamp(min=1.0).reshape(-1, 1),
                "x": torch.from_numpy(graph.node_features), "ef": torch.from_numpy(graph.edge_features),
                "ec": torch.from_numpy(graph.edge_context),
                "loop": ref.seam_group_tensors(graph.loop_labels.tolist()),
                "ring": ref.seam_group_tensors(graph.ring_labels.tolist()),
                "edges": t["edges"].tolist(), "end": int(t["end"]), "actions": t["actions"].tolist(),
                "stop": t["stop"]}
            if len(self.cache) > self.args.cache_meshes:
                self.cache.pop(next(iter(self.cache)))
        return self.cache[name]

    def mesh_loss(self, name, rng):
        torch, ref = self.torch, self.ref
        s = self.sample(name)
        emb = ref.seam_encode(self.weights, self.config["rounds"], s["x"], s["src"], s["dst"], s["deg"], s["ef"],
                              s["ec"])
        count = len(s["edges"])
        steps = sorted(set(rng.integers(0, count + 1, size=STATES_PER_MESH - 1).tolist()) | {s["end"]})
        choice_loss, stop_loss = 0.0, 0.0
        interior = torch.from_numpy(s["graph"].interior)
        for t in steps:
            state = np.zeros(len(s["graph"].src), dtype=bool)
            state[s["edges"][:t]] = True
            local, topology, global_ = (torch.from_numpy(a) for a in s["graph"].state_features(state))
            st = torch.from_numpy(state.astype(np.float32))
            scores, stop = ref.seam_step(self.weights, self.config["edge_rounds"], emb, s["src"], s["dst"], s["deg"],
                                         st, local, topology, global_, s["loop"], s["ring"])
            stop_loss = stop_loss + torch.nn.functional.binary_cross_entropy_with_logits(
                stop, torch.tensor(float(s["stop"][t])))
            if t < count:
                eligible = interior & ~torch.from_numpy(state)
                targets = frontier(s["mesh"], s["edges"], s["actions"], t, state)
                masked = scores.masked_fill(~eligible, float("-inf"))
                choice_loss = choice_loss + torch.logsumexp(masked, 0) - torch.logsumexp(scores[targets], 0)
        return choice_loss / len(steps), stop_loss / len(steps)

    def validate(self, names):
        rng = np.random.default_rng(SEED)
        total = [0.0, 0.0]
        with self.torch.no_grad():
            for name in names:
                c, p = self.mesh_loss(name, rng)
                total[0] += float(c)
                total[1] += float(p)
        return total[0] / max(len(names), 1), total[1] / max(len(names), 1)

    def save(self, path):
        self.torch.save({"weights": {k: v.detach() for k, v in self.weights.items()},
                         "optimizer": self.optimizer.state_dict(), "iteration": self.iteration, "best": self.best,
                         "config": self.config}, path)

    def load(self, path):
        state = self.torch.load(path)
        with self.torch.no_grad():
            for k, v in state["weights"].items():
                self.weights[k].copy_(v)
        self.optimizer.load_state_dict(state["optimizer"])
        self.iteration, self.best = state["iteration"], state["best"]


def _usable(args, name):
    """Has teacher output and about --max-edges edges at most (twice the
    face count of the OFF header, exact for closed quad meshes)."""
    path = os.path.join(args.work, "teacher", name + ".npz")
    if not os.path.exists(path):
        return False
    with open(os.path.join(args.data, name + ".off")) as stream:
        stream.readline()
        faces = int(stream.readline().split()[1])
    return 2 * faces <= args.max_edges


def train(args):
    trainer = Trainer(args)
    names = [n for n in training_names(args.data) if _usable(args, n)]
    valid = [n for n in held_out_names("validation") if _usable(args, n)][:args.valid_meshes]
    print(f"{len(names)} training meshes, {len(valid)} validation meshes", flush=True)
    latest = os.path.join(args.work, "latest.pt")
    if os.path.exists(latest):
        trainer.load(latest)
        print(f"resumed at iteration {trainer.iteration}", flush=True)
    rng = np.random.default_rng([SEED, trainer.iteration])
    order = random.Random(SEED + trainer.iteration)
    deadline = time.time() + 60 * args.minutes
    log = open(os.path.join(args.work, "train_log.jsonl"), "a")
    running = [0.0, 0.0, 0]
    while time.time() < deadline:
        name = order.choice(names)
        choice, stop = trainer.mesh_loss(name, rng)
        loss = choice + args.stop_weight * stop
        trainer.optimizer.zero_grad()
        loss.backward()
        trainer.torch.nn.utils.clip_grad_norm_(trainer.weights.values(), 1.0)
        trainer.optimizer.step()
        trainer.iteration += 1
        running = [running[0] + float(choice), running[1] + float(stop), running[2] + 1]
        if trainer.iteration % args.every == 0:
            v_choice, v_stop = trainer.validate(valid)
            record = {"iteration": trainer.iteration, "train_choice": running[0] / running[2],
                      "train_stop": running[1] / running[2], "valid_choice": v_choice, "valid_stop": v_stop}
            running = [0.0, 0.0, 0]
            log.write(json.dumps(record) + "\n")
            log.flush()
            print(record, flush=True)
            trainer.save(latest)
            score = v_choice + args.stop_weight * v_stop
            if score < trainer.best:
                trainer.best = score
                trainer.save(os.path.join(args.work, "best.pt"))
    trainer.save(latest)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stage", choices=("prepare", "train"))
    parser.add_argument("--data", required=True, help="folder of the meshes made by tools/ml/data")
    parser.add_argument("--work", required=True, help="folder for teacher output, checkpoints and the log")
    parser.add_argument("--jobs", type=int, default=4, help="teacher processes (prepare)")
    parser.add_argument("--threads", type=int, default=1, help="torch threads (train)")
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--stop-weight", type=float, default=1.0)
    parser.add_argument("--every", type=int, default=200, help="iterations between validation and checkpoints")
    parser.add_argument("--cache-meshes", type=int, default=400)
    parser.add_argument("--max-edges", type=int, default=4000, help="train on meshes of about this many edges at most")
    parser.add_argument("--valid-meshes", type=int, default=30)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    prepare(args) if args.stage == "prepare" else train(args)


if __name__ == "__main__":
    main()
