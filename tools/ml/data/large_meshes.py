"""Large meshes by seed, up to the face limit and often triangulated: closed
tubes swept along torus knots and random closed curves (genus 1, hundreds
of rings), and holed plates of genus 2 to 15. The other generators make
quad meshes of a few hundred faces, while the held-out CGAL files include
triangulated knots, handles and couplings of thousands of faces, where a
walk learnt on small meshes cuts many small charts before every chart is
a disk. Training data only (names large_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/large_meshes.py --count 400 --out DIR
"""

import numpy as np

from holed_meshes import holed_plate_cells
from procedural import MAX_FACES, PolyMesh, _ring_grid, generator_main, triangulate, vary, voxel_surface


def torus_knot(rng):
    """A (p, q) torus knot with p and q coprime, as a function of t in [0, 1)."""
    p, q = [(2, 3), (3, 2), (2, 5), (3, 4), (3, 5), (2, 7), (1, 3), (4, 3)][int(rng.integers(0, 8))]
    big, small = rng.uniform(1.5, 2.5), rng.uniform(0.6, 1.0)

    def curve(t):
        a = 2 * np.pi * t
        r = big + small * np.cos(q * a)
        return np.stack([r * np.cos(p * a), r * np.sin(p * a), -small * np.sin(q * a)], -1)

    return curve


def fourier_loop(rng):
    """A random smooth closed curve: a circle plus a few harmonics."""
    harmonics = int(rng.integers(2, 5))
    coefficients = rng.normal(0.0, 0.35, size=(harmonics, 2, 3)) / np.arange(1, harmonics + 1)[:, None, None]

    def curve(t):
        a = 2 * np.pi * np.asarray(t)[..., None]
        point = np.concatenate([np.cos(a), np.sin(a), np.zeros_like(a)], -1) * 2.0
        for k in range(harmonics):
            point = point + np.cos((k + 2) * a) * coefficients[k, 0] + np.sin((k + 2) * a) * coefficients[k, 1]
        return point

    return curve


def transported_frames(centre):
    """Normals along a closed polyline (rows x 3), carried from point to
    point without twisting, with the twist left over after one loop spread
    evenly so that the last frame meets the first."""
    rows = len(centre)
    tangents = np.roll(centre, -1, axis=0) - np.roll(centre, 1, axis=0)
    tangents /= np.linalg.norm(tangents, axis=1, keepdims=True)
    seed = np.array([0.0, 0.0, 1.0]) if abs(tangents[0, 2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    normal = seed - tangents[0] * (seed @ tangents[0])
    normals = [normal / np.linalg.norm(normal)]
    for r in range(1, rows + 1):
        n = normals[-1] - tangents[r % rows] * (normals[-1] @ tangents[r % rows])
        normals.append(n / np.linalg.norm(n))
    first, last = normals[0], normals[rows]
    twist = np.arctan2(np.cross(last, first) @ tangents[0], last @ first)
    out = []
    for r in range(rows):
        n, b = normals[r], np.cross(tangents[r], normals[r])
        angle = twist * r / rows
        out.append((np.cos(angle) * n + np.sin(angle) * b, tangents[r]))
    return out


def swept_radius(centre, rng):
    """A tube radius that keeps strands of the curve apart: a share of the
    smallest distance between points far apart along it; None when the
    curve nearly crosses itself."""
    rows = len(centre)
    steps = np.linalg.norm(np.roll(centre, -1, axis=0) - centre, axis=1)
    length = float(steps.sum())
    d = np.linalg.norm(centre[:, None] - centre[None], axis=2)
    along = np.abs(np.arange(rows)[:, None] - np.arange(rows)[None])
    along = np.minimum(along, rows - along) * length / rows
    far = along > 0.15 * length
    gap = float(d[far].min()) if far.any() else length
    if gap < 0.02 * length:
        return None
    return min(rng.uniform(0.15, 0.4) * gap, 0.05 * length)


def closed_tube(rng):
    """A tube of genus 1 swept along a torus knot or a random closed curve."""
    curve = torus_knot(rng) if rng.random() < 0.5 else fourier_loop(rng)
    segments = int(rng.integers(6, 20))
    rows = int(rng.integers(max(40, 400 // segments), max(41, 2400 // segments)))
    centre = curve(np.arange(rows) / rows)
    radius = swept_radius(centre, rng)
    if radius is None:
        return None
    b = 2 * np.pi * np.arange(segments) / segments
    rings = []
    for (normal, tangent), p in zip(transported_frames(centre), centre):
        binormal = np.cross(tangent, normal)
        rings.append(p + radius * (np.cos(b)[:, None] * normal + np.sin(b)[:, None] * binormal))
    points, faces = _ring_grid(rings, True, segments)
    return PolyMesh(points, faces), 1


def large_plate(rng):
    """A holed plate of up to 7 x 4 slots, with a hole in most of them."""
    columns, rows = int(rng.integers(2, 8)), int(rng.integers(1, 5))
    if columns * rows < 3:
        rows = 2
    slots = [(a, b) for a in range(columns) for b in range(rows)]
    genus = int(rng.integers(2, min(len(slots), 15) + 1))
    holes = [slots[i] for i in rng.permutation(len(slots))[:genus]]
    cells = holed_plate_cells(columns, rows, int(rng.integers(1, 3)), holes)
    mesh = voxel_surface(cells, int(rng.integers(1, 4)))
    mesh.positions *= rng.uniform(0.6, 1.6, size=3)
    return mesh, genus


def make_large(seed):
    """The large mesh of one seed and its recipe, or (None, recipe) when it
    falls outside the face range or its curve nearly crosses itself."""
    rng = np.random.default_rng([seed, 13])
    kind = "closed_tube" if seed % 2 == 0 else "plate"
    made = closed_tube(rng) if kind == "closed_tube" else large_plate(rng)
    if made is None:
        return None, [kind]
    mesh, genus = made
    return vary_triangulated(mesh, rng, [f"{kind}_genus_{genus}"], smoothed=0.8, noise=(0.02, 0.1), noised=0.4)


def vary_triangulated(mesh, rng, recipe, smoothed, noise, noised):
    """procedural.vary (subdivided by a chance of 0.3), then triangulated by
    a chance of 0.6, as CAD and scanned files mostly are: (mesh, recipe),
    or (None, recipe) outside the face range."""
    mesh, recipe = vary(mesh, rng, recipe, subdivided=0.3, smoothed=smoothed, noised=noised, noise=noise)
    if mesh is not None and rng.random() < 0.6:
        mesh = triangulate(mesh, rng)
        recipe.append("triangulated")
        if len(mesh.faces) > MAX_FACES:
            return None, recipe
    return mesh, recipe


def main():
    generator_main(__doc__, "large", make_large, 400)


if __name__ == "__main__":
    main()
