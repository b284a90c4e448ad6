"""Procedural cages for the region field: boxes, L/T/U prisms, cylinders
and tori, each a polygon mesh whose faces are the regions a retopology
artist would lay patches on. Every cage face is subdivided (once linearly,
then twice by Catmull-Clark, so the faces stay near flat and the borders
between them are rounded creases) and triangulated; each triangle keeps
the id of its cage face.

A cage: {"kind", "positions" [V, 3], "triangles" [T, 3], "face_ids" [T],
"faces": list of cage faces as lists of quads/polygons (vertex indices)}.
numpy only; everything drawn from the given numpy Generator.
"""

import numpy as np

KINDS = ("box", "L", "T", "U", "cylinder", "torus")

# Cells of a 3 x 2 (or smaller) grid that each outline keeps, (column, row).
OUTLINE_CELLS = {
    "box": [(0, 0)],
    "L": [(0, 0), (1, 0), (0, 1)],
    "T": [(0, 1), (1, 1), (2, 1), (1, 0)],
    "U": [(0, 0), (1, 0), (2, 0), (0, 1), (2, 1)],
}


class Builder:
    def __init__(self):
        self.positions = []
        self.index = {}
        self.triangles = []
        self.face_ids = []
        self.faces = []

    def vertex(self, p):
        key = tuple(np.round(np.asarray(p, dtype=np.float64), 9))
        if key not in self.index:
            self.index[key] = len(self.positions)
            self.positions.append(key)
        return self.index[key]

    def quad_face(self, a, b, c, d, n, fid=None):
        """A flat quad a-b-c-d (counter-clockwise from outside) split into
        n x n quads: a new cage face, or part of cage face `fid`."""
        if fid is None:
            fid = len(self.faces)
            self.faces.append([])
        a, b, c, d = (np.asarray(p, dtype=np.float64) for p in (a, b, c, d))
        grid = [[self.vertex(a + (b - a) * (i / n) + (d - a) * (j / n) + (c - b - d + a) * (i * j / n / n))
                 for i in range(n + 1)] for j in range(n + 1)]
        for j in range(n):
            for i in range(n):
                q = [grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]]
                self.faces[fid].append(q)
                self.triangles.append((q[0], q[1], q[2]))
                self.triangles.append((q[0], q[2], q[3]))
                self.face_ids += [fid, fid]

    def polygon_face(self, points):
        """A flat convex polygon cage face (counter-clockwise from outside),
        fanned from its centre."""
        fid = len(self.faces)
        centre = np.mean(np.asarray(points, dtype=np.float64), axis=0)
        ring = [self.vertex(p) for p in points]
        c = self.vertex(centre)
        for k in range(len(ring)):
            self.triangles.append((c, ring[k], ring[(k + 1) % len(ring)]))
            self.face_ids.append(fid)
        self.faces.append([ring])

    def cell_face(self, quads_xyz, n):
        """One cage face made of several flat quads (the cap of a prism)."""
        fid = len(self.faces)
        self.faces.append([])
        for a, b, c, d in quads_xyz:
            self.quad_face(a, b, c, d, n, fid)

    def cage(self, kind):
        return {"kind": kind, "positions": np.asarray(self.positions, dtype=np.float32),
                "triangles": np.asarray(self.triangles, dtype=np.int64), "face_ids": np.asarray(self.face_ids),
                "faces": self.faces}


def prism(rng, kind):
    cells = OUTLINE_CELLS[kind]
    columns = 1 + max(c for c, _ in cells)
    rows = 1 + max(r for _, r in cells)
    xs = np.concatenate([[0.0], np.cumsum(rng.uniform(0.5, 1.5, columns))])
    ys = np.concatenate([[0.0], np.cumsum(rng.uniform(0.5, 1.5, rows))])
    if kind == "box":
        xs, ys = np.array([0.0, rng.uniform(0.5, 2.0)]), np.array([0.0, rng.uniform(0.5, 2.0)])
    height = rng.uniform(0.3, 1.6)
    n = 2
    b = Builder()
    inside = set(cells)
    top, bottom = [], []
    for (c, r) in cells:
        x0, x1, y0, y1 = xs[c], xs[c + 1], ys[r], ys[r + 1]
        top.append(((x0, y0, height), (x1, y0, height), (x1, y1, height), (x0, y1, height)))
        bottom.append(((x0, y1, 0), (x1, y1, 0), (x1, y0, 0), (x0, y0, 0)))
    b.cell_face(top, n)
    b.cell_face(bottom, n)
    # Side walls: every boundary edge of the cells, joined into straight runs.
    edges = []
    for (c, r) in cells:
        if (c, r - 1) not in inside:
            edges.append(((xs[c], ys[r]), (xs[c + 1], ys[r])))
        if (c + 1, r) not in inside:
            edges.append(((xs[c + 1], ys[r]), (xs[c + 1], ys[r + 1])))
        if (c, r + 1) not in inside:
            edges.append(((xs[c + 1], ys[r + 1]), (xs[c], ys[r + 1])))
        if (c - 1, r) not in inside:
            edges.append(((xs[c], ys[r + 1]), (xs[c], ys[r])))
    # One cage face per straight run, built per cell side so that its
    # vertices meet the cap's.
    for run in merge_runs(edges):
        fid = len(b.faces)
        b.faces.append([])
        for p, q in run:
            b.quad_face((p[0], p[1], 0), (q[0], q[1], 0), (q[0], q[1], height), (p[0], p[1], height), n, fid)
    return b.cage(kind)


def merge_runs(edges):
    """Groups directed outline edges into straight runs: lists of edges that
    continue each other in one direction."""
    runs = [[tuple(map(tuple, e))] for e in edges]
    changed = True
    while changed:
        changed = False
        for i, first in enumerate(runs):
            for j, second in enumerate(runs):
                if i == j or first[-1][1] != second[0][0]:
                    continue
                d1 = np.subtract(first[-1][1], first[-1][0])
                d2 = np.subtract(second[0][1], second[0][0])
                if abs(d1[0] * d2[1] - d1[1] * d2[0]) < 1e-12 and np.dot(d1, d2) > 0:
                    runs[i] = first + second
                    del runs[j]
                    changed = True
                    break
            if changed:
                break
    return runs


def cylinder(rng):
    k = int(rng.integers(6, 17))
    radius = rng.uniform(0.4, 1.0)
    height = rng.uniform(0.4, 2.0)
    b = Builder()
    angles = 2 * np.pi * np.arange(k) / k + rng.uniform(0, np.pi)
    ring = [(radius * np.cos(a), radius * np.sin(a)) for a in angles]
    # The caps hold the sides' edge midpoints too, so that every edge of
    # the mesh has two faces.
    fine = [p for i in range(k) for p in (ring[i], tuple((np.add(ring[i], ring[(i + 1) % k])) / 2))]
    b.polygon_face([(x, y, height) for x, y in fine])
    b.polygon_face([(x, y, 0.0) for x, y in reversed(fine)])
    for i in range(k):
        (x0, y0), (x1, y1) = ring[i], ring[(i + 1) % k]
        b.quad_face((x0, y0, 0), (x1, y1, 0), (x1, y1, height), (x0, y0, height), 2)
    return b.cage("cylinder")


def torus(rng):
    k = int(rng.integers(8, 17))
    m = int(rng.integers(4, 9))
    major = 1.0
    minor = rng.uniform(0.25, 0.5)
    phase = rng.uniform(0, np.pi)
    b = Builder()

    def point(i, j):
        u = 2 * np.pi * i / k
        v = 2 * np.pi * j / m + phase
        r = major + minor * np.cos(v)
        return (r * np.cos(u), r * np.sin(u), minor * np.sin(v))

    for i in range(k):
        for j in range(m):
            b.quad_face(point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1), 1)
    return b.cage("torus")


def subdivide(positions, polygons, ids, smooth):
    """One Catmull-Clark step (smooth) or its linear form: every polygon
    becomes quads (corner, edge point, face point, edge point), each keeping
    its polygon's cage-face id. The mesh must be closed."""
    p = np.asarray(positions, dtype=np.float64)
    face_points = np.array([p[f].mean(0) for f in polygons])
    edge_faces = {}
    for fi, f in enumerate(polygons):
        for k in range(len(f)):
            edge_faces.setdefault(frozenset((f[k], f[(k + 1) % len(f)])), []).append(fi)
    edges = list(edge_faces)
    edge_index = {e: i for i, e in enumerate(edges)}
    mid = np.array([p[list(e)].mean(0) for e in edges])
    if smooth:
        if any(len(fs) != 2 for fs in edge_faces.values()):
            raise ValueError("open or non-manifold cage")
        edge_points = np.array([(2 * mid[i] + face_points[edge_faces[e]].sum(0)) / 4 for i, e in enumerate(edges)])
        vertex_faces = [[] for _ in p]
        vertex_edges = [[] for _ in p]
        for fi, f in enumerate(polygons):
            for v in f:
                vertex_faces[v].append(fi)
        for i, e in enumerate(edges):
            for v in e:
                vertex_edges[v].append(i)
        # A vertex no polygon uses (a fan centre) stays where it is.
        moved = np.array([(face_points[vertex_faces[v]].mean(0) + 2 * mid[vertex_edges[v]].mean(0)
                           + (len(vertex_edges[v]) - 3) * p[v]) / len(vertex_edges[v]) if vertex_edges[v] else p[v]
                          for v in range(len(p))])
    else:
        edge_points, moved = mid, p
    n_v, n_e = len(p), len(edges)
    new_positions = np.concatenate([moved, edge_points, face_points])
    quads, new_ids = [], []
    for fi, f in enumerate(polygons):
        for k in range(len(f)):
            after = n_v + edge_index[frozenset((f[k], f[(k + 1) % len(f)]))]
            before = n_v + edge_index[frozenset((f[k - 1], f[k]))]
            quads.append([f[k], after, n_v + n_e + fi, before])
            new_ids.append(ids[fi])
    return new_positions, quads, new_ids


def smoothed(cage, linear_steps=1, smooth_steps=2):
    """The cage's polygons subdivided linearly, then by Catmull-Clark: the
    faces stay near flat and their shared edges round off over about the
    finest linear spacing, as on a hard-surface model's bevels."""
    polygons = [poly for fid, face in enumerate(cage["faces"]) for poly in face]
    ids = [fid for fid, face in enumerate(cage["faces"]) for _ in face]
    positions = cage["positions"]
    for step in range(linear_steps + smooth_steps):
        positions, polygons, ids = subdivide(positions, polygons, ids, smooth=step >= linear_steps)
    faces = [[] for _ in cage["faces"]]
    for q, fid in zip(polygons, ids):
        faces[fid].append(q)
    quads = np.asarray(polygons)
    triangles = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]])
    return {"kind": cage["kind"], "positions": positions.astype(np.float32), "triangles": triangles,
            "face_ids": np.concatenate([ids, ids]), "faces": faces}


def make_cage(rng, kind):
    cage = cylinder(rng) if kind == "cylinder" else torus(rng) if kind == "torus" else prism(rng, kind)
    # Cylinders and tori have many narrow faces: one more linear step keeps
    # their rounding as narrow as the prisms' relative to the faces.
    cage = smoothed(cage, linear_steps=2 if kind in ("cylinder", "torus") else 1)
    # Centre, scale to unit radius, then a random rotation and mild stretch.
    p = cage["positions"].astype(np.float64)
    p -= (p.min(0) + p.max(0)) / 2
    p *= rng.uniform(0.8, 1.25, 3)
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    if np.linalg.det(q) < 0:
        q[:, 0] = -q[:, 0]
    p = p @ q.T
    p /= np.linalg.norm(p, axis=1).max()
    cage["positions"] = p.astype(np.float32)
    return cage


def camera(rng, fov=0.75):
    """A camera on a sphere round the unit ball, looking at its centre with a
    random roll, far enough that the ball fills about the view."""
    direction = rng.normal(size=3)
    direction /= np.linalg.norm(direction)
    distance = rng.uniform(0.85, 1.2) / np.sin(fov / 2)
    eye = direction * distance
    forward = -direction
    helper = rng.normal(size=3)
    up = helper - forward * np.dot(helper, forward)
    up /= np.linalg.norm(up)
    return eye.tolist(), forward.tolist(), up.tolist()
