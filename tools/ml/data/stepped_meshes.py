"""Thick CAD parts by seed whose bores are chamfered or counterbored at
either end: a plate of genus 2 to 12, tessellated as CAD files are, where
every bore is a stack of thin rings, each one strip of long triangles
between two sharp rims (a chamfer, the bore wall, a counterbore's wall
and its flat step). A walk that cuts along every rim leaves each ring an
annulus, and only cuts across the whole stack make them disks; couplings
and flanges are built this way, bored plates with plain bores are not.
Training data only (names stepped_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/stepped_meshes.py --count 400 --out DIR
"""

import numpy as np

from bored_meshes import holed_grid, vary_part
from procedural import PolyMesh, generator_main

# How a bore meets a face of the plate.
END_KINDS = ("plain", "chamfer", "counterbore")


def bore_end(kind, inner, depth):
    """The (radius scale, depth below the face) points of one end of a bore,
    from the face's hole (scale 1, depth 0) to the top of the bore wall at
    scale `inner`. A plain end is a flat ring in the face's plane, so that
    every bore's hole in the faces has the same radius whatever its ends."""
    if kind == "chamfer":
        return [(1.0, 0.0), (inner, depth)]
    if kind == "counterbore":
        return [(1.0, 0.0), (1.0, depth), (inner, depth)]
    return [(1.0, 0.0), (inner, 0.0)]


def bore_profile(kinds, inner, depths, thickness):
    """The (radius scale, height) points of a bore from the top face to the
    bottom one: its top and bottom ends of `kinds`, as deep as `depths`,
    and its wall at scale `inner` between them."""
    top = [(s, thickness / 2 - d) for s, d in bore_end(kinds[0], inner, depths[0])]
    bottom = [(s, d - thickness / 2) for s, d in bore_end(kinds[1], inner, depths[1])]
    return top + bottom[::-1]


def random_bore(rng, thickness, hole_radius):
    """A bore's profile and its two end kinds; at least one end is not plain."""
    inner = float(rng.uniform(0.5, 0.8))
    kinds = [END_KINDS[int(k)] for k in rng.integers(0, 3, size=2)]
    if kinds == ["plain", "plain"]:
        kinds[int(rng.integers(0, 2))] = END_KINDS[int(rng.integers(1, 3))]
    # A chamfer as deep as it is wide (45 degrees off both the face and the
    # wall, past the teacher's sharp angle); a counterbore at most a third
    # of the plate deep, so that the two ends never meet.
    chamfer = (1.0 - inner) * hole_radius
    depths = [chamfer if k == "chamfer" else float(rng.uniform(0.1, 0.33)) * thickness for k in kinds]
    return bore_profile(kinds, inner, depths, thickness), kinds


def boundary_loops(faces):
    """The boundary of a flat mesh as closed vertex loops, each in the
    direction of its faces' edges."""
    directed = [(a, b) for f in faces for a, b in zip(f, f[1:] + f[:1])]
    present = set(directed)
    following = {a: b for a, b in directed if (b, a) not in present}
    loops, seen = [], set()
    for start in following:
        if start in seen:
            continue
        loop = [start]
        seen.add(start)
        while following[loop[-1]] != start:
            loop.append(following[loop[-1]])
            seen.add(loop[-1])
        loops.append(loop)
    return loops


def extrude_profiled(points2d, faces, thickness, profiles):
    """The closed solid of a flat counter-clockwise mesh whose boundary loops
    are walled along a profile: `profiles(loop)` gives, for one loop, its
    centre and its (radius scale, height) points from the top face
    (height thickness/2) to the bottom one (-thickness/2), the radius scaled
    about the centre. Each pair of successive points is one row of quads."""
    n = len(points2d)
    positions = [np.append(p, thickness / 2) for p in points2d] + [np.append(p, -thickness / 2) for p in points2d]
    out = [list(f) for f in faces] + [[n + v for v in reversed(f)] for f in faces]
    for loop in boundary_loops(faces):
        centre, profile = profiles(loop)
        rows = {}
        for v in loop:
            column = [v]
            for scale, height in profile[1:-1]:
                column.append(len(positions))
                positions.append(np.append(centre + scale * (points2d[v] - centre), height))
            rows[v] = column + [n + v]
        for a, b in zip(loop, loop[1:] + loop[:1]):
            out.extend([rows[b][r], rows[a][r], rows[a][r + 1], rows[b][r + 1]] for r in range(len(profile) - 1))
    return PolyMesh(np.array(positions), out)


def stepped_plate(rng):
    """A plate of up to 5 x 3 tiles and a third of a tile to two tiles
    thick, two or more of its tiles bored, every bore with its own ends,
    its rims finer than a plain CAD plate's; the recipe's kinds name the
    end kinds used."""
    columns, rows = int(rng.integers(2, 6)), int(rng.integers(1, 4))
    tiles = [(i, j) for i in range(columns) for j in range(rows)]
    genus = int(rng.integers(2, min(len(tiles), 12) + 1))
    chosen = [tiles[k] for k in rng.permutation(len(tiles))[:genus]]
    bores = {t: float(rng.uniform(0.22, 0.4)) for t in chosen}
    segments = 4 * int(rng.integers(4, 11))
    thickness = float(np.exp(rng.uniform(np.log(0.35), np.log(2.0))))
    points, faces = holed_grid(columns, rows, segments, 1, bores)
    ends = set()
    profiles = {}
    for tile, radius in bores.items():
        profiles[tile] = random_bore(rng, thickness, radius)
        ends.update(profiles[tile][1])

    def loop_profile(loop):
        ring = points[loop]
        twice_area = float(np.sum(ring[:, 0] * np.roll(ring[:, 1], -1) - np.roll(ring[:, 0], -1) * ring[:, 1]))
        centre = ring.mean(axis=0)
        if twice_area > 0:  # the outline, counter-clockwise: one straight wall
            return centre, [(1.0, thickness / 2), (1.0, -thickness / 2)]
        tile = (int(round(centre[0])), int(round(centre[1])))
        return np.array(tile, dtype=np.float64), profiles[tile][0]

    mesh = extrude_profiled(points, faces, thickness, loop_profile)
    # Near-uniform scaling keeps the chamfers' angles past the sharp angle.
    mesh.positions *= rng.uniform(0.6, 1.6) * rng.uniform(0.9, 1.1, size=3)
    return mesh, genus, sorted(ends - {"plain"})


def make_stepped(seed):
    """The stepped part of one seed and its recipe, or (None, recipe) when
    it falls outside the face range; always triangulated as CAD files are."""
    rng = np.random.default_rng([seed, 23])
    mesh, genus, ends = stepped_plate(rng)
    mesh, recipe = vary_part(mesh, rng, True, "stepped_plate", genus)
    recipe[1:1] = [f"{kind}_ends" for kind in ends]
    return mesh, recipe


def main():
    generator_main(__doc__, "stepped", make_stepped, 400)


if __name__ == "__main__":
    main()
