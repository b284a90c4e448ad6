"""Organic meshes by seed: creatures built as a smooth union of round cones
(capsules whose two ends may differ in radius) and metaballs, with a little
low-frequency noise on the field: quadrupeds (body, neck, head with snout
and ears, four two-segment legs, tail), bipeds (upright torso, head, arms
and legs of two segments) and blob critters (metaballs with tentacles).
The surface is meshed by naive surface nets on a regular grid (one vertex
per cell the surface crosses, one quad per grid edge it crosses), smoothed,
and triangulated for half of the seeds, as scanned meshes are. numpy only;
nothing generated is committed.

    /usr/bin/python3 tools/ml/data/organic_meshes.py --count 40 --first-seed 0 --out DIR

`--obj SEED PATH` writes one seed's creature as an OBJ file instead (the
fixture of tests/e2e/seam_creature_test.py).
"""

import sys

import numpy as np

from polymesh import PolyMesh
from procedural import generator_main, smooth, triangulate

MIN_FACES, MAX_FACES = 200, 10000
KINDS = ("quadruped", "biped", "critter")
BLEND = 0.08  # the smooth union's reach, in the creature's units
THINNEST = 1.6  # the least radius of a part, in grid steps


def round_cone(points, a, b, ra, rb):
    """Signed distance (approximately, for ra close to rb) to the round cone
    from a (radius ra) to b (radius rb)."""
    ab = b - a
    t = np.clip(((points - a) @ ab) / float(ab @ ab), 0.0, 1.0)
    closest = a + t[..., None] * ab
    return np.linalg.norm(points - closest, axis=-1) - (ra + (rb - ra) * t)


def smooth_union(d1, d2, k=BLEND):
    h = np.clip(0.5 + 0.5 * (d2 - d1) / k, 0.0, 1.0)
    return d2 + (d1 - d2) * h - k * h * (1.0 - h)


def limb(rng, root, direction, length, radius, bend):
    """Two round cones from `root`: upper and lower segment, the knee bent
    by `bend` radians about a random axis across the limb."""
    direction = direction / np.linalg.norm(direction)
    side = np.cross(direction, rng.normal(size=3))
    side /= np.linalg.norm(side)
    knee = root + direction * length * 0.5
    lower = np.cos(bend) * direction + np.sin(bend) * np.cross(side, direction)
    foot = knee + lower * length * 0.5
    return [(root, knee, radius, radius * 0.75), (knee, foot, radius * 0.75, radius * 0.55)]


def quadruped(rng):
    length, girth = rng.uniform(1.2, 2.0), rng.uniform(0.25, 0.4)
    back, front = np.array([-length / 2, 0, 0]), np.array([length / 2, 0, 0])
    parts = [(back, front, girth * rng.uniform(0.8, 1.1), girth)]
    neck_top = front + np.array([rng.uniform(0.1, 0.4), 0, rng.uniform(0.3, 0.7)])
    parts.append((front, neck_top, girth * 0.6, girth * 0.45))
    snout = neck_top + np.array([rng.uniform(0.25, 0.45), 0, rng.uniform(-0.15, 0.05)])
    parts.append((neck_top, snout, girth * 0.55, girth * 0.3))
    for y in (-1, 1):
        ear = neck_top + np.array([-0.05, 0.12 * y, 0.3])
        parts.append((neck_top + np.array([0, 0.08 * y, 0.1]), ear, girth * 0.18, girth * 0.06))
    leg_length = rng.uniform(0.6, 1.1)
    for x in (back[0] + girth * 0.5, front[0] - girth * 0.5):
        for y in (-1, 1):
            root = np.array([x, y * girth * 0.6, -girth * 0.3])
            parts += limb(rng, root, np.array([0, y * 0.15, -1.0]), leg_length, girth * 0.35, rng.uniform(0.1, 0.6))
    tail_end = back + np.array([-rng.uniform(0.3, 0.8), rng.uniform(-0.2, 0.2), rng.uniform(-0.3, 0.4)])
    parts.append((back, tail_end, girth * 0.2, girth * 0.06))
    return parts, []


def biped(rng):
    height, girth = rng.uniform(1.0, 1.5), rng.uniform(0.2, 0.32)
    hips, chest = np.array([0, 0, 0.0]), np.array([0, 0, height * 0.6])
    parts = [(hips, chest, girth, girth * rng.uniform(1.0, 1.3))]
    head = chest + np.array([rng.uniform(-0.05, 0.1), 0, girth + rng.uniform(0.2, 0.35)])
    balls = [(head, girth * rng.uniform(0.8, 1.1))]
    parts.append((chest, head, girth * 0.4, girth * 0.35))
    parts.append((head, head + np.array([girth * 0.9, 0, -0.05]), girth * 0.3, girth * 0.15))
    arm_length, leg_length = rng.uniform(0.6, 1.0) * height, rng.uniform(0.7, 1.0) * height
    for y in (-1, 1):
        shoulder = chest + np.array([0, y * girth * 1.1, -0.05])
        parts += limb(rng, shoulder, np.array([rng.uniform(-0.3, 0.3), y * rng.uniform(0.2, 1.0), -1.0]),
                      arm_length, girth * 0.3, rng.uniform(0.1, 0.9))
        hip = hips + np.array([0, y * girth * 0.5, -0.05])
        parts += limb(rng, hip, np.array([rng.uniform(-0.1, 0.2), y * 0.1, -1.0]), leg_length, girth * 0.4,
                      rng.uniform(0.0, 0.4))
    return parts, balls


def critter(rng):
    balls = [(rng.normal(scale=0.25, size=3), rng.uniform(0.25, 0.45)) for _ in range(int(rng.integers(2, 5)))]
    parts = []
    centre = np.mean([c for c, _ in balls], axis=0)
    for _ in range(int(rng.integers(3, 7))):
        direction = rng.normal(size=3)
        direction /= np.linalg.norm(direction)
        root = centre + direction * 0.2
        parts += limb(rng, root, direction, rng.uniform(0.6, 1.2), rng.uniform(0.08, 0.15), rng.uniform(0.2, 1.0))
    return parts, balls


def field(points, parts, balls, noise, thinnest):
    """The creature's field, no part thinner than `thinnest` (thinner tips
    than the grid resolves would pinch the surface into non-manifold
    edges)."""
    d = np.full(points.shape[:-1], 1e9)
    for a, b, ra, rb in parts:
        ra, rb = max(ra, thinnest), max(rb, thinnest)
        d = smooth_union(round_cone(points, np.asarray(a, float), np.asarray(b, float), ra, rb), d)
    for centre, radius in balls:
        d = smooth_union(np.linalg.norm(points - centre, axis=-1) - radius, d)
    for amplitude, frequency, phase in noise:
        d = d + amplitude * np.sin(points @ frequency + phase)
    return d


def surface_net(values, origin, step):
    """Naive surface nets of the grid of field values (negative inside):
    quads oriented outwards, vertices at the mean of their cell's crossing
    points."""
    inside = values < 0
    n = np.array(values.shape)
    # Crossing points on the grid edges along each axis.
    sums = np.zeros(tuple(n - 1) + (3,))
    counts = np.zeros(tuple(n - 1))
    corners = np.stack(np.meshgrid(*[np.arange(k) for k in n], indexing="ij"), axis=-1).astype(float)
    quads = []
    for axis in range(3):
        lo = [slice(None)] * 3
        hi = [slice(None)] * 3
        lo[axis], hi[axis] = slice(0, -1), slice(1, None)
        a, b = values[tuple(lo)], values[tuple(hi)]
        crossing = (a < 0) != (b < 0)
        t = np.where(crossing, a / np.where(crossing, a - b, 1.0), 0.0)
        point = corners[tuple(lo)].copy()
        point[..., axis] += t
        # Every edge crossing counts for the (up to) four cells round it.
        for du in (0, 1):
            for dv in (0, 1):
                u, v = (axis + 1) % 3, (axis + 2) % 3
                cell = [slice(None)] * 3
                src = [slice(None)] * 3
                for ax, d in ((u, du), (v, dv)):
                    src[ax] = slice(d, n[ax] - 1 + d)
                cell_mask = crossing[tuple(src)]
                sums += np.where(cell_mask[..., None], point[tuple(src)], 0.0)
                counts += cell_mask
        quads.append((axis, crossing, inside[tuple(lo)]))
    cell_ids = -np.ones(tuple(n - 1), dtype=np.int64)
    active = counts > 0
    cell_ids[active] = np.arange(int(active.sum()))
    positions = origin + step * (sums[active] / counts[active][:, None])
    faces = []
    for axis, crossing, first_inside in quads:
        u, v = (axis + 1) % 3, (axis + 2) % 3
        for index in np.argwhere(crossing):
            if index[u] == 0 or index[v] == 0 or index[u] >= n[u] - 1 or index[v] >= n[v] - 1:
                continue
            ring = []
            for du, dv in ((-1, -1), (0, -1), (0, 0), (-1, 0)):
                c = index.copy()
                c[u] += du
                c[v] += dv
                ring.append(int(cell_ids[tuple(c)]))
            faces.append(ring if first_inside[tuple(index)] else ring[::-1])
    return PolyMesh(positions, faces)


def sheet_partners(mesh, e):
    """The four faces round an edge paired into two sheets: neighbours in
    their order round the edge, each pair running along it both ways."""
    a, b = (int(v) for v in mesh.edges[e])
    axis = mesh.positions[b] - mesh.positions[a]
    across = np.cross(axis, [1.0, 0.0, 0.0] if abs(axis[0]) < 0.9 * np.linalg.norm(axis) else [0.0, 1.0, 0.0])
    up = np.cross(axis, across)

    def angle(f):
        d = mesh.positions[mesh.faces[f]].mean(axis=0) - mesh.positions[a]
        return np.arctan2(d @ up, d @ across)
    ring = sorted(mesh.edge_faces[e], key=angle)
    forward = [mesh.faces[f][(mesh.faces[f].index(a) + 1) % len(mesh.faces[f])] == b for f in ring]
    start = 0 if forward[0] != forward[1] else 1
    pairs = [(ring[start], ring[(start + 1) % 4]), (ring[(start + 2) % 4], ring[(start + 3) % 4])]
    return {f: g for p, q in pairs for f, g in ((p, q), (q, p))}


def split_pinches(mesh):
    """Gives each vertex one copy per fan of its faces, fans joined across
    edges of two faces and across edges of four within each sheet: where the grid is too coarse for a narrow
    gap, surface nets join two sheets in one vertex or along an edge of
    four faces, and the copies part them again."""
    around = [[] for _ in range(mesh.vertex_count)]
    for f, face in enumerate(mesh.faces):
        for v in face:
            around[v].append(f)
    partners = {e: sheet_partners(mesh, e) for e, fs in enumerate(mesh.edge_faces) if len(fs) == 4}
    faces = [list(face) for face in mesh.faces]
    positions = list(mesh.positions)
    for v, fs in enumerate(around):
        parent = {f: f for f in fs}

        def find(f):
            while parent[f] != f:
                parent[f] = parent[parent[f]]
                f = parent[f]
            return f
        for f in fs:
            face = mesh.faces[f]
            i = face.index(v)
            for w in (face[i - 1], face[(i + 1) % len(face)]):
                e = mesh.edge_id(v, w)
                sharing = mesh.edge_faces[e]
                if len(sharing) == 2:
                    parent[find(sharing[0])] = find(sharing[1])
                elif e in partners:
                    parent[find(f)] = find(partners[e][f])
        roots = sorted({find(f) for f in fs})
        for root in roots[1:]:
            positions.append(mesh.positions[v])
            for f in fs:
                if find(f) == root:
                    faces[f][faces[f].index(v)] = len(positions) - 1
    return PolyMesh(np.array(positions), faces)


def make_organic(seed):
    """The creature of one seed and its recipe, or (None, recipe) when its
    surface is not one manifold piece in the face range."""
    rng = np.random.default_rng([seed, 1207])
    kind = KINDS[seed % len(KINDS)]
    parts, balls = {"quadruped": quadruped, "biped": biped, "critter": critter}[kind](rng)
    noise = [(rng.uniform(0.005, 0.02), rng.normal(scale=rng.uniform(4, 12), size=3), rng.uniform(0, 2 * np.pi))
             for _ in range(4)]
    ends = np.array([p for a, b, ra, rb in parts for p in (a, b)] + [c for c, _ in balls])
    lo, hi = ends.min(axis=0) - 0.6, ends.max(axis=0) + 0.6
    cells = int(rng.integers(40, 72))
    step = float((hi - lo).max()) / cells
    axes = [np.arange(lo[i], hi[i] + step, step) for i in range(3)]
    grid = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1)
    mesh = split_pinches(surface_net(field(grid, parts, balls, noise, THINNEST * step), lo, step))
    recipe = [kind, f"grid:{cells}"]
    mesh = mesh.submesh(max(mesh.components(), key=len))
    mesh = smooth(mesh, 3)
    recipe.append("smoothed")
    if rng.random() < 0.5:
        mesh = triangulate(mesh, rng)
        recipe.append("triangulated")
    closed = mesh.interior_mask().all()
    if not (MIN_FACES <= len(mesh.faces) <= MAX_FACES and closed and mesh.is_manifold()):
        return None, recipe
    return mesh, recipe


def write_obj(path, mesh):
    """The mesh as an OBJ file, turned from this module's z up to the y up
    of OBJ files."""
    with open(path, "w") as out:
        for p in mesh.positions:
            out.write(f"v {p[0]:.5f} {p[2]:.5f} {-p[1]:.5f}\n")
        for face in mesh.faces:
            out.write("f " + " ".join(str(v + 1) for v in face) + "\n")


def main():
    if sys.argv[1:2] == ["--obj"]:
        seed, path = int(sys.argv[2]), sys.argv[3]
        mesh, recipe = make_organic(seed)
        if mesh is None:
            raise SystemExit(f"seed {seed} gives no creature ({recipe})")
        write_obj(path, mesh)
        print(f"{' '.join(recipe)}, {len(mesh.faces)} faces in {path}")
        return
    generator_main(__doc__, "organic", make_organic, 40)


if __name__ == "__main__":
    main()
