"""Makes the seam model from nothing but the generators' seeds and Debian's
libcgal-demo meshes, in one command with fixed seeds and iteration counts
(no wall-clock budget): data, the teacher's labels, imitation training, one
DAgger round through the program's own walk, training on it, the stop head
fitted alone on the trunk's walks, and the export.

    /usr/bin/python3 tools/ml/seam/recipe.py --work /tmp/seam_recipe
    /usr/bin/python3 tools/ml/seam/recipe.py --work /tmp/seam_smoke --smoke   # every stage, a few minutes

Needs the mlcore module and unwrap_cli (tools/ml/README.md: build-ml) and
torch; runs on 2 cores (--jobs 2; training on 2 torch threads whatever --jobs is). The result is
WORK/seam.safetensors with no manifest entry: it replaces
assets/models/seam.safetensors only after it passes eval/seam_gate.py
--validation and then the gate (see the model card). Each stage leaves its
output in WORK and is skipped when that output is there, so a stopped run
goes on where it stopped. --smoke divides every count and iteration so
that each stage runs end to end quickly; its model is not meant for use.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
PYTHON = "/usr/bin/python3"  # Debian's torch is for Debian's python

# (generator, mesh count); fixed seeds from 0 (tools/ml/data). Procedural
# seeds 1,500 on and the gate's 31,000 and 32,000 on are never generated here.
# Counts and iterations sized for 2 cores within 3 hours (about 0.8 s per
# training iteration on 2 threads; the model card has the stage times).
GENERATORS = [("procedural.py", 1000), ("small_meshes.py", 120), ("holed_meshes.py", 200),
              ("bored_meshes.py", 200), ("stepped_meshes.py", 200), ("turned_meshes.py", 200)]
TRAIN_ITERATIONS = 5000      # imitation of the teacher
DAGGER_MESHES = 200          # training meshes rolled out at High
DAGGER_ITERATIONS = 2500     # on teacher and DAgger samples, from the imitation's weights
HEAD_EPOCHS = 1000           # the stop head alone on the trunk's walks
STOP_BIAS = 4.0              # added to the stop logit at export (the shipped file's)
SMOKE_DIVISOR = 100
# Torch threads of the training stages, fixed whatever --jobs is: the thread
# count changes the order of the sums and so the weights. More threads do
# not make these small graphs train faster.
TRAIN_THREADS = 2


def run(stage, command, done, env):
    """Runs one stage unless its output `done` exists; prints its time."""
    if os.path.exists(done):
        print(f"[recipe] {stage}: done already ({done})", flush=True)
        return
    print(f"[recipe] {stage}: {' '.join(command)}", flush=True)
    started = time.time()
    subprocess.run(command, check=True, env=env, cwd=ROOT)
    print(f"[recipe] {stage}: {time.time() - started:.0f} s", flush=True)


def keep_latest(work, path):
    """Names a training stage's last weights (train.py writes latest.pt and
    resumes from it, so the next stage must not find it)."""
    if not os.path.exists(path):
        os.replace(os.path.join(work, "latest.pt"), path)


def environment(args):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    env.setdefault("TV_MLCORE_DIR", os.path.join(ROOT, "build-ml", "tools", "ml", "mlcore"))
    env.setdefault("TV_UNWRAP_CLI", os.path.join(ROOT, "build-ml", "tools", "unwrap_cli", "unwrap_cli"))
    return env


def tool(*parts):
    return os.path.join(ROOT, "tools", "ml", *parts)


def make_data(args, data, env):
    scale = SMOKE_DIVISOR if args.smoke else 1
    for script, count in GENERATORS:
        count = max(5, count // scale)
        flag = "--first" if script == "procedural.py" else "--first-seed"
        run(f"data {script}", [PYTHON, tool("data", script), "--count", str(count), flag, "0", "--out", data],
            os.path.join(data, f".{script}.{count}.done"), env)
        open(os.path.join(data, f".{script}.{count}.done"), "w").close()
    if not args.smoke:
        run("data cgal_meshes.py", [PYTHON, tool("data", "cgal_meshes.py"), "--out", data],
            os.path.join(data, ".cgal.done"), env)
        open(os.path.join(data, ".cgal.done"), "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True, help="folder for the data, labels, checkpoints and the model")
    parser.add_argument("--jobs", type=int, default=2, help="processes of the teacher, rollout and record stages")
    parser.add_argument("--smoke", action="store_true", help="every stage with counts and iterations cut down")
    args = parser.parse_args()
    scale = SMOKE_DIVISOR if args.smoke else 1
    data, work = os.path.join(args.work, "data"), os.path.join(args.work, "train")
    os.makedirs(data, exist_ok=True)
    os.makedirs(work, exist_ok=True)
    env = environment(args)
    jobs = ["--jobs", str(args.jobs)]
    train = [PYTHON, tool("seam", "train.py")]
    common = ["--data", data, "--work", work]
    make_data(args, data, env)
    run("teacher", train + ["prepare"] + common + jobs + ["--loops", "--tiers"],
        os.path.join(work, "teacher", ".done"), env)
    open(os.path.join(work, "teacher", ".done"), "w").close()
    imitation = os.path.join(work, "imitation.pt")
    run("imitation", train + ["train"] + common + ["--threads", str(TRAIN_THREADS), "--nondisk-weight", "6",
                                                    "--iterations", str(TRAIN_ITERATIONS // scale),
                                                    "--every", str(max(10, 1000 // scale))],
        imitation, env)
    keep_latest(work, imitation)
    dagger = os.path.join(work, "dagger1")
    run("dagger", train + ["dagger"] + common + jobs + ["--checkpoint", imitation, "--round", "1",
                                                        "--meshes", str(max(4, DAGGER_MESHES // scale)),
                                                        "--states", "2", "--walk", "2000", "--budget", "2000",
                                                        "--loops", "--tiers", "--before-disk"],
        os.path.join(dagger, ".done"), env)
    open(os.path.join(dagger, ".done"), "w").close()
    trunk = os.path.join(work, "trunk.pt")
    run("trunk", train + ["train"] + common + ["--threads", str(TRAIN_THREADS), "--nondisk-weight", "6",
                                               "--iterations", str(DAGGER_ITERATIONS // scale),
                                               "--every", str(max(10, 1000 // scale)), "--dagger", dagger,
                                               "--init", imitation],
        trunk, env)
    keep_latest(work, trunk)
    walks = os.path.join(work, "dagger2")
    run("trunk's walks", train + ["dagger"] + common + jobs + ["--checkpoint", trunk, "--round", "2",
                                                               "--meshes", str(max(4, DAGGER_MESHES // scale)),
                                                               "--states", "1", "--walk", "2000",
                                                               "--budget", "2000", "--loops", "--tiers",
                                                               "--before-disk"],
        os.path.join(walks, ".done"), env)
    open(os.path.join(walks, ".done"), "w").close()
    features = os.path.join(work, "stop_inputs")
    run("stop inputs", [PYTHON, tool("seam", "stop_sweep.py"), "record", "--checkpoint", trunk, "--walks", walks,
                        "--data", data, "--out", features] + jobs, os.path.join(features, ".done"), env)
    open(os.path.join(features, ".done"), "w").close()
    head = os.path.join(work, "head.pt")
    run("stop head", [PYTHON, tool("seam", "head_fit.py"), "--checkpoint", trunk, "--out", head,
                      "--rounds", f"{features}:{walks}", "--epochs", str(max(5, HEAD_EPOCHS // scale)),
                      "--holdout", "0.2", "--margin-weight", "4", "--weight-decay", "0.05", "--seed", "0",
                      "--threads", str(TRAIN_THREADS)], head, env)
    model = os.path.join(args.work, "seam.safetensors")
    run("export", [PYTHON, tool("seam", "export.py"), head, "--output", model, "--manifest", "",
                   "--stop-bias", str(STOP_BIAS)], model, env)
    print(f"[recipe] model: {model}", flush=True)


if __name__ == "__main__":
    main()
