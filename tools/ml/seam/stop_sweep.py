"""Scores many stop heads on one walk. A network's walk does not depend on
its stop head, so heads refitted alone (train.py --train-only stop_head)
share their trunk's walk, and the stop head reads only a small vector per
state (ref_nets.seam_stop_input). `record` keeps that vector at every
state of each walk kept by eval/seam_eval.py --walks (or of a DAgger
round's __walk.npz files), with whether every chart is a disk there;
`sweep` then computes each head's curve from them in one batch and scores
the kept prefix under the program's peak rule at each stop scale and bias:
the share of area in disk charts and the chart count, without the unwrap
(seam_eval.py on the chosen head gives the distortion). Its first row is
the best any head can do on this walk by disks alone: the prefix ending at
the walk's first state where every chart is a disk.

    /usr/bin/python3 tools/ml/seam/stop_sweep.py record --checkpoint CK --walks DIR --data D --out FEATURES
    /usr/bin/python3 tools/ml/seam/stop_sweep.py sweep --features FEATURES --walks DIR --data D \\
        --baselines-report R.json --stop-scale 1.0 0.7 --stop-bias 2.5 3.0 --heads CK ...

`sweep --walks-out DIR` also writes the first head's walk cache (the walk
and its own curve), so that seam_eval.py --walks DIR on that checkpoint's
exported model only unwraps. Needs torch and the mlcore module.
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "data"), os.path.join(HERE, "..", "common")]
import charts as chartlib  # noqa: E402
import graph_io  # noqa: E402
import model_seams  # noqa: E402
from polymesh import read_off  # noqa: E402

_WORKER = {}


def trunk_digest(weights):
    """A digest of every weight but the stop head's: heads are comparable on
    recorded inputs only when it matches."""
    digest = hashlib.sha256()
    for role in sorted(weights):
        if not role.startswith("stop_head"):
            digest.update(role.encode())
            digest.update(weights[role].detach().contiguous().numpy().tobytes())
    return digest.hexdigest()


def walk_files(folder):
    """(mesh name, file) of each kept walk: NAME.npz of a seam_eval cache or
    NAME__walk.npz of a DAgger round."""
    out = []
    for f in sorted(os.listdir(folder)):
        if f.endswith("__walk.npz"):
            out.append((f[:-len("__walk.npz")], f))
        elif f.endswith(".npz") and "__" not in f:
            out.append((f[:-4], f))
    return out


def load_walk(path):
    stored = np.load(path)
    return stored["chosen"] if "chosen" in stored else stored["walk"]


def _record_init(checkpoint):
    import torch
    import ref_nets
    torch.set_num_threads(1)
    state = torch.load(checkpoint)
    _WORKER.update(torch=torch, ref=ref_nets, mlcore=graph_io.load_mlcore(), weights=state["weights"],
                   config=state["config"])


def _record_one(job):
    """Stop inputs [T + 1, 3C + 8] and all-disk flags [T + 1] along one walk."""
    walks, data, out, name, f = job
    target = os.path.join(out, name + ".npz")
    if os.path.exists(target):
        return name
    torch, ref, w, config = _WORKER["torch"], _WORKER["ref"], _WORKER["weights"], _WORKER["config"]
    import samples
    walk = load_walk(os.path.join(walks, f))
    mesh = read_off(os.path.join(data, name + ".off"))
    graph = graph_io.SeamGraph(_WORKER["mlcore"], mesh)
    src, dst = torch.from_numpy(graph.src), torch.from_numpy(graph.dst)
    edges = len(graph.src)
    ones = torch.ones(edges)
    deg = torch.zeros(mesh.vertex_count).index_add(0, src, ones).index_add(0, dst, ones).clamp(min=1.0).reshape(-1, 1)
    loop = ref.seam_group_tensors(graph.loop_labels.tolist())
    ring = ref.seam_group_tensors(graph.ring_labels.tolist())
    inputs, disks = [], []
    state = np.zeros(edges, dtype=bool)
    with torch.no_grad():
        emb = ref.seam_encode(w, config["rounds"], torch.from_numpy(graph.node_features), src, dst, deg,
                              torch.from_numpy(graph.edge_features), torch.from_numpy(graph.edge_context))
        for t in range(len(walk) + 1):
            if t:
                state[walk[t - 1]] = True
            local, topology, global_ = graph.state_features(state)
            disks.append(samples.all_disks(global_))
            local, topology, global_ = (torch.from_numpy(a) for a in (local, topology, global_))
            s = torch.from_numpy(state.astype(np.float32))
            h = ref.seam_step_rows(w, config["edge_rounds"], emb, src, dst, deg, s, local, topology, global_, loop,
                                   ring)
            inputs.append(ref.seam_stop_input(h, s, global_).numpy())
    partial = target[:-4] + ".partial.npz"
    np.savez(partial, inputs=np.stack(inputs).astype(np.float32), disks=np.array(disks, dtype=bool))
    os.replace(partial, target)
    return name


def record(args):
    import torch
    os.makedirs(args.out, exist_ok=True)
    digest = trunk_digest(torch.load(args.checkpoint)["weights"])
    stamp = os.path.join(args.out, "trunk.json")
    if os.path.exists(stamp) and json.load(open(stamp))["trunk"] != digest:
        raise SystemExit(f"{args.out} holds inputs of another trunk")
    with open(stamp, "w") as stream:
        json.dump({"trunk": digest, "checkpoint": args.checkpoint}, stream)
    jobs = [(args.walks, args.data, args.out, name, f) for name, f in walk_files(args.walks)]
    with multiprocessing.Pool(args.jobs, initializer=_record_init, initargs=(args.checkpoint,)) as pool:
        for i, _ in enumerate(pool.imap_unordered(_record_one, jobs)):
            if i % 20 == 0:
                print(f"recorded {i}/{len(jobs)}", flush=True)


def _sweep_init(heads, settings, walks_out):
    import torch
    torch.set_num_threads(1)
    _WORKER.update(torch=torch, mlcore=graph_io.load_mlcore(), heads=heads, settings=settings, walks_out=walks_out)


def _sweep_one(job):
    """Per head and setting (kept edges, disk share, charts) on one mesh, and
    the same at the walk's first all-disk state."""
    import ref_nets
    torch, mlcore = _WORKER["torch"], _WORKER["mlcore"]
    features, walks, data, name, f = job
    walk = load_walk(os.path.join(walks, f))
    stored = np.load(os.path.join(features, name + ".npz"))
    inputs = torch.from_numpy(stored["inputs"])
    mesh = read_off(os.path.join(data, name + ".off"))
    figures = {}

    def cut(kept):
        if kept not in figures:
            seams = np.zeros(mesh.edge_count, dtype=bool)
            seams[walk[:kept]] = True
            figures[kept] = (chartlib.disk_area_share(mesh, seams), chartlib.chart_count(mesh, seams))
        return (kept,) + figures[kept]

    rows = {}
    for h, head in enumerate(_WORKER["heads"]):
        with torch.no_grad():
            curve = torch.sigmoid(ref_nets.seam_stop_logits(inputs, head)).numpy().astype(np.float32)
        if h == 0 and _WORKER["walks_out"]:
            np.savez(os.path.join(_WORKER["walks_out"], name + ".npz"), chosen=walk, curve=curve)
        for scale, bias in _WORKER["settings"]:
            biased = model_seams.biased_curve(curve.tolist(), bias, scale)
            rows[(h, scale, bias)] = cut(model_seams.kept_count(mlcore, walk, biased))
    first = np.flatnonzero(stored["disks"])
    rows["first_disk"] = cut(int(first[0]) if len(first) else len(walk))
    return name, rows


def sweep(args):
    import torch
    digest = json.load(open(os.path.join(args.features, "trunk.json")))["trunk"]
    heads = []
    for checkpoint in args.heads:
        weights = torch.load(checkpoint)["weights"]
        if trunk_digest(weights) != digest:
            raise SystemExit(f"{checkpoint} has another trunk than the recorded walk")
        heads.append({k: v for k, v in weights.items() if k.startswith("stop_head")})
    settings = [(s, b) for s in args.stop_scale for b in args.stop_bias]
    # A set for choosing that seam_eval.py never scored has no report: no
    # teacher's charts to compare, and the worst mesh is the one with most.
    teacher = ({k: v["teacher"] for k, v in json.load(open(args.baselines_report))["meshes"].items()}
               if args.baselines_report else {})
    if args.walks_out:
        os.makedirs(args.walks_out, exist_ok=True)
    jobs = [(args.features, args.walks, args.data, name, f) for name, f in walk_files(args.walks)
            if os.path.exists(os.path.join(args.features, name + ".npz"))]
    with multiprocessing.Pool(args.jobs, initializer=_sweep_init, initargs=(heads, settings, args.walks_out)) as pool:
        rows = dict(pool.map(_sweep_one, jobs, chunksize=1))
    if teacher:
        bound = 1.25 * np.mean([teacher[n]["charts"] for n in rows])
        print(f"{len(rows)} meshes; the teacher's charts x 1.25: {bound:.2f}")
    else:
        print(f"{len(rows)} meshes; no teacher report, charts not compared")

    def line(label, key):
        disk = np.mean([r[key][1] for r in rows.values()])
        charts = np.mean([r[key][2] for r in rows.values()])
        open_ = [n for n in rows if rows[n][key][1] < 0.999]
        worst = max(rows, key=lambda n: rows[n][key][2] - (teacher[n]["charts"] if teacher else 0))
        over = " over the teacher's" if teacher else ""
        print(f"{label}: disk {disk:.3f} charts {charts:.1f}, {len(open_)} not all disks {open_[:3]}, "
              f"most charts{over}: {worst} ({rows[worst][key][2]})")

    line("first all-disk state", "first_disk")
    for h, checkpoint in enumerate(args.heads):
        for scale, bias in settings:
            line(f"{os.path.basename(checkpoint)} scale {scale} bias {bias:+.2f}", (h, scale, bias))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stage", choices=("record", "sweep"))
    parser.add_argument("--walks", required=True, help="kept walks: a seam_eval.py --walks folder or a DAgger round")
    parser.add_argument("--data", required=True, help="folder of the walks' meshes")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--checkpoint", help="the trunk whose walk it is (record)")
    parser.add_argument("--out", help="folder for the stop inputs (record)")
    parser.add_argument("--features", help="the stop inputs recorded (sweep)")
    parser.add_argument("--baselines-report",
                        help="a seam_eval.py --report of the same meshes (sweep), whose teacher's charts it compares")
    parser.add_argument("--stop-scale", type=float, nargs="+", default=[1.0])
    parser.add_argument("--stop-bias", type=float, nargs="+", default=[0.0])
    parser.add_argument("--walks-out", help="write the first head's walk cache here (sweep)")
    parser.add_argument("--heads", nargs="+", default=[], help="checkpoints on the recorded trunk (sweep)")
    args = parser.parse_args()
    record(args) if args.stage == "record" else sweep(args)


if __name__ == "__main__":
    main()
