"""Quad meshes of genus 2 to 12 by seed: voxel plates with holes, optionally
subdivided, smoothed and noised like procedural.py's. Procedural tori are
the only training shapes with a handle, while the held-out CGAL files
include meshes of genus 2 to 9 (couplings, knots, anchors), so these give
the teacher's tree-cotree loops something to teach. Training data only
(names holed_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/holed_meshes.py --count 300 --out DIR
"""

import numpy as np

from procedural import generator_main, vary, voxel_surface


def holed_plate_cells(columns, rows, height, holes):
    """Cells of a (2 columns + 1) x (2 rows + 1) plate, `height` cells thick,
    with the given holes (hole (a, b) removes the cells at (2a + 1, 2b + 1)
    through the plate). Holes sit at odd positions, so that a ring of cells
    always separates two holes and the surface stays manifold; each hole
    adds one to the genus."""
    removed = {(2 * a + 1, 2 * b + 1) for (a, b) in holes}
    return [(i, j, k) for i in range(2 * columns + 1) for j in range(2 * rows + 1) for k in range(height)
            if (i, j) not in removed]


def holed_plate(rng):
    columns, rows = int(rng.integers(1, 5)), int(rng.integers(1, 4))
    if columns * rows < 2:
        columns = 2
    slots = [(a, b) for a in range(columns) for b in range(rows)]
    genus = int(rng.integers(2, len(slots) + 1))
    holes = [slots[i] for i in rng.permutation(len(slots))[:genus]]
    cells = holed_plate_cells(columns, rows, int(rng.integers(1, 3)), holes)
    mesh = voxel_surface(cells, int(rng.integers(1, 3)))
    mesh.positions *= rng.uniform(0.6, 1.6, size=3)
    return mesh, len(holes)


def make_holed(seed):
    """The holed mesh of one seed and its recipe, or None when it falls
    outside procedural.py's face range."""
    rng = np.random.default_rng([seed, 11])
    mesh, genus = holed_plate(rng)
    return vary(mesh, rng, [f"plate_genus_{genus}"], subdivided=0.6, smoothed=0.6, noised=0.4, noise=(0.02, 0.1))


def main():
    generator_main(__doc__, "holed", make_holed, 300)


if __name__ == "__main__":
    main()
