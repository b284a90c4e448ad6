"""Evaluates seams on the held-out meshes of splits.json: for each method
(the baselines, and the trained model when given) the mean over meshes of
the share of area in disk charts, the distortion after the program's
unwrap, seam length / sqrt(area) and the chart count. Needs the meshes made
by tools/ml/data (procedural.py, cgal_meshes.py) in one folder and
tools/unwrap_cli built (cmake -DTV_BUILD_UNWRAP_CLI=ON).

    /usr/bin/python3 tools/ml/eval/seam_eval.py --data DIR [--model FILE] [--report OUT.json]
"""

import argparse
import json
import multiprocessing
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "seam"), os.path.join(HERE, "..", "data")]
import baselines  # noqa: E402
import metrics  # noqa: E402
from polymesh import read_off  # noqa: E402

FIGURES = ("disk_share", "conformal", "area", "folded", "seam_length", "charts")


def held_out_names(split="test"):
    with open(os.path.join(HERE, "splits.json")) as stream:
        splits = json.load(stream)
    part = splits[split]
    block = splits["procedural_seed_block"]
    names = [f"proc_{s:05d}" for s in range(splits["procedural_seed_count"])
             if (s // block) % 10 == part["procedural_seed_blocks_mod_10"]]
    return names + [f"cgal_{stem}" for stem in part["cgal"]]


def _methods(model_path, with_baselines=True, budget=None, walks=None, calibration=(1.0, 0.0), cut_density=None):
    """The baselines and the model; calibration is the stop logit's (scale,
    bias), as export.py --stop-scale and --stop-bias."""
    methods = dict(baselines.BASELINES) if with_baselines else {}
    if model_path:
        import model_seams  # noqa: E402  (needs the mlcore module)
        scale, bias = calibration
        methods["model"] = model_seams.seams_from_model(model_path, budget or model_seams.MAX_NEW_SEAMS, walks,
                                                        bias, cut_density or model_seams.DEFAULT_CUT_DENSITY, scale)
    return methods


def evaluate_mesh(job):
    path, model_path, with_baselines, budget, walks, calibration, cut_density = job
    mesh = read_off(path)
    stem = os.path.basename(path)[:-4]
    row = {}
    for name, method in _methods(model_path, with_baselines, budget, walks, calibration, cut_density).items():
        row[name] = metrics.seam_figures(mesh, method(mesh, stem) if name == "model" else method(mesh))
    return stem, row


def summarise(rows):
    """Mean of every figure per method over the meshes."""
    methods = sorted({m for row in rows.values() for m in row})
    return {m: {f: float(np.mean([row[m][f] for row in rows.values()])) for f in FIGURES} for m in methods}


# The shipping gate: the model's share of area in disk charts at least the
# cut-graph baseline's, its distortions within DISTORTION_MARGIN of the
# teacher's and its chart count within CHART_MARGIN of a reference's: the
# teacher's, unless the caller gives a reference mean of its own (the seam
# gate's, from cuts within its per-mesh distortion bound), when the
# teacher's chart bound is only reported.
DISTORTION_MARGIN = 0.10
CHART_MARGIN = 0.25


def gate(summary, chart_reference=None):
    """(passed, reasons) of the model against the baselines."""
    model, teacher, cut = summary["model"], summary["teacher"], summary["dihedral60_cut_graph"]
    teacher_charts = ("charts", model["charts"] <= teacher["charts"] * (1 + CHART_MARGIN), model["charts"],
                      teacher["charts"] * (1 + CHART_MARGIN))
    checks = [
        ("area in disk charts", model["disk_share"] >= cut["disk_share"], model["disk_share"], cut["disk_share"]),
        ("conformal distortion", model["conformal"] <= teacher["conformal"] * (1 + DISTORTION_MARGIN),
         model["conformal"], teacher["conformal"] * (1 + DISTORTION_MARGIN)),
        ("area distortion", model["area"] <= teacher["area"] * (1 + DISTORTION_MARGIN), model["area"],
         teacher["area"] * (1 + DISTORTION_MARGIN)),
    ]
    reported = []
    if chart_reference is None:
        checks.append(teacher_charts)
    else:
        bound = chart_reference * (1 + CHART_MARGIN)
        checks.append(("charts against the in-bound reference", model["charts"] <= bound, model["charts"], bound))
        reported.append(("charts against the teacher", *teacher_charts[1:]))
    reasons = [f"{name}: {value:.3f} against {bound:.3f} ({'pass' if ok else 'FAIL'})"
               for name, ok, value, bound in checks]
    reasons += [f"{name} (reported, not gated): {value:.3f} against {bound:.3f} ({'within' if ok else 'over'})"
                for name, ok, value, bound in reported]
    return all(ok for _, ok, _, _ in checks), reasons


def markdown(summary, count):
    lines = [f"Held-out meshes: {count}. Means over meshes; distortion 1 is none.", "",
             "| method | area in disk charts | conformal distortion | area distortion | area folded | "
             "seam length / sqrt(area) | charts |", "|---|---|---|---|---|---|---|"]
    for method, f in summary.items():
        lines.append(f"| {method} | {f['disk_share']:.3f} | {f['conformal']:.3f} | {f['area']:.3f} | "
                     f"{f['folded']:.4f} | {f['seam_length']:.2f} | {f['charts']:.1f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True, help="folder with the proc_*.off and cgal_*.off meshes")
    parser.add_argument("--model", help="a seam.safetensors to evaluate along with the baselines")
    parser.add_argument("--split", default="test", choices=("test", "validation", "every"),
                        help="the held-out split of splits.json, or every mesh in --data (meshes made "
                        "apart from the training data, to choose checkpoints on)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--budget", type=int, help="the walk's max_new_seams (default 400, the Mid effort; "
                        "High is 2000)")
    parser.add_argument("--walks", help="keep the model's walks in this folder and reuse them (the walk does not "
                        "depend on the stop bias; a folder holds the walks of one model file and budget)")
    parser.add_argument("--stop-bias", type=float, default=0.0,
                        help="added to the stop logit of the walk's curve, as export.py --stop-bias")
    parser.add_argument("--stop-scale", type=float, default=1.0,
                        help="multiplies the stop logit of the walk's curve, as export.py --stop-scale")
    parser.add_argument("--cut-density", default="mid", choices=("low", "mid", "high"),
                        help="the suggestions panel's Cut Density, which sets the relative height of the stop "
                        "curve's peak (the program starts at mid)")
    parser.add_argument("--skip-baselines", action="store_true", help="evaluate only the model")
    parser.add_argument("--baselines-report", help="take the baselines' figures from this earlier --report")
    parser.add_argument("--report", help="write the per-mesh figures and the summary here (JSON)")
    args = parser.parse_args()
    names = (sorted(f[:-4] for f in os.listdir(args.data) if f.endswith(".off")) if args.split == "every"
             else held_out_names(args.split))
    paths = [os.path.join(args.data, n + ".off") for n in names]
    missing = [p for p in paths if not os.path.exists(p)]
    paths = [p for p in paths if os.path.exists(p)]
    if missing:
        print(f"{len(missing)} held-out meshes are not in {args.data} (outside the face range or not made)")
    if args.walks:
        os.makedirs(args.walks, exist_ok=True)
    with multiprocessing.Pool(args.jobs) as pool:
        with_baselines = not (args.skip_baselines or args.baselines_report)
        calibration = (args.stop_scale, args.stop_bias)
        jobs = [(p, args.model, with_baselines, args.budget, args.walks, calibration, args.cut_density) for p in paths]
        rows = dict(pool.map(evaluate_mesh, jobs, chunksize=1))
    if args.baselines_report:
        with open(args.baselines_report) as stream:
            earlier = json.load(stream)["meshes"]
        for name, row in rows.items():
            row.update({m: f for m, f in earlier[name].items() if m in baselines.BASELINES})
    summary = summarise(rows)
    print(markdown(summary, len(rows)))
    if "model" in summary and "teacher" in summary:
        passed, reasons = gate(summary)
        print("\n".join(["", f"gate: {'passed' if passed else 'failed'}"] + reasons))
    if args.report:
        with open(args.report, "w") as stream:
            json.dump({"summary": summary, "meshes": rows}, stream, indent=1)


if __name__ == "__main__":
    main()
