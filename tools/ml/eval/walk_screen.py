"""Screens a seam network's walk on the six sets for choosing before any
stop head is fitted or any unwrap is run.

    sets --data D --out SETS: writes the sets for choosing into SETS/NAME/:
        validation and the 63 training CGAL files copied from D (made by
        procedural.py and cgal_meshes.py), and the generators' seeds that
        no run trains on: bored plates (odd seeds 601 to 679), large meshes
        (400 to 479), stepped plates (400 to 599), turned parts (300 to
        399).
    walk MODEL --sets SETS --walks DIR: walks every mesh of each set at
        High from the empty state with the program's loader and walk
        (MODEL is a checkpoint, exported first, or a model file), keeps
        each walk in DIR/SET/ (reused on a second run) and prints per set
        the walks that reach a state where every chart is a disk, the
        charts and disk area there, and what the program's peak rule keeps.
        With --stop-bias B ..., what the rule keeps at each bias instead,
        with --stop-scale S on the stop logit first (export.py's calibration).

A walk's first all-disk state bounds every stop of that walk from below:
no stop head keeps fewer charts with every chart a disk, so a network
whose first all-disk charts are over a set's bound cannot pass it. Needs
the mlcore module (and torch to export a checkpoint). Never run in CI.

    /usr/bin/python3 tools/ml/eval/walk_screen.py walk CK.pt --sets SETS --walks W --set bored large --jobs 15
"""

import argparse
import json
import multiprocessing
import os
import shutil
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "seam"), os.path.join(HERE, "..", "data")]
import charts as chartlib  # noqa: E402
from polymesh import read_off  # noqa: E402
from procedural import write_meshes  # noqa: E402

# The teacher's charts x 1.25 on each set at High (seam_report.md): the
# chart bound a kept cut must stay within.
CHART_BOUNDS = {"validation": 7.0, "cgal": 11.2, "bored": 12.1, "large": 26.1, "stepped": 22.9, "turned": 12.5}
BUDGET = 2000  # High


def generated_sets():
    """(set, prefix, make, seeds) of the sets drawn from the generators."""
    import bored_meshes
    import large_meshes
    import stepped_meshes
    import turned_meshes
    return [("bored", "bored", bored_meshes.make_bored, range(601, 680, 2)),
            ("large", "large", large_meshes.make_large, range(400, 480)),
            ("stepped", "stepped", stepped_meshes.make_stepped, range(400, 600)),
            ("turned", "turned", turned_meshes.make_turned, range(300, 400))]


def make_sets(args):
    import seam_eval
    with open(os.path.join(HERE, "splits.json")) as stream:
        splits = json.load(stream)
    held = set(splits["test"]["cgal"]) | set(splits["validation"]["cgal"])
    cgal = [f[:-4] for f in os.listdir(args.data) if f.startswith("cgal_") and f.endswith(".off")
            and f[len("cgal_"):-4] not in held]
    copied = {"validation": seam_eval.held_out_names("validation"), "cgal": cgal}
    for name, stems in copied.items():
        os.makedirs(os.path.join(args.out, name), exist_ok=True)
        present = [s for s in stems if os.path.exists(os.path.join(args.data, s + ".off"))]
        for stem in present:
            shutil.copy(os.path.join(args.data, stem + ".off"), os.path.join(args.out, name))
        print(f"{name}: {len(present)} meshes")
    for name, prefix, make, seeds in generated_sets():
        count = write_meshes(os.path.join(args.out, name), prefix, seeds, make, f"{prefix}.json")
        print(f"{name}: {count} meshes")


_WORKER = {}


def _walk_init(model_path):
    import graph_io
    mlcore = graph_io.load_mlcore()
    with open(model_path, "rb") as stream:
        _WORKER.update(mlcore=mlcore, model=mlcore.load_seam_model(stream.read()))


def first_all_disk_state(graph, chosen):
    """The first prefix length of the walk at which every chart is a disk,
    or None when the walk never stands there."""
    import samples
    state = np.zeros(len(graph.src), dtype=np.uint8)
    for t in range(len(chosen) + 1):
        if t:
            state[chosen[t - 1]] = 1
        if samples.all_disks(graph.state_features(state)[2]):
            return t
    return None


def _cut(mesh, chosen, count):
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[chosen[:count]] = True
    return chartlib.disk_area_share(mesh, seams), chartlib.chart_count(mesh, seams)


def _walk_one(job):
    import graph_io
    import model_seams
    set_dir, walk_dir, name, biases, scale = job
    mlcore = _WORKER["mlcore"]
    mesh = read_off(os.path.join(set_dir, name + ".off"))
    graph = graph_io.SeamGraph(mlcore, mesh)
    chosen, curve = model_seams.cached_walk(mlcore, _WORKER["model"], mesh, BUDGET, walk_dir, name, graph)
    first = first_all_disk_state(graph, chosen)
    row = {"first": first, "first_cut": _cut(mesh, chosen, len(chosen) if first is None else first), "kept": {}}
    for bias in biases:
        biased = model_seams.biased_curve(curve, bias, scale) if bias or scale != 1.0 else curve
        row["kept"][bias] = _cut(mesh, chosen, model_seams.kept_count(mlcore, chosen, biased))
    return name, row


def _model_file(path, out_dir):
    if path.endswith(".safetensors"):
        return path
    target = os.path.join(out_dir, "model.safetensors")
    subprocess.run([sys.executable, os.path.join(HERE, "..", "seam", "export.py"), path, "--output", target,
                    "--manifest", ""], check=True, stdout=subprocess.DEVNULL)
    return target


def walk(args):
    os.makedirs(args.walks, exist_ok=True)
    model_path = _model_file(args.model, args.walks)
    biases = args.stop_bias or [0.0]
    with multiprocessing.Pool(args.jobs, initializer=_walk_init, initargs=(model_path,)) as pool:
        for set_name in args.set:
            set_dir, walk_dir = os.path.join(args.sets, set_name), os.path.join(args.walks, set_name)
            os.makedirs(walk_dir, exist_ok=True)
            names = sorted(f[:-4] for f in os.listdir(set_dir) if f.endswith(".off"))
            jobs = [(set_dir, walk_dir, n, biases, args.stop_scale) for n in names]
            rows = dict(pool.imap_unordered(_walk_one, jobs))
            print(summary_line(set_name, rows, biases, args.stop_scale), flush=True)


def summary_line(set_name, rows, biases, scale=1.0):
    open_walks = sorted(n for n, r in rows.items() if r["first"] is None)
    disk, charts = (np.mean([r["first_cut"][i] for r in rows.values()]) for i in (0, 1))
    parts = [f"{set_name}: {len(rows) - len(open_walks)}/{len(rows)} reach all disks, there disk {disk:.3f} "
             f"charts {charts:.2f} (bound {CHART_BOUNDS.get(set_name, float('nan')):.1f})"]
    for bias in biases:
        kept_disk, kept_charts = (np.mean([r["kept"][bias][i] for r in rows.values()]) for i in (0, 1))
        at = f"{bias:+.2f}" if scale == 1.0 else f"scale {scale} bias {bias:+.2f}"
        parts.append(f"kept at {at}: disk {kept_disk:.3f} charts {kept_charts:.1f}")
    if open_walks:
        parts.append(f"never all disks: {' '.join(open_walks[:8])}")
    return "; ".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("stage", choices=("sets", "walk"))
    parser.add_argument("model", nargs="?", help="checkpoint or model file (walk)")
    parser.add_argument("--data", help="the meshes of procedural.py and cgal_meshes.py (sets)")
    parser.add_argument("--out", help="where the sets go (sets)")
    parser.add_argument("--sets", help="the folder that sets wrote (walk)")
    parser.add_argument("--walks", help="where the walks are kept, one folder per set (walk)")
    parser.add_argument("--set", nargs="+", default=list(CHART_BOUNDS), choices=list(CHART_BOUNDS))
    parser.add_argument("--stop-bias", type=float, nargs="*", help="what the peak rule keeps at these biases")
    parser.add_argument("--stop-scale", type=float, default=1.0, help="the stop logit's scale, before each bias")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if args.stage == "sets":
        if not (args.data and args.out):
            parser.error("sets needs --data and --out")
        make_sets(args)
    else:
        if not (args.model and args.sets and args.walks):
            parser.error("walk needs MODEL, --sets and --walks")
        walk(args)


if __name__ == "__main__":
    main()
