"""Procedural quad meshes for the seam model: boxes and voxel prisms (L, T,
U, plus, frames), capped cylinders, tori and bent tubes, optionally
subdivided, smoothed and noised. Every mesh comes from one integer seed, so
the data set is a list of seeds; nothing generated is committed.

    /usr/bin/python3 tools/ml/data/procedural.py --count 300 --out DIR
"""

import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from polymesh import PolyMesh, write_off  # noqa: E402

MIN_FACES, MAX_FACES = 200, 5000
KINDS = ("box", "voxel", "cylinder", "torus", "bent_tube")


class _Welder:
    """Gives one vertex id per distinct rounded position."""

    def __init__(self):
        self.ids, self.points = {}, []

    def __call__(self, p):
        key = tuple(np.round(np.asarray(p, dtype=np.float64) * 1e6).astype(np.int64))
        if key not in self.ids:
            self.ids[key] = len(self.points)
            self.points.append(np.asarray(p, dtype=np.float64))
        return self.ids[key]


def voxel_surface(cells, step):
    """The outer quads of a set of unit cells (i, j, k), each cell face split
    into step x step quads, oriented outwards. The cell set must not touch
    itself along a lone edge or corner (the surface would not be manifold)."""
    cells = set(cells)
    weld = _Welder()
    faces = []
    for (i, j, k) in sorted(cells):
        for axis in range(3):
            for sign in (-1, 1):
                n = [0, 0, 0]
                n[axis] = sign
                if (i + n[0], j + n[1], k + n[2]) in cells:
                    continue
                u_axis, v_axis = (axis + 1) % 3, (axis + 2) % 3
                if sign < 0:
                    u_axis, v_axis = v_axis, u_axis
                origin = np.array([i, j, k], dtype=np.float64)
                origin[axis] += 1.0 if sign > 0 else 0.0
                for a in range(step):
                    for b in range(step):
                        quad = []
                        for (da, db) in ((0, 0), (1, 0), (1, 1), (0, 1)):
                            p = origin.copy()
                            p[u_axis] += (a + da) / step
                            p[v_axis] += (b + db) / step
                            quad.append(weld(p))
                        faces.append(quad)
    return PolyMesh(np.array(weld.points), faces)


VOXEL_SHAPES = {
    "L": [(0, 0), (1, 0), (2, 0), (0, 1), (0, 2)],
    "T": [(0, 2), (1, 2), (2, 2), (1, 1), (1, 0)],
    "U": [(0, 0), (1, 0), (2, 0), (0, 1), (2, 1), (0, 2), (2, 2)],
    "plus": [(1, 0), (0, 1), (1, 1), (2, 1), (1, 2)],
    "frame": [(0, 0), (1, 0), (2, 0), (0, 1), (2, 1), (0, 2), (1, 2), (2, 2)],
}


def box(rng):
    dims = rng.integers(1, 4, size=3)
    step = int(rng.integers(2, 6))
    cells = [(i, j, k) for i in range(dims[0]) for j in range(dims[1]) for k in range(dims[2])]
    mesh = voxel_surface(cells, step)
    mesh.positions *= rng.uniform(0.5, 2.0, size=3)
    return mesh


def voxel_prism(rng):
    name = sorted(VOXEL_SHAPES)[int(rng.integers(len(VOXEL_SHAPES)))]
    height = int(rng.integers(1, 3))
    cells = [(i, j, k) for (i, j) in VOXEL_SHAPES[name] for k in range(height)]
    return voxel_surface(cells, int(rng.integers(2, 5)))


def _ring_grid(rings, closed_rows, segments):
    """Quads between consecutive rings of `segments` points (rings: list of
    arrays [segments, 3]); the last ring joins the first when closed_rows."""
    points = np.concatenate(rings)
    rows = len(rings)
    faces = []
    for r in range(rows if closed_rows else rows - 1):
        r2 = (r + 1) % rows
        for s in range(segments):
            s2 = (s + 1) % segments
            faces.append([r * segments + s, r * segments + s2, r2 * segments + s2, r2 * segments + s])
    return points, faces


def _cap(points, faces, ring_start, segments, centre, rings, flip):
    """Closes the ring of `segments` points starting at ring_start with
    concentric quad rings and a triangle fan round a centre vertex."""
    outer = points[ring_start:ring_start + segments]
    ids = list(range(ring_start, ring_start + segments))
    all_points = list(points)
    for r in range(1, rings):
        t = 1.0 - r / rings
        ring = centre + (outer - centre) * t
        new_ids = list(range(len(all_points), len(all_points) + segments))
        all_points.extend(ring)
        for s in range(segments):
            s2 = (s + 1) % segments
            quad = [ids[s], ids[s2], new_ids[s2], new_ids[s]]
            faces.append(quad[::-1] if flip else quad)
        ids = new_ids
    c = len(all_points)
    all_points.append(centre)
    for s in range(segments):
        tri = [ids[s], ids[(s + 1) % segments], c]
        faces.append(tri[::-1] if flip else tri)
    return np.array(all_points)


def cylinder(rng):
    segments = int(rng.integers(8, 40))
    rows = int(rng.integers(2, 30))
    radius, height = rng.uniform(0.3, 1.5), rng.uniform(0.5, 4.0)
    angles = 2 * np.pi * np.arange(segments) / segments
    rings = [np.stack([radius * np.cos(angles), radius * np.sin(angles), np.full(segments, height * r / rows)], 1)
             for r in range(rows + 1)]
    points, faces = _ring_grid(rings, False, segments)
    cap_rings = int(rng.integers(1, 5))
    points = _cap(points, faces, 0, segments, np.array([0.0, 0.0, 0.0]), cap_rings, True)
    points = _cap(points, faces, rows * segments, segments, np.array([0.0, 0.0, height]), cap_rings, False)
    return PolyMesh(points, faces)


def torus(rng):
    segments, rows = int(rng.integers(8, 50)), int(rng.integers(6, 30))
    big, small = rng.uniform(1.0, 2.0), rng.uniform(0.2, 0.8)
    rings = []
    for r in range(rows):
        a = 2 * np.pi * r / rows
        b = 2 * np.pi * np.arange(segments) / segments
        rad = big + small * np.cos(b)
        rings.append(np.stack([rad * np.cos(a), rad * np.sin(a), small * np.sin(b)], 1))
    points, faces = _ring_grid(rings, True, segments)
    return PolyMesh(points, faces)


def bent_tube(rng):
    """A tube swept along a circular arc or a helix, capped or open."""
    segments, rows = int(rng.integers(6, 24)), int(rng.integers(8, 60))
    radius = rng.uniform(0.1, 0.4)
    sweep = rng.uniform(0.5, 1.6) * np.pi
    rise = rng.uniform(0.0, 1.0) if rng.random() < 0.5 else 0.0
    centre_line = lambda t: np.array([np.cos(sweep * t), np.sin(sweep * t), rise * t])  # noqa: E731
    rings = []
    for r in range(rows + 1):
        t = r / rows
        p = centre_line(t)
        tangent = centre_line(t + 1e-4) - p
        tangent /= np.linalg.norm(tangent)
        normal = np.array([np.cos(sweep * t), np.sin(sweep * t), 0.0])
        normal -= tangent * (normal @ tangent)
        normal /= np.linalg.norm(normal)
        binormal = np.cross(tangent, normal)
        b = 2 * np.pi * np.arange(segments) / segments
        rings.append(p + radius * (np.cos(b)[:, None] * normal + np.sin(b)[:, None] * binormal))
    points, faces = _ring_grid(rings, False, segments)
    if rng.random() < 0.6:
        first = np.mean(rings[0], axis=0)
        last = np.mean(rings[-1], axis=0)
        points = _cap(points, faces, 0, segments, first, 2, True)
        points = _cap(points, faces, rows * segments, segments, last, 2, False)
    return PolyMesh(points, faces)


def subdivide(mesh):
    """Each n-gon becomes n quads through its centre and edge midpoints
    (positions linear, no smoothing)."""
    points = list(mesh.positions)
    mid = {}
    faces = []

    def midpoint(a, b):
        key = (a, b) if a < b else (b, a)
        if key not in mid:
            mid[key] = len(points)
            points.append(0.5 * (mesh.positions[a] + mesh.positions[b]))
        return mid[key]

    for face in mesh.faces:
        c = len(points)
        points.append(mesh.positions[face].mean(axis=0))
        n = len(face)
        for i in range(n):
            faces.append([face[i], midpoint(face[i], face[(i + 1) % n]), c, midpoint(face[i - 1], face[i])])
    return PolyMesh(np.array(points), faces)


def smooth(mesh, rounds, weight=0.5):
    """Umbrella smoothing of every vertex that is not on a boundary."""
    neighbours = [[] for _ in range(mesh.vertex_count)]
    for a, b in mesh.edges:
        neighbours[a].append(b)
        neighbours[b].append(a)
    fixed = np.zeros(mesh.vertex_count, dtype=bool)
    for e, fs in enumerate(mesh.edge_faces):
        if len(fs) == 1:
            fixed[mesh.edges[e]] = True
    p = mesh.positions.copy()
    for _ in range(rounds):
        avg = np.array([p[n].mean(axis=0) for n in neighbours])
        p = np.where(fixed[:, None], p, p + weight * (avg - p))
    return PolyMesh(p, mesh.faces)


def triangulate(mesh, rng):
    """Every quad split along one of its diagonals at random, every other
    n-gon fanned from its first corner, as in scanned and exported meshes."""
    faces = []
    for face in mesh.faces:
        face = list(face)
        if len(face) == 4 and rng.random() < 0.5:
            face = face[1:] + face[:1]
        faces.extend([face[0], face[i], face[i + 1]] for i in range(1, len(face) - 1))
    return PolyMesh(mesh.positions, faces)


def add_noise(mesh, rng, amount):
    """Moves every vertex by up to `amount` of the mean edge length."""
    scale = amount * float(mesh.edge_lengths().mean())
    return PolyMesh(mesh.positions + rng.uniform(-scale, scale, size=mesh.positions.shape), mesh.faces)


GENERATORS = {"box": box, "voxel": voxel_prism, "cylinder": cylinder, "torus": torus, "bent_tube": bent_tube}


def make_mesh(seed):
    """The procedural mesh of one seed and a short description of it, or None
    when the seed's shape falls outside the face range."""
    rng = np.random.default_rng([9401, seed])
    kind = KINDS[seed % len(KINDS)]
    return vary(GENERATORS[kind](rng), rng, [kind])


def vary(mesh, rng, recipe, subdivided=0.5, smoothed=0.5, noised=0.5, noise=(0.02, 0.15)):
    """Subdivides, smooths and noises a generated mesh by chance (the given
    probabilities), then brings it into the face range: (mesh, recipe), or
    (None, recipe) when it has too many faces."""
    if len(mesh.faces) * 4 <= MAX_FACES and rng.random() < subdivided:
        mesh = subdivide(mesh)
        recipe.append("subdivided")
        if rng.random() < smoothed:
            mesh = smooth(mesh, int(rng.integers(1, 6)))
            recipe.append("smoothed")
    if rng.random() < noised:
        mesh = add_noise(mesh, rng, float(rng.uniform(*noise)))
        recipe.append("noised")
    while len(mesh.faces) < MIN_FACES:
        mesh = subdivide(mesh)
        recipe.append("subdivided")
    if len(mesh.faces) > MAX_FACES:
        return None, recipe
    return mesh, recipe


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=300, help="seeds first .. first+count-1")
    parser.add_argument("--first", type=int, default=0,
                        help="first seed; seeds from 1500 on are never held out (eval/splits.json)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    index_name = "procedural.json" if args.first == 0 else f"procedural_{args.first}.json"
    count = write_meshes(args.out, "proc", range(args.first, args.first + args.count), make_mesh, index_name)
    print(f"{count} procedural meshes in {args.out}")


def write_meshes(out, prefix, seeds, make, index_name):
    """Writes PREFIX_NNNNN.off for every seed whose make(seed) gives a mesh,
    and an index of their recipes; returns how many it wrote."""
    os.makedirs(out, exist_ok=True)
    index = []
    for seed in seeds:
        mesh, recipe = make(seed)
        if mesh is None:
            continue
        name = f"{prefix}_{seed:05d}"
        write_off(os.path.join(out, name + ".off"), mesh)
        index.append({"name": name, "source": f"seed:{seed}", "recipe": recipe, "faces": len(mesh.faces)})
    with open(os.path.join(out, index_name), "w") as stream:
        json.dump(index, stream, indent=1)
    return len(index)


def at_least_faces(make, least):
    """make, less the meshes of fewer than `least` faces."""
    def made(seed):
        mesh, recipe = make(seed)
        return (mesh if mesh is not None and len(mesh.faces) >= least else None), recipe
    return made


def generator_main(doc, prefix, make, default_count):
    """The command line of a generator whose meshes come from seeds 0 ..
    --count-1 (or from --first-seed on): writes PREFIX_NNNNN.off and
    PREFIX.json to --out. --prefix names a further set of the same kind
    apart (its own kind for the trainer's --kind-weight), --least-faces
    keeps only its largest meshes."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=default_count, help="seeds first .. first + count - 1")
    parser.add_argument("--first-seed", type=int, default=0)
    parser.add_argument("--least-faces", type=int, default=0, help="leave out meshes of fewer faces")
    parser.add_argument("--prefix", default=prefix, help=f"mesh names PREFIX_NNNNN (default {prefix})")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    seeds = range(args.first_seed, args.first_seed + args.count)
    count = write_meshes(args.out, args.prefix, seeds, at_least_faces(make, args.least_faces), f"{args.prefix}.json")
    print(f"{count} {args.prefix} meshes in {args.out}")


if __name__ == "__main__":
    main()
