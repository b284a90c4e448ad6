"""Small meshes by seed, below procedural.py's face range: boxes of 1 to 3
quads per cell side and capped cylinders whose caps are single polygons, the
coarse shapes a user often starts an unwrap on. Training data only (names
small_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/small_meshes.py --count 120 --out DIR
"""

import numpy as np

from polymesh import PolyMesh
from procedural import add_noise, generator_main, voxel_surface


def small_box(rng):
    dims = rng.integers(1, 3, size=3)
    cells = [(i, j, k) for i in range(dims[0]) for j in range(dims[1]) for k in range(dims[2])]
    mesh = voxel_surface(cells, int(rng.integers(1, 4)))
    mesh.positions *= rng.uniform(0.5, 2.0, size=3)
    return mesh


def polygon_capped_cylinder(rng):
    around, rows = int(rng.integers(4, 25)), int(rng.integers(1, 7))
    height = float(rng.uniform(0.3, 2.0)) * rows
    points = [(np.cos(2 * np.pi * i / around), np.sin(2 * np.pi * i / around), height * r / rows)
              for r in range(rows + 1) for i in range(around)]
    faces = [[r * around + i, r * around + (i + 1) % around, (r + 1) * around + (i + 1) % around,
              (r + 1) * around + i] for r in range(rows) for i in range(around)]
    faces.append([around - 1 - i for i in range(around)])
    faces.append([rows * around + i for i in range(around)])
    return PolyMesh(np.array(points, dtype=np.float64), faces)


def make_small(seed):
    rng = np.random.default_rng([seed, 7])
    kind = "box" if seed % 2 == 0 else "capped_cylinder"
    mesh = small_box(rng) if kind == "box" else polygon_capped_cylinder(rng)
    recipe = [kind]
    if rng.random() < 0.3:
        mesh = add_noise(mesh, rng, float(rng.uniform(0.02, 0.08)))
        recipe.append("noised")
    return mesh, recipe


def main():
    generator_main(__doc__, "small", make_small, 120)


if __name__ == "__main__":
    main()
