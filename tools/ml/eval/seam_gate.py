"""The seam suggestion gate at the program's defaults, on a split kept apart
from every earlier choice: what the program suggests (its whole seam
request through mlcore: the shipped model's walk at the Mid effort of 400
edges, the peak rule at Cut Density Mid with the floor of 0.8, and the
normal-chart cut where the walk leaves a piece without a usable cut),
against the teacher, the dihedral cut graph and xatlas (xatlas_seams.py),
after the program's unwrap; procedural and real meshes reported apart,
each with its own gate.

The split (eval/splits.json, "gate"): on the test side procedural seeds
32,000 to 32,079 (never trained on or looked at: procedural training used
seeds below 4,500), and real meshes from sources the seam scripts never
trained on: a drawn part of the CGAL meshes that data/cgal_meshes.py leaves
out for their origin (scans and artist models, used here as they are:
largest manifold component, 200 to 10,000 faces; never committed, never
shipped) and assimp-testmodels' Wuson. The test side is run once, for the
final gate.

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 32000 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --data D --report OUT.json

Once that test side had been looked at, a second one ("gate2") was drawn
on 2 January 2027 for the next look: procedural seeds 40,000 to 40,079 and
the real meshes that data/debian_meshes.py prepares from two Debian
packages no seam script had read (Sweet Home 3D's furniture, OpenSCAD's
examples); their names are the split.

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 40000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate2 --data D --report OUT.json

After gate2's look a third ("gate3") was drawn on 2 January 2027:
procedural seeds 50,000 to 50,079 and the real meshes data/debian_meshes.py
--sources gate3 prepares from five more Debian packages (KiCad's 3D part
models, and the artist models of four games). Both go into one folder, and
one command runs the look:

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 50000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate3 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate3 --data D --report OUT.json

A fourth ("gate4") was drawn on 2 January 2027 while a new model trained:
procedural seeds 60,000 to 60,079 and the real meshes data/debian_meshes.py
--sources gate4 prepares from Debian packages of mostly artist characters,
animals and props (0 A.D., FlightGear, OpenArena, Red Eclipse, Stellarium's
small-body shapes, MegaGlest, TORCS):

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 60000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate4 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate4 --data D --report OUT.json

A fifth ("gate5") was drawn on 2 January 2027 after gate4's look:
procedural seeds 70,000 to 70,079 and the real meshes data/debian_meshes.py
--sources gate5 prepares from the 0 A.D. and FlightGear files gate4's draws
did not take, less any mesh like one of gate4's or gate3's (G4 and G3:
their prepared folders):

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 70000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate5 --exclude-like G4 --exclude-like G3 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate5 --data D --report OUT.json

A sixth ("gate6") was drawn on 2 January 2027 at 18:46 UTC:
procedural seeds 80,000 to 80,079 and the real meshes data/debian_meshes.py
--sources gate6 prepares from the 0 A.D. and FlightGear files neither
gate4's nor gate5's draws took, less any mesh like one of gate4's or
gate5's (G4 and G5: their prepared folders):

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 80000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate6 --exclude-like G4 --exclude-like G5 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate6 --data D --report OUT.json

A seventh ("gate7") was drawn on 2 January 2027 at 19:00 UTC:
procedural seeds 90,000 to 90,079 and the real meshes data/debian_meshes.py
--sources gate7 prepares from the 0 A.D. and FlightGear files none of
gate4's, gate5's and gate6's draws took, less any mesh like one of theirs
(G4, G5 and G6: their prepared folders):

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 90000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate7 --exclude-like G4 --exclude-like G5 --exclude-like G6 --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate7 --data D --report OUT.json

An eighth ("gate8") was drawn on 3 January 2027 with organic shapes in
it, each mesh reported by its kind (procedural, organic, hard-surface):
procedural seeds 100,000 to 100,079, organic creatures of seeds 100,000 to
100,039, and the real meshes data/debian_meshes.py --sources gate8 prepares
from UFO: Alien Invasion's and Lugaru's models (their packages unpacked
into P with dpkg-deb -x), tagged organic or hard-surface there:

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 100000 --out D
    /usr/bin/python3 tools/ml/data/organic_meshes.py --count 40 --first-seed 100000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate8 --package-root P --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate8 --data D --report OUT.json

A ninth ("gate9") was drawn on 3 January 2027 at 07:27 UTC: procedural
seeds 110,000 to 110,079, organic creatures of seeds 110,000 to 110,039,
and the hard-surface meshes data/debian_meshes.py --sources gate9 prepares
from CRRCSim's and Stormbaan Coureur's models (their packages unpacked
into P with dpkg-deb -x):

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 110000 --out D
    /usr/bin/python3 tools/ml/data/organic_meshes.py --count 40 --first-seed 110000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate9 --package-root P --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate9 --data D --report OUT.json

A tenth ("gate10") was drawn on 3 January 2027 at 10:15 UTC: procedural
seeds 120,000 to 120,079, organic creatures of seeds 120,000 to 120,039,
and the meshes data/debian_meshes.py --sources gate10 prepares from
glmark2's, GLTron's, Irrlicht's, PrusaSlicer's and Cura's models (their
packages unpacked into P with dpkg-deb -x), tagged organic or hard-surface
there:

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 120000 --out D
    /usr/bin/python3 tools/ml/data/organic_meshes.py --count 40 --first-seed 120000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate10 --package-root P --out D
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate10 --data D --report OUT.json

An eleventh ("gate11") was drawn on 3 January 2027 at 12:42 UTC:
procedural seeds 130,000 to 130,079, organic creatures of seeds 130,000 to
130,039, and the meshes data/debian_meshes.py --sources gate11 prepares
from Open Inventor's, s3d's, Sweet Home 3D's and Qt Data Visualization's
sample models (their packages unpacked into P with dpkg-deb -x; G10 is
gate10's prepared folder, G2 one of gate2's Sweet Home 3D furniture
prepared the same way, so that no mesh of theirs comes back: none did),
tagged organic or hard-surface there:

    /usr/bin/python3 tools/ml/data/procedural.py --count 80 --first 130000 --out D
    /usr/bin/python3 tools/ml/data/organic_meshes.py --count 40 --first-seed 130000 --out D
    /usr/bin/python3 tools/ml/data/debian_meshes.py --sources gate11 --package-root P --out D \
        --exclude-like G10 --exclude-like G2
    /usr/bin/python3 tools/ml/eval/seam_gate.py --split gate11 --data D --report OUT.json

Beside the means, every mesh of a group must unwrap the program's way
within 1.3 conformal and area distortion with nothing folded (the worst
meshes are printed); the group's mean charts must stay within 1.25 times
the mean of each mesh's fewest charts among the reference cuts within
that bound (CHART_REFERENCES; the teacher's own chart bound is printed,
not gated); and each method's seams are described by their
excess length and turning (seam_paths.py) and the texel density spread
(metrics.py), mean and worst over the group.

Choices (the fallback's thresholds and joins) are made on --validation:
procedural seeds 31,000 to 31,079, organic creatures of seeds 31,000 to
31,039 (organic_meshes.py --first-seed 31000 --count 40 into the same
folder), the other part of those CGAL meshes (the cow among them; the
scans and animals tagged organic) and the CGAL files of eval/splits.json's
held-out lists (which earlier model choices looked at, but the non-learned
fallback never learnt from).
"""

import argparse
import json
import multiprocessing
import os
import sys
import tarfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "seam"), os.path.join(HERE, "..", "data")]
import baselines  # noqa: E402
import cgal_meshes  # noqa: E402
import graph_io  # noqa: E402
import metrics  # noqa: E402
import seam_eval  # noqa: E402
import xatlas_seams  # noqa: E402
from polymesh import read_off, write_off  # noqa: E402

MIN_FACES, MAX_FACES = 200, 10000
# Every mesh of a split, not only their mean, must unwrap the program's way
# within this conformal and area distortion, with no more folded than the
# program's own check lets pass as the solve's rounding.
MESH_DISTORTION_BOUND = 1.3
MESH_FOLDED_SHARE = 1e-5
# Shown beside the gate's means: the seam paths' shape (seam_paths.py), the
# texel density spread and the seams' visibility (metrics.py).
SHAPE_FIGURES = ("excess", "excess_worst", "turning", "density_spread", "visibility")
WORST_SHOWN = 5
KINDS = ("procedural", "organic", "hard-surface", "real")
MID = {"budget": 400, "stop_confidence": 0.95, "min_stop_confidence": 0.8}
# The chart bound's reference on each mesh: the fewest charts of these cuts
# that unwrap within the per-mesh bound there (xatlas's when none does), so
# that some cut within the distortion bound meets it. The teacher alone
# made a bound no such cut could meet where it breaks the distortion bound
# itself, as on every organic creature but one. xatlas flattens with little
# distortion, more charts than 1.3 needs, and keeps a flat ring as one
# chart: a slit opens it into a disk without adding a chart, so its count
# holds.
CHART_REFERENCES = ("teacher", "dihedral60_cut_graph", "xatlas")


def write_real_meshes(out, stems, extra_sources=()):
    """real_NAME.off for every usable real source of `stems` (CGAL) and of
    `extra_sources` (OFF files); their names."""
    names = []
    with tarfile.open(cgal_meshes.ARCHIVE) as archive:
        for member in archive.getmembers():
            stem = os.path.basename(member.name)[:-4]
            if not member.name.endswith(".off") or stem not in stems:
                continue
            path = os.path.join(out, f"real_{stem}.off")
            with open(path, "wb") as stream:
                stream.write(archive.extractfile(member).read())
            if keep_as_is(path):
                names.append(f"real_{stem}")
    for source in extra_sources:
        stem = os.path.basename(source)[:-4]
        path = os.path.join(out, f"real_{stem}.off")
        with open(source, "rb") as stream, open(path, "wb") as copy:
            copy.write(stream.read())
        if keep_as_is(path):
            names.append(f"real_{stem}")
    return names


def prepared_real_meshes(folder, names):
    """The names of meshes a preparation script wrote into `folder`; all of
    them must be there, since the split is their whole list."""
    missing = [n for n in names if not os.path.exists(os.path.join(folder, n + ".off"))]
    if missing:
        raise SystemExit(f"{len(missing)} prepared meshes missing in {folder}, e.g. {missing[:3]}")
    return list(names)


def keep_as_is(path):
    """Rewrites the file as its largest manifold component; False (and no
    file) when that is not manifold or outside the face range."""
    try:
        mesh = read_off(path)
        mesh = mesh.submesh(max(mesh.components(), key=len))
        ok = mesh.is_manifold() and MIN_FACES <= len(mesh.faces) <= MAX_FACES
    except (ValueError, IndexError):
        ok = False
    if ok:
        write_off(path, mesh)
    else:
        os.remove(path)
    return ok


def organic_creatures(folder, side):
    """The names of the side's organic creatures (data/organic_meshes.py
    seeds); every seed's mesh must be there unless the generator skipped
    it, which its index says."""
    count = side.get("organic_seed_count", 0)
    if not count:
        return []
    first = side["organic_first_seed"]
    index = os.path.join(folder, "organic.json")
    if not os.path.exists(index):
        raise SystemExit(f"no organic.json in {folder}: run data/organic_meshes.py --first-seed {first} --count {count}")
    with open(index) as stream:
        made = {entry["name"] for entry in json.load(stream)}
    return [f"organic_{s:05d}" for s in range(first, first + count) if f"organic_{s:05d}" in made]


def mesh_kinds(side, procedural, creatures, real):
    """Each mesh's kind, reported apart: procedural shapes, organic ones
    (creatures and the side's real organic meshes) and hard-surface; a
    side without an organic list (the sides drawn before kinds were
    reported) keeps its real meshes together as real."""
    organic = set(side.get("organic", []))
    tagged = "organic" in side
    kinds = {n: "procedural" for n in procedural}
    kinds.update({n: "organic" for n in creatures})
    for name in real:
        kinds[name] = ("organic" if name in organic or name[5:] in organic else "hard-surface") if tagged else "real"
    return kinds


def program_seams(mlcore, mesh, chart_fallback):
    """The program's suggestion as a mask over the mesh's edges, and its time."""
    index = {tuple(e): i for i, e in enumerate(mesh.edges.tolist())}
    started = time.perf_counter()
    pairs = mlcore.seam_request(mesh.positions.astype(np.float32), mesh.faces, chart_fallback=chart_fallback, **MID)
    seconds = time.perf_counter() - started
    seams = np.zeros(mesh.edge_count, dtype=bool)
    seams[[index[tuple(p)] for p in pairs]] = True
    return seams, seconds


def evaluate_mesh(path):
    mlcore = graph_io.load_mlcore()
    mesh = read_off(path)
    openness = mlcore.vertex_openness(mesh.positions.astype(np.float32), mesh.faces)
    row = {}
    for name, fallback in (("program", True), ("walk_only", False)):
        seams, seconds = program_seams(mlcore, mesh, fallback)
        row[name] = metrics.seam_figures(mesh, seams, with_paths=True, openness=openness)
        row[name]["seconds"] = seconds
        row[name]["cut"] = bool(seams.any())
    for name, method in dict(baselines.BASELINES, xatlas=xatlas_seams.xatlas_seams).items():
        seams = method(mesh)
        row[name] = metrics.seam_figures(mesh, seams, with_paths=True, openness=openness)
        row[name]["cut"] = bool(seams.any())
    row["faces"] = len(mesh.faces)
    return os.path.basename(path)[:-4], row


def within_mesh_bound(figures):
    return max(figures["conformal"], figures["area"]) <= MESH_DISTORTION_BOUND and figures["folded"] <= MESH_FOLDED_SHARE


def reference_charts(row):
    """The fewest charts of a reference cut within the per-mesh bound on
    this mesh, or xatlas's when no reference is within it."""
    within = [row[m]["charts"] for m in CHART_REFERENCES if within_mesh_bound(row[m])]
    return min(within) if within else row["xatlas"]["charts"]


def mesh_bound(rows, method):
    """(passed, lines): every mesh within the per-mesh bound, and the worst
    meshes by their larger distortion."""
    def worst(row):
        return max(row[method]["conformal"], row[method]["area"])

    over = [n for n, r in rows.items() if not within_mesh_bound(r[method])]
    lines = [f"every mesh within {MESH_DISTORTION_BOUND} conformal and area, folded at most {MESH_FOLDED_SHARE}: "
             f"{len(rows) - len(over)} of {len(rows)} ({'pass' if not over else 'FAIL'})"]
    for name in sorted(rows, key=lambda n: -worst(rows[n]))[:WORST_SHOWN]:
        f = rows[name][method]
        lines.append(f"  {name}: conformal {f['conformal']:.3f}, area {f['area']:.3f}, folded {f['folded']:.5f}, "
                     f"{f['charts']} charts")
    return not over, lines


def shape_lines(rows, methods):
    """Mean and worst (largest) over meshes of the seams' excess length,
    turning, the texel density spread and the seams' visibility."""
    lines = []
    for method in methods:
        parts = []
        for figure in SHAPE_FIGURES:
            values = [r[method][figure] for r in rows.values() if figure in r[method]]
            if values:
                parts.append(f"{figure} mean {np.mean(values):.3f} worst {np.max(values):.3f}")
        lines.append(f"{method} seams: " + ", ".join(parts))
    return lines


def chart_reference_line(rows):
    """The chart reference's mean, and how many meshes each reference is
    within the per-mesh bound on."""
    reference = float(np.mean([reference_charts(r) for r in rows.values()]))
    counts = ", ".join(f"{m} within on {sum(within_mesh_bound(r[m]) for r in rows.values())}"
                       for m in CHART_REFERENCES)
    return reference, (f"chart reference (fewest charts of an in-bound cut per mesh): mean {reference:.2f}; {counts} "
                       f"of {len(rows)}")


def report_group(title, rows):
    methods = ("program", "walk_only", "teacher", "dihedral60_cut_graph", "xatlas")
    summary = {m: {f: float(np.mean([r[m][f] for r in rows.values()])) for f in seam_eval.FIGURES} for m in methods}
    print(f"\n## {title}\n")
    print(seam_eval.markdown(summary, len(rows)))
    reference, reference_line = chart_reference_line(rows)
    lines = [reference_line]
    for method in ("program", "walk_only"):
        gated = dict(summary, model=summary[method])
        passed, reasons = seam_eval.gate(gated, chart_reference=reference)
        left = sorted(n for n, r in rows.items() if r["teacher"]["cut"] and not r[method]["cut"])
        passed = passed and not left
        reasons.append(f"meshes the teacher cuts left without a suggestion: {len(left)} {left[:8]}")
        within, bound_lines = mesh_bound(rows, method)
        passed = passed and within
        reasons += bound_lines
        lines.append(f"{method}: gate {'passed' if passed else 'failed'}")
        lines += [f"  {r}" for r in reasons]
    lines += shape_lines(rows, methods)
    seconds = [r["program"]["seconds"] for r in rows.values()]
    lines.append(f"program time per mesh: mean {np.mean(seconds):.2f} s, max {np.max(seconds):.2f} s")
    print("\n".join(lines))
    return {"summary": summary, "chart_reference": reference, "gate": lines}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", required=True, help="folder with the split's procedural meshes (proc_32000 on, proc_40000 on with --split gate2, "
                        "proc_50000 on with --split gate3, proc_60000 on with --split gate4, proc_70000 on with --split gate5, "
                        "proc_80000 on with --split gate6, proc_90000 on with --split gate7, proc_100000 and organic_100000 on "
                        "with --split gate8, proc_110000 and organic_110000 on with --split gate9, proc_120000 and "
                        "organic_120000 on with --split gate10, proc_130000 and organic_130000 on with --split gate11, "
                        "proc_31000 and organic_31000 on with --validation)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--report", help="per-mesh figures and the summaries (JSON)")
    parser.add_argument("--split", default="gate",
                        help="splits.json entry whose test side to run (gate2: seeds from 40,000 and the meshes "
                        "data/debian_meshes.py prepares into --data; gate3: seeds from 50,000 and those of "
                        "debian_meshes.py --sources gate3; gate4: seeds from 60,000 and those of --sources gate4; gate5: seeds "
                        "from 70,000 and those of --sources gate5; gate6: seeds from 80,000 and those of "
                        "--sources gate6; gate7: seeds from 90,000 and those of --sources gate7; gate8: seeds and "
                        "organic seeds from 100,000 and those of --sources gate8; gate9: seeds and organic seeds "
                        "from 110,000 and those of --sources gate9; gate10: seeds and organic seeds from 120,000 and "
                        "those of --sources gate10; gate11: seeds and organic seeds from 130,000 and those of "
                        "--sources gate11)")
    parser.add_argument("--validation", action="store_true",
                        help="the split for choices instead (splits.json's gate validation side and the CGAL files "
                        "of its test and validation lists, as they are)")
    args = parser.parse_args()
    with open(os.path.join(HERE, "splits.json")) as stream:
        splits = json.load(stream)
    side = splits["gate"]["validation"] if args.validation else splits[args.split]["test"]
    first, count = side["procedural_first_seed"], side["procedural_seed_count"]
    procedural = [f"proc_{s:05d}" for s in range(first, first + count)
                  if os.path.exists(os.path.join(args.data, f"proc_{s:05d}.off"))]
    stems = set(side.get("real", []))
    if args.validation:
        stems |= set(splits["test"]["cgal"] + splits["validation"]["cgal"])
    real = write_real_meshes(args.data, stems, side.get("assimp", []))
    real += prepared_real_meshes(args.data, side.get("prepared", []))
    creatures = organic_creatures(args.data, side)
    paths = [os.path.join(args.data, n + ".off") for n in procedural + creatures + real]
    with multiprocessing.Pool(args.jobs) as pool:
        rows = dict(pool.map(evaluate_mesh, paths, chunksize=1))
    out = {"meshes": rows}
    kinds = mesh_kinds(side, procedural, creatures, real)
    out["kinds"] = kinds
    for kind in KINDS:
        names = [n for n in procedural + creatures + real if kinds[n] == kind]
        if names:
            out[kind] = report_group(f"{kind} ({len(names)})", {n: rows[n] for n in names})
    if args.report:
        with open(args.report, "w") as stream:
            json.dump(out, stream, indent=1)


if __name__ == "__main__":
    main()
