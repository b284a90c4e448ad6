"""The fill scorer's data: reference loops from procedural quad meshes
(tools/ml/data/procedural.py seeds) and from Debian's CGAL meshes split into
quads (tools/ml/data/cgal_meshes.py), every candidate fill the program's
solve_patch builds for each loop (mlcore.fill_candidates: the scorer's own
input features and the fill's measures), and each candidate's quality
against the loop's reference fill.

Splits are by source mesh and fixed before any training (split.json): a
procedural seed's block of five consecutive seeds, a CGAL mesh by the
SHA-256 of its name. Nothing generated is committed.
"""

import hashlib
import json
import math
import os
import pickle
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "data"), HERE]
import procedural  # noqa: E402
import regions  # noqa: E402
from polymesh import read_off  # noqa: E402

with open(os.path.join(HERE, "split.json")) as _f:
    SPLIT = json.load(_f)

# Quality weights: singularity difference, triangles, 1 - mean scaled
# Jacobian, |ln(F / F_ref)|.
QUALITY_WEIGHTS = (0.5, 0.5, 2.0, 1.0)


def procedural_split(seed):
    block = (seed // SPLIT["procedural_seed_block"]) % 10
    if block == SPLIT["procedural_test_block"]:
        return "test"
    return "validation" if block == SPLIT["procedural_validation_block"] else "train"


def cgal_split(name):
    digit = hashlib.sha256(name.encode()).digest()[0] % 10
    if digit in SPLIT["cgal_test_digits"]:
        return "test"
    return "validation" if digit in SPLIT["cgal_validation_digits"] else "train"


def singularity_difference(valence, reference):
    return sum(abs(a - b) for k, (a, b) in enumerate(zip(valence, reference)) if k != 4)


def quality(measures, valid, reference):
    """Q in [0, 1]: 0 for an invalid fill, 1 for one that matches the
    reference's singularities and face count with square quads."""
    if not valid or measures["faces"] == 0:
        return 0.0
    a, b, c, d = QUALITY_WEIGHTS
    penalty = (a * singularity_difference(measures["valence"], reference["valence"]) + b * measures["triangles"] +
               c * (1.0 - measures["mean_jacobian"]) + d * abs(math.log(measures["faces"] / reference["faces"])))
    return math.exp(-penalty)


def sources(procedural_count, cgal_dir):
    """(name, kind, split, mesh loader) of every source mesh."""
    out = []
    for seed in range(procedural_count):
        out.append((f"proc_{seed:05d}", "procedural", procedural_split(seed), lambda s=seed: procedural.make_mesh(s)[0]))
    if cgal_dir:
        with open(os.path.join(cgal_dir, "cgal.json")) as f:
            kept = json.load(f)["kept"]
        for entry in kept:
            path = os.path.join(cgal_dir, entry["name"] + ".off")
            out.append((entry["name"], "real", cgal_split(entry["name"]), lambda p=path: read_off(p)))
    return out


def loops_of_source(name, kind, make, per_mesh):
    mesh = make()
    if mesh is None:
        return []
    rng = np.random.default_rng([116, int(hashlib.sha256(name.encode()).hexdigest()[:8], 16)])
    return regions.reference_loops(mesh, rng, per_mesh[kind])


def candidate_record(c, reference):
    return {
        "face_features": c["face_features"], "adjacency": c["adjacency"], "extended": c["extended"],
        "globals": np.asarray(c["globals"], dtype=np.float32), "cost": c["cost"], "energy": c["layout_energy"],
        "triangles": int(c["measures"]["triangles"]), "valid": bool(c["valid"]), "measures": c["measures"],
        "quality": quality(c["measures"], c["valid"], reference),
    }


def build(mlcore, procedural_count, cgal_dir, per_mesh, rescored, threads=2):
    """Loop records: source, kind, split, loop, reference, candidates (only
    loops with at least one valid candidate). With `rescored` > 0 the
    candidates are the valid fills among the rule's first `rescored`: those
    the program's rescoring ranks."""
    records = []
    for name, kind, split, make in sources(procedural_count, cgal_dir):
        loops = loops_of_source(name, kind, make, per_mesh)
        if not loops:
            continue
        found = mlcore.fill_candidates([loop for loop, _ in loops], rescored=rescored, threads=threads)
        for (loop, reference), candidates in zip(loops, found):
            if not any(c["valid"] for c in candidates):
                continue
            records.append({"source": name, "kind": kind, "split": split, "loop": loop, "reference": reference,
                            "candidates": [candidate_record(c, reference) for c in candidates]})
    return records


def load_or_build(path, mlcore, **kwargs):
    if os.path.exists(path):
        with open(path, "rb") as f:
            return pickle.load(f)
    records = build(mlcore, **kwargs)
    with open(path, "wb") as f:
        pickle.dump(records, f)
    return records
