"""Machined-looking parts by seed: plates of genus 1 to 12 with round
through-bores whose rims are sharp, the bore walls split into rings along
their length, often triangulated. Voxel plates have square holes one or two
cells deep, while CAD parts such as couplings have long round bores: their
sharp rims cut into rings leave each bore wall an annulus that only a cut
along the bore makes a disk, which is what these teach. Half of them are
tessellated as CAD files are, each wall one strip of long triangles.
Training data only (names bored_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/bored_meshes.py --count 300 --out DIR
"""

import numpy as np

from large_meshes import vary_triangulated
from procedural import MAX_FACES, MIN_FACES, PolyMesh, _Welder, generator_main, triangulate


def _square_point(angle):
    """The point of the square [-0.5, 0.5]^2 seen from its centre at `angle`."""
    c, s = np.cos(angle), np.sin(angle)
    return 0.5 * np.array([c, s]) / max(abs(c), abs(s))


def tile_rings(segments, layers, hole_radius):
    """Rings of `segments` 2D points from the tile's bore (or, with no bore,
    from a small ring round the centre) out to the tile's square outline.
    Segments are a multiple of 4 starting at a corner, so that the outline
    points of neighbouring tiles coincide."""
    angles = np.pi / 4 + 2 * np.pi * np.arange(segments) / segments
    outline = np.array([_square_point(a) for a in angles])
    inner_radius = hole_radius if hole_radius else 0.12
    inner = inner_radius * np.stack([np.cos(angles), np.sin(angles)], 1)
    return [inner + (outline - inner) * (r / layers) for r in range(layers + 1)]


def holed_grid(columns, rows, segments, layers, bores):
    """A flat 2D mesh of columns x rows unit tiles, counter-clockwise, with a
    round hole of radius bores[(i, j)] in the tiles listed there and a
    triangle fan closing every other tile."""
    weld = _Welder()
    faces = []
    for i in range(columns):
        for j in range(rows):
            offset = np.array([i, j], dtype=np.float64)
            radius = bores.get((i, j))
            rings = [[weld(np.append(p + offset, 0.0)) for p in ring] for ring in tile_rings(segments, layers, radius)]
            for r in range(layers):
                for s in range(segments):
                    s2 = (s + 1) % segments
                    faces.append([rings[r][s], rings[r + 1][s], rings[r + 1][s2], rings[r][s2]])
            if radius is None:
                centre = weld(np.append(offset, 0.0))
                faces.extend([rings[0][s], rings[0][(s + 1) % segments], centre] for s in range(segments))
    return np.array(weld.points)[:, :2], faces


def extrude(points2d, faces, thickness, wall_rows):
    """The closed solid of a flat counter-clockwise mesh: a top copy, a
    reversed bottom copy and, along every boundary edge (outline and
    holes), a wall of wall_rows quads. Every edge where the wall meets a
    face is a right angle, so bore rims and the outline are sharp."""
    n = len(points2d)
    levels = [thickness * (0.5 - r / wall_rows) for r in range(wall_rows + 1)]
    directed = [(a, b) for f in faces for a, b in zip(f, f[1:] + f[:1])]
    present = set(directed)
    boundary = [(a, b) for (a, b) in directed if (b, a) not in present]
    rim = sorted({v for e in boundary for v in e})
    # Vertex ids: top copy 0..n-1, bottom copy n..2n-1, and the wall's
    # inner rows for boundary vertices only.
    row_id = {v: [v] + [2 * n + k * (wall_rows - 1) + (r - 1) for r in range(1, wall_rows)] + [n + v]
              for k, v in enumerate(rim)}
    positions = np.zeros((2 * n + len(rim) * (wall_rows - 1), 3))
    positions[:n, :2], positions[:n, 2] = points2d, levels[0]
    positions[n:2 * n, :2], positions[n:2 * n, 2] = points2d, levels[-1]
    for v in rim:
        for r in range(1, wall_rows):
            positions[row_id[v][r]] = [*points2d[v], levels[r]]
    out = [list(f) for f in faces] + [[n + v for v in reversed(f)] for f in faces]
    for a, b in boundary:
        out.extend([row_id[b][r], row_id[a][r], row_id[a][r + 1], row_id[b][r + 1]] for r in range(wall_rows))
    return PolyMesh(positions, out)


def bored_plate(rng, cad):
    """A plate of up to 5 x 3 tiles, a bore in at least one of them, its
    thickness from a tenth of a tile to three tiles. `cad`: tessellated as
    CAD exporters do, finer round the bores, with no vertex inside a face
    but its boundary (one ring of quads round each bore) and no ring along
    a wall, so that every wall is one strip of long quads."""
    columns, rows = int(rng.integers(1, 6)), int(rng.integers(1, 4))
    tiles = [(i, j) for i in range(columns) for j in range(rows)]
    genus = int(rng.integers(1, min(len(tiles), 12) + 1))
    chosen = [tiles[k] for k in rng.permutation(len(tiles))[:genus]]
    bores = {t: float(rng.uniform(0.15, 0.38)) for t in chosen}
    segments = 4 * int(rng.integers(4, 13) if cad else rng.integers(2, 7))
    layers = 1 if cad else int(rng.integers(1, 4))
    thickness = float(np.exp(rng.uniform(np.log(0.1), np.log(3.0))))
    wall_rows = 1 if cad else max(1, min(24, int(round(thickness * segments * rng.uniform(0.3, 1.0)))))
    points, faces = holed_grid(columns, rows, segments, layers, bores)
    mesh = extrude(points, faces, thickness, wall_rows)
    mesh.positions *= rng.uniform(0.6, 1.6, size=3)
    return mesh, genus


def make_bored(seed):
    """The bored plate of one seed and its recipe, or (None, recipe) when it
    falls outside the face range. Odd seeds make CAD-tessellated plates,
    always triangulated and never subdivided; the others are seldom
    smoothed, since smoothing rounds the rims that these meshes are for."""
    rng = np.random.default_rng([seed, 17])
    cad = seed % 2 == 1
    mesh, genus = bored_plate(rng, cad)
    return vary_part(mesh, rng, cad, "cad_plate" if cad else "bored_plate", genus)


def vary_part(mesh, rng, cad, kind, genus):
    """(mesh, recipe) of a machined part: a CAD-tessellated one only
    triangulated, or (None, recipe) outside the face range; the others
    varied as large meshes are but seldom smoothed, since smoothing rounds
    the sharp edges that these parts are for."""
    recipe = [f"{kind}_genus_{genus}"]
    if not cad:
        return vary_triangulated(mesh, rng, recipe, smoothed=0.1, noise=(0.01, 0.05), noised=0.3)
    mesh = triangulate(mesh, rng)
    if not MIN_FACES <= len(mesh.faces) <= MAX_FACES:
        return None, recipe
    return mesh, recipe + ["triangulated"]


def main():
    generator_main(__doc__, "bored", make_bored, 300)


if __name__ == "__main__":
    main()
