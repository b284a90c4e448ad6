"""The program's own seam graph and seam state features, through the mlcore
module (built with -DBUILD_ML_BINDINGS=ON), so that training sees exactly
what inference computes. The graph's vertices and edges must be the mesh's
own (one connected piece, every vertex used): the edge order is then the
mesh's sorted (a, b) order, which the constructor checks. The module's folder comes from TV_MLCORE_DIR, else
build/ of the checkout. Every call into mlcore goes through this file."""

import glob
import os
import sys
import tempfile

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def load_mlcore():
    folder = os.environ.get("TV_MLCORE_DIR")
    if folder is None:
        found = sorted(glob.glob(os.path.join(ROOT, "build", "**", "mlcore*.so"), recursive=True))
        folder = os.path.dirname(found[0]) if found else None
    if folder and folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import mlcore  # noqa: E402
    except ImportError as error:
        raise SystemExit("mlcore not found: build it with -DBUILD_ML_BINDINGS=ON or set TV_MLCORE_DIR") from error
    return mlcore


class SeamGraph:
    """One mesh's seam graph: the mlcore handle plus its arrays as numpy."""

    def __init__(self, mlcore, mesh):
        self.mlcore = mlcore
        pieces = mlcore.build_seam_graph(mesh.positions.astype(np.float32), mesh.faces)
        if len(pieces) != 1:
            raise ValueError(f"{len(pieces)} connected pieces; the seam scripts take one")
        self.handle = h = pieces[0]
        edges = np.asarray(h.edges, dtype=np.int64).reshape(-1, 2)
        if not np.array_equal(edges, mesh.edges):
            raise ValueError("the seam graph's edges differ from the mesh's")
        self.src, self.dst = edges[:, 0], edges[:, 1]
        self.node_features = np.asarray(h.node_features, dtype=np.float32)
        self.edge_features = np.asarray(h.edge_features, dtype=np.float32)
        self.edge_context = np.asarray(h.edge_context, dtype=np.float32)
        self.loop_labels = np.asarray(h.loop_labels, dtype=np.int64)
        self.ring_labels = np.asarray(h.ring_labels, dtype=np.int64)
        self.interior = np.asarray(h.interior, dtype=bool)

    def state_features(self, state):
        """(local [E, 6], topology [E, 14], global [8]) for a 0/1 state."""
        local, topology, global_ = self.mlcore.seam_state_features(self.handle, np.asarray(state, dtype=np.uint8))
        return np.asarray(local), np.asarray(topology), np.asarray(global_)


def captured_stdout(call):
    """(call's result, the lines the C++ code wrote to standard output)."""
    sys.stdout.flush()
    saved = os.dup(1)
    with tempfile.TemporaryFile(mode="w+b") as sink:
        os.dup2(sink.fileno(), 1)
        try:
            result = call()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        sink.seek(0)
        lines = sink.read().decode(errors="replace").splitlines()
    return result, lines


def edge_ids(mesh, pairs):
    """The mesh's edge ids of vertex pairs (a, b), a < b, in their order."""
    index = {tuple(e): i for i, e in enumerate(mesh.edges.tolist())}
    return [index[tuple(int(v) for v in p)] for p in pairs]


def program_cut(mlcore, mesh):
    """The cut the program keeps for a one-piece mesh when the walk cuts
    nothing (mlcore.kept_cut with no walk: the normal-chart fallback's, its
    charts split to the per-chart bound, borders straightened), as the
    mesh's edge ids; the program's log lines are dropped."""
    pairs, _ = captured_stdout(lambda: mlcore.kept_cut(mesh.positions.astype(np.float32), mesh.faces, []))
    return edge_ids(mesh, pairs)
