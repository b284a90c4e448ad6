"""Fill requests for the fill graph model, from procedural quad meshes
(tools/ml/data/procedural.py) and the CGAL meshes of libcgal-demo
(tools/ml/data/cgal_meshes.py). For every source mesh: a hole of quads cut
around a random face, one or two guide strokes across it along the mesh's own
vertices, and a camera looking at it along the hole's normal; the program's
fill request (mlcore.fill_request_plans) segments and routes the view, draws
its sampled plans and solves each distinct region. Meshes are split by source
into train / validation / test before anything is trained (split_of).

Every request is a pure function of its source and seed, so the data set is
the list of sources; nothing generated is committed.
"""

import hashlib
import os
import sys
import tarfile
import tempfile
from collections import deque

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "data"))
import cgal_meshes  # noqa: E402
from polymesh import read_off  # noqa: E402
from procedural import make_mesh  # noqa: E402

SPLITS = ("train", "validation", "test")


def split_of(source):
    """train 70 %, validation 15 %, test 15 %, by a hash of the source name."""
    bucket = int(hashlib.sha256(("fill_graph/" + source).encode()).hexdigest()[:8], 16) % 100
    return "train" if bucket < 70 else "validation" if bucket < 85 else "test"


def cgal_sources():
    """(source, PolyMesh) of every CGAL mesh the seam data keeps."""
    out = []
    with tarfile.open(cgal_meshes.ARCHIVE) as archive, tempfile.TemporaryDirectory() as tmp:
        for member in sorted(archive.getmembers(), key=lambda m: m.name):
            if not (member.isfile() and member.name.startswith("data/meshes/") and member.name.endswith(".off")):
                continue
            stem = os.path.basename(member.name)[:-4]
            data = archive.extractfile(member).read()
            if stem in cgal_meshes.FOREIGN_ORIGIN or cgal_meshes.has_own_notice(data):
                continue
            path = os.path.join(tmp, stem + ".off")
            with open(path, "wb") as stream:
                stream.write(data)
            try:
                mesh, _ = cgal_meshes.prepare(read_off(path))
            except (ValueError, IndexError):
                mesh = None
            if mesh is not None:
                out.append((f"cgal:{stem}", mesh))
    return out


def procedural_sources(count):
    out = []
    for seed in range(count):
        mesh, _ = make_mesh(seed)
        if mesh is not None:
            out.append((f"seed:{seed}", mesh))
    return out


def face_neighbours(faces):
    by_edge = {}
    for f, face in enumerate(faces):
        for i in range(len(face)):
            by_edge.setdefault(frozenset((face[i], face[(i + 1) % len(face)])), []).append(f)
    neighbours = [[] for _ in faces]
    for pair in by_edge.values():
        for a in pair:
            neighbours[a].extend(b for b in pair if b != a)
    return neighbours


def grow_hole(faces, neighbours, start, size):
    hole, queue = {start}, deque([start])
    while queue and len(hole) < size:
        for g in neighbours[queue.popleft()]:
            if g not in hole and len(hole) < size:
                hole.add(g)
                queue.append(g)
    return hole


def vertex_path(faces, hole, a, b):
    """Shortest vertex path from a to b over the edges of the hole's faces."""
    adjacency = {}
    for f in hole:
        face = faces[f]
        for i in range(len(face)):
            u, v = face[i], face[(i + 1) % len(face)]
            adjacency.setdefault(u, set()).add(v)
            adjacency.setdefault(v, set()).add(u)
    previous, queue = {a: None}, deque([a])
    while queue:
        u = queue.popleft()
        if u == b:
            break
        for v in adjacency.get(u, ()):
            if v not in previous:
                previous[v] = u
                queue.append(v)
    if b not in previous:
        return None
    path, u = [], b
    while u is not None:
        path.append(u)
        u = previous[u]
    return path[::-1]


def hole_boundary_vertices(faces, hole):
    count = {}
    for f in hole:
        face = faces[f]
        for i in range(len(face)):
            key = frozenset((face[i], face[(i + 1) % len(face)]))
            count[key] = count.get(key, 0) + 1
    return sorted({v for key, n in count.items() if n == 1 for v in key})


def make_request(mesh, rng):
    """The arguments of one fill request on this mesh, or None."""
    faces = [list(f) for f in mesh.faces]
    if any(len(f) < 3 for f in faces):
        return None
    neighbours = face_neighbours(faces)
    hole = grow_hole(faces, neighbours, int(rng.integers(len(faces))), int(rng.integers(16, 49)))
    positions = np.asarray(mesh.positions, dtype=np.float64)
    normals, areas = mesh.face_normals_areas()
    weights = np.array([areas[f] for f in hole])
    normal = (np.asarray([normals[f] for f in hole]) * weights[:, None]).sum(0)
    if np.linalg.norm(normal) < 1e-9:
        return None
    normal /= np.linalg.norm(normal)
    used = sorted({v for f in hole for v in faces[f]})
    centre = positions[used].mean(0)
    radius = float(np.linalg.norm(positions[used] - centre, axis=1).max())
    if radius <= 0:
        return None
    # Scaled so that the hole looks like the fixture's: radius 0.6 seen from 3.5.
    scale = 0.6 / radius
    scaled = (positions - centre) * scale
    boundary = hole_boundary_vertices(faces, hole)
    guides = []
    for _ in range(int(rng.integers(1, 3))):
        a = boundary[int(rng.integers(len(boundary)))]
        far = max(boundary, key=lambda v: np.linalg.norm(scaled[v] - scaled[a]) + 0.05 * rng.random())
        path = vertex_path(faces, hole, a, far)
        if path and len(path) >= 3:
            # Slightly past both ends so that the stroke crosses the border.
            points = [scaled[v] for v in path]
            points[0] = points[0] + 0.15 * (points[0] - points[1])
            points[-1] = points[-1] + 0.15 * (points[-1] - points[-2])
            guides.append([[float(x) for x in p] for p in points])
    up_hint = np.array([0.0, 1.0, 0.0]) if abs(normal[1]) < 0.9 else np.array([1.0, 0.0, 0.0])
    up = up_hint - normal * float(up_hint @ normal)
    up /= np.linalg.norm(up)
    edit_faces = [f for i, f in enumerate(faces) if i not in hole]
    triangles = []
    for f in faces:
        for i in range(1, len(f) - 1):
            triangles += [f[0], f[i], f[i + 1]]
    return {
        "mesh_positions": scaled.astype(np.float32),
        "mesh_faces": edit_faces,
        "target_positions": scaled.astype(np.float32),
        "target_triangles": triangles,
        "eye": [float(x) for x in normal * 3.5],
        "forward": [float(x) for x in -normal],
        "up": [float(x) for x in up],
        "guides": guides,
    }


def requests_of(source, mesh, per_mesh):
    """(seed, request arguments) of a source mesh's requests."""
    out = []
    for k in range(per_mesh):
        seed = int(hashlib.sha256(f"{source}/{k}".encode()).hexdigest()[:8], 16)
        request = make_request(mesh, np.random.default_rng([1160, seed]))
        if request is not None:
            out.append((seed, request))
    return out
