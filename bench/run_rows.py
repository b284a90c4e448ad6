#!/usr/bin/env python3
"""Every performance row of the README's table, measured in one run beside
its peer or goal, from an optimised build folder; builds nothing.

    bench/run_rows.py <build folder> [--runs N] [--cpus LIST] [--smoke]
                      [--only REGEX] [--no-window]

Each row runs its program from <build folder>/bench (the window rows run
<build folder>/tavrilo through bench/window_timing.py) pinned with taskset
to as many CPUs of --cpus (default 0-3) as the row asks, and reads the
load average before and after. Rows that compare with a peer run both in
the same program, N times in turn (alternated); the others take N
repetitions in one run. The figure is the median; the table gives the
range beside it. A row whose 1M-face case needs more memory than is
available is skipped with a note, and rows run one after another, never
two at once. --smoke runs each row once at its smallest size, to check the
script. The table goes to standard output; each program's own output to
<build folder>/run-rows/.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

FRAME_MS = 8.3  # one frame at 120 Hz
HERE = os.path.dirname(os.path.abspath(__file__))


def plain_name(run_name):
    """A benchmark's name without the repetition and minimum-time settings
    that cases registered with them carry in their names."""
    return re.sub(r"/(repeats|min_time):[0-9.]+", "", run_name)


class Job:
    """One program run (or N alternated runs) whose results rows read."""

    def __init__(self, program, pattern, cpus, alternate=False, memory_gb=0, extra=(), cold_first=False):
        self.program, self.pattern, self.cpus = program, pattern, cpus
        self.alternate, self.memory_gb, self.extra = alternate, memory_gb, list(extra)
        # One more repetition, the first, which the rows leave out.
        self.cold_first = cold_first


class WindowJob:
    """bench/window_timing.py's rows, on its own Xvfb display."""

    def __init__(self, rows, cpus):
        self.rows, self.cpus, self.memory_gb = rows, cpus, 0


class Row:
    """One line of the table: the jobs it reads (run once each, shared with
    other rows) and figure(results) -> (figure, peer or goal, met or None),
    or None when the runs gave nothing."""

    def __init__(self, name, jobs, figure, smallest=True):
        self.name, self.figure, self.smallest = name, figure, smallest
        self.jobs = jobs if isinstance(jobs, list) else [jobs]


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0.0


def cpu_list(ranges):
    """The CPUs of a taskset list such as "0-3,8"."""
    cpus = []
    for part in ranges.split(","):
        lo, _, hi = part.partition("-")
        cpus += range(int(lo), int(hi or lo) + 1)
    return cpus


def to_ms(entry, key="real_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry.get("time_unit", "ns")]
    return entry[key] * scale


class Runner:
    def __init__(self, args):
        self.args = args
        self.cpus = cpu_list(args.cpus)
        self.out_dir = os.path.join(args.build, "run-rows")
        os.makedirs(self.out_dir, exist_ok=True)
        self.done = {}  # id(job) -> results

    def pinned(self, count):
        return ",".join(str(c) for c in self.cpus[:count])

    def google_benchmark(self, job, repetitions, tag):
        program = os.path.join(self.args.build, "bench", job.program)
        tag = f"{len(self.done)}-{tag}"  # one file per job and run
        out = os.path.join(self.out_dir, f"{job.program}-{tag}.json")
        command = ["taskset", "-c", self.pinned(job.cpus), program, f"--benchmark_filter={job.pattern}",
                   f"--benchmark_repetitions={repetitions}", f"--benchmark_out={out}",
                   "--benchmark_out_format=json"] + job.extra
        with open(os.path.join(self.out_dir, f"{job.program}-{tag}.log"), "w") as log:
            subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, check=False)
        runs = {}
        # A program whose filter matched nothing leaves an empty file.
        if os.path.exists(out) and os.path.getsize(out) > 0:
            with open(out) as f:
                for entry in json.load(f).get("benchmarks", []):
                    if entry.get("run_type") == "iteration" and not entry.get("error_occurred"):
                        runs.setdefault(plain_name(entry["run_name"]), []).append(entry)
        return runs

    def window(self, job):
        program = os.path.join(self.args.build, "tavrilo")
        if not os.path.exists(program):
            return {}, "skipped: tavrilo not built"
        folder = os.path.join(self.out_dir, "window")
        command = ["taskset", "-c", self.pinned(job.cpus), sys.executable, os.path.join(HERE, "window_timing.py"),
                   program, folder] + job.rows
        with open(os.path.join(self.out_dir, "window_timing.log"), "w") as log:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=log, text=True, check=False)
            log.write(done.stdout)
        timing = {}
        for line in done.stdout.splitlines():
            found = re.match(r"\[timing\] (.+): ([0-9.]+)", line)
            if found:
                timing[found.group(1)] = float(found.group(2))
        return timing, None if done.returncode == 0 else f"window_timing.py exited with {done.returncode}"

    def run(self, job):
        if id(job) in self.done:
            return self.done[id(job)]
        results = {"before": load_average(), "runs": {}, "note": None}
        if job.memory_gb and available_gb() < job.memory_gb:
            results["note"] = f"skipped: needs {job.memory_gb} GB, {available_gb():.1f} GB available"
        elif isinstance(job, WindowJob):
            results["timing"], results["note"] = self.window(job)
        elif not os.path.exists(os.path.join(self.args.build, "bench", job.program)):
            results["note"] = f"skipped: {job.program} not built"
        else:
            n = 1 if self.args.smoke else self.args.runs
            rounds = [(1, f"run{i}") for i in range(n)] if job.alternate else [(n + job.cold_first, "run")]
            for repetitions, tag in rounds:
                for name, entries in self.google_benchmark(job, repetitions, tag).items():
                    results["runs"].setdefault(name, []).extend(entries)
        results["after"] = load_average()
        self.done[id(job)] = results
        return results


def times(results, name, key="real_time", skip_first=False):
    entries = results["runs"].get(name, [])
    values = [to_ms(e, key) for e in entries]
    return values[1:] if skip_first and len(values) > 1 else values


def spread(values, unit=" ms", digits=1):
    if not values:
        return None
    middle = statistics.median(values)
    text = f"{middle:.{digits}f}{unit}"
    if len(values) > 1:
        text += f" ({min(values):.{digits}f} to {max(values):.{digits}f})"
    return middle, text


def goal_row(name, key="real_time", goal=FRAME_MS, skip_first=False, goal_text=None):
    def figure(results):
        found = spread(times(results, name, key, skip_first))
        if not found:
            return None
        return found[1], goal_text or f"<= {goal} ms", found[0] <= goal
    return figure


def ratio_row(ours, peer, goal, peer_name):
    def figure(results):
        a, b = times(results, ours), times(results, peer)
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        found = spread(ratios, unit="", digits=2)
        if not found:
            return None
        return found[1], f"{peer_name}, <= {goal}", found[0] <= goal
    return figure


def growth_row(small, large, linear):
    def figure(results):
        a, b = times(results, small), times(results, large)
        if not a or not b:
            return None
        g = statistics.median(b) / statistics.median(a)
        return f"x{g:.2f}", f"x{linear} if linear", None
    return figure


def counter_row(name, ours_key, peer_key, peer_name):
    def figure(results):
        entries = results["runs"].get(name, [])
        if not entries:
            return None
        ours = statistics.median(e[ours_key] for e in entries)
        peers = [e[peer_key] for e in entries if peer_key in e]
        if not peers:
            return f"{ours:.3f}", f"{peer_name} did not run (see the program's log)", None
        peer = statistics.median(peers)
        return f"{ours:.3f}", f"{peer_name} {peer:.3f}, >= it", ours >= peer
    return figure


def build_rows():
    rows = []
    sizes = (("10k", 10000, 2, 0), ("100k", 100000, 2, 0), ("300k", 300000, 2, 0), ("1M", 1000000, 1, 14))
    edit_name = "BM_UpdateAfterTopologyEdit/faces:{}/edit:1/levels:{}/iterations:12/real_time"
    edits = []
    for label, faces, levels, gb in sizes:
        job = Job("tv_document_update_bench", f"BM_UpdateAfterTopologyEdit/faces:{faces}/edit:1/levels:{levels}/", 4,
                  memory_gb=gb)
        edits.append(job)
        rows.append(Row(f"update pass after a topology edit (quad split), {label}, level {levels}", job,
                        goal_row(edit_name.format(faces, levels)), smallest=faces == 10000))
    for small, large, linear in ((0, 1, 10), (1, 2, 3)):
        rows.append(Row(f"  growth {sizes[small][0]} -> {sizes[large][0]}, level 2", [edits[small], edits[large]],
                        growth_row(edit_name.format(sizes[small][1], 2), edit_name.format(sizes[large][1], 2),
                                   linear), smallest=False))

    first_edit = Job("tv_document_update_bench", "BM_FirstTopologyEditAfterBuild/faces:100000/edit:1/levels:2/", 4)
    rows.append(Row("first topology edit after a build (quad split), 100k", first_edit,
                    goal_row("BM_FirstTopologyEditAfterBuild/faces:100000/edit:1/levels:2/iterations:4/real_time")))
    first_move = Job("tv_document_update_bench", "BM_FirstMoveAfterTopologyEdit/faces:100000/edit:1/levels:2/", 4)
    rows.append(Row("first move after a topology edit (quad split), 100k, level 2", first_move,
                    goal_row("BM_FirstMoveAfterTopologyEdit/faces:100000/edit:1/levels:2/iterations:4/real_time")))
    for label, faces, levels, gb in (("10k", 10000, 2, 0), ("100k", 100000, 2, 0), ("300k", 300000, 2, 0),
                                     ("1M", 1000000, 1, 14)):
        job = Job("tv_document_update_bench", f"BM_HierarchyReadyAfterTopologyEdit/faces:{faces}/levels:{levels}/", 4,
                  memory_gb=gb)
        rows.append(Row(f"hierarchy ready after a topology edit, {label}, level {levels}", job,
                        goal_row(f"BM_HierarchyReadyAfterTopologyEdit/faces:{faces}/levels:{levels}/manual_time",
                                 key="real_time"), smallest=faces == 10000))
    sync_name = "BM_SyncAfterBlockEdit/path:1/side:{}/iterations:20/real_time"
    syncs = []
    for label, side, gb in (("10k", 100, 0), ("100k", 316, 0), ("1M", 1000, 13)):
        syncs.append(Job("tv_render_sync_bench", f"BM_SyncAfterBlockEdit/path:1/side:{side}/", 4, memory_gb=gb))
        rows.append(Row(f"viewport sync from the update log, {label} cage, level 1", syncs[-1],
                        goal_row(sync_name.format(side), goal=1.0), smallest=side == 100))
    rows.append(Row("  growth 100k -> 1M", syncs[1:], growth_row(sync_name.format(316), sync_name.format(1000), 10),
                    smallest=False))

    rays = Job("tv_editmesh_bvh_bench",
               "BM_(Embree)?TorusRays(Coherent|Incoherent)/pool:0/|BM_(Embree)?Rays(Coherent|Incoherent)/", 1,
               alternate=True)
    for what, ours, peer in (
            ("rays, 1M torus, coherent", "BM_TorusRaysCoherent/pool:0/real_time",
             "BM_EmbreeTorusRaysCoherent/pool:0/real_time"),
            ("rays, 1M torus, incoherent", "BM_TorusRaysIncoherent/pool:0/real_time",
             "BM_EmbreeTorusRaysIncoherent/pool:0/real_time"),
            ("rays, 1M height field, coherent", "BM_RaysCoherent", "BM_EmbreeRaysCoherent"),
            ("rays, 1M height field, incoherent", "BM_RaysIncoherent", "BM_EmbreeRaysIncoherent")):
        rows.append(Row(f"{what}, 1 CPU, ours / Embree", rays, ratio_row(ours, peer, 0.9, "Embree")))
    casts = Job("tv_target_bench", "BM_(Target|Embree)Rays(Coherent|Incoherent)/", 1, alternate=True)
    for kind in ("Coherent", "Incoherent"):
        rows.append(Row(f"target ray casts, {kind.lower()}, 1 CPU, ours / Embree", casts,
                        ratio_row(f"BM_TargetRays{kind}", f"BM_EmbreeRays{kind}", 0.9, "Embree")))
    bvh = Job("tv_editmesh_bvh_bench", "BM_Build/0/|BM_EmbreeBuild/", 4, alternate=True)
    rows.append(Row("BVH build, 1M triangles, 4 CPUs, ours / Embree", bvh,
                    ratio_row("BM_Build/0/real_time", "BM_EmbreeBuild/real_time", 0.8, "Embree")))

    # One request a repetition.
    fill = Job("tv_patch_request_bench", "BM_PatchRequest32PointLoop/", 4, extra=["--benchmark_min_time=0.01"],
               cold_first=True)
    for arg, what, goal in ((1, "fill request, 32-point hole, \"predict ahead\" on, warm", 250),
                            (2, "  the same, a new view each request (the network runs)", 1000),
                            (0, "  the same, \"predict ahead\" off, a guide", 1000)):
        rows.append(Row(what, fill, goal_row(f"BM_PatchRequest32PointLoop/{arg}/real_time", goal=goal,
                                             skip_first=True)))

    imports = Job("tv_formatio_import_bench", "import_(ours|assimp)/blender-export/", 2, alternate=True)
    for kind in ("gltf", "glb", "fbx"):
        rows.append(Row(f"import of Blender's exports, .{kind}, 2 CPUs, ours / assimp", imports,
                        import_row(kind)))
    pack = Job("tv_uv_pack_bench", "BM_PackIslands/islands:[0-9]+/gpu:0/effort:0/", 4)
    for islands in (100, 1000, 10000):
        rows.append(Row(f"packing coverage, {islands:,} islands, CPU packer, 4 CPUs", pack,
                        counter_row(f"BM_PackIslands/islands:{islands}/gpu:0/effort:0/iterations:1/real_time",
                                    "coverage", "xatlas_coverage", "xatlas"), smallest=islands == 100))
    return rows


def import_row(kind):
    def figure(results):
        ratios = []
        for name in results["runs"]:
            if name.startswith("import_ours/blender-export/") and name.endswith("." + kind):
                ours = times(results, name)
                peer = times(results, name.replace("import_ours", "import_assimp"))
                if ours and peer:
                    ratios.append(min(ours) / min(peer))
        if not ratios:
            return "-", "absent: Blender's exports (scripts/make-bench-meshes writes them)", None
        return (f"{min(ratios):.2f} to {max(ratios):.2f} ({len(ratios)} files, min of each side)",
                "assimp, <= 0.8", max(ratios) <= 0.8)
    return figure


def window_row(what, frame, goal_s, goal_text, frames_a_second=False):
    def figure(results):
        t = results.get("timing", {})
        values = [t[w] for w in what if w in t]
        if len(values) != len(what) or frame not in t:
            return None
        render = 1.0 / t[frame] if frames_a_second else t[frame]
        shown = " / ".join(f"{v * 1000:.0f}" for v in values) + f" ms (a frame {render * 1000:.0f} ms)"
        beyond = goal_s if goal_s is not None else render
        return shown, goal_text, max(values) - render <= beyond
    return figure


def window_rows():
    job = WindowJob(["import", "orbit", "undo"], 2)
    return [
        Row("longest window pause after a 5M-triangle import until the target is drawn, 2 CPUs", job,
            window_row(["longest pause until the picture rests"], "a frame during an orbit over the grid", 0.05,
                       "<= 50 ms beyond a frame")),
        Row("undo / redo to its frame, 1.4M target, mirrored cage at level 2, 2 CPUs", job,
            window_row(["undo to its frame", "redo to its frame"], "a frame during an orbit over the cage", 0.1,
                       "<= 100 ms beyond a frame")),
        Row("first orbit move over a 1.4M target to its frame, 2 CPUs", job,
            window_row(["first orbit move to its frame"], "frames a second, later drag", None,
                       "<= one frame beyond the render", frames_a_second=True)),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="an optimised build folder (CMAKE_BUILD_TYPE=Release)")
    parser.add_argument("--runs", type=int, default=5, help="runs (or repetitions) per row; the median is shown")
    parser.add_argument("--cpus", default="0-3", help="the CPUs rows are pinned to, first ones first")
    parser.add_argument("--smoke", action="store_true", help="each row once at its smallest size")
    parser.add_argument("--only", help="only the rows whose name matches this regular expression")
    parser.add_argument("--no-window", action="store_true", help="leave out bench/window_timing.py's rows")
    args = parser.parse_args()
    if len(cpu_list(args.cpus)) < 4:
        parser.error("--cpus needs at least 4 CPUs")
    if args.smoke:
        args.runs = 1
    rows = build_rows() + ([] if args.no_window else window_rows())
    if args.smoke:
        rows = [r for r in rows if r.smallest]
    if args.only:
        rows = [r for r in rows if re.search(args.only, r.name)]
    runner = Runner(args)
    started = time.monotonic()
    lines = []
    for row in rows:
        print(f"[run_rows] {row.name}", file=sys.stderr, flush=True)
        results = {"runs": {}, "timing": {}}
        notes = []
        for job in row.jobs:
            done = runner.run(job)
            results["runs"].update(done["runs"])
            results["timing"].update(done.get("timing", {}))
            if done["note"]:
                notes.append(done["note"])
        loads = f"{runner.done[id(row.jobs[0])]['before']} / {runner.done[id(row.jobs[-1])]['after']}"
        found = row.figure(results)
        if found is None:
            figure, peer, met = "-", "; ".join(notes) or "no result (see the program's log)", None
        else:
            figure, peer, met = found
        lines.append(f"| {row.name} | {figure} | {peer} | {'-' if met is None else 'met' if met else 'not met'} "
                     f"| {loads} |")
    minutes = (time.monotonic() - started) / 60
    print(f"\nCPUs {args.cpus}, {'smoke run' if args.smoke else f'medians of {args.runs}'}, "
          f"{minutes:.1f} minutes, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}\n")
    print("| row | measured | peer or goal | met | load before / after |")
    print("|---|---|---|---|---|")
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
