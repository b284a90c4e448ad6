"""Smooth closed surfaces of genus 0 by seed: ellipsoids and blobs (a sphere
pushed in and out by a few broad bumps), as quad spheres or triangulated
as scans are. The other generators' closed surfaces are boxes, tubes and
plates with creases or ends where the cut can go; on a sphere-like surface
the one cut that makes a disk leaves a chart too curved to flatten, and
only more cuts branching over the surface bring its distortion down,
which these teach the stop of the walk. Training data only (names
smooth_NNNNN; none is held out).

    /usr/bin/python3 tools/ml/data/smooth_meshes.py --count 300 --out DIR
"""

import numpy as np

from procedural import MAX_FACES, MIN_FACES, PolyMesh, _Welder, add_noise, generator_main, triangulate


def quad_sphere(cells):
    """The cube's six faces split into cells x cells quads each and pushed
    onto the unit sphere: a closed quad mesh of genus 0."""
    welder = _Welder()
    faces = []
    ticks = np.linspace(-1.0, 1.0, cells + 1)
    for axis in range(3):
        for side in (-1.0, 1.0):
            u_axis, v_axis = (axis + 1) % 3, (axis + 2) % 3
            ids = np.empty((cells + 1, cells + 1), dtype=int)
            for i, u in enumerate(ticks):
                for j, v in enumerate(ticks):
                    point = np.zeros(3)
                    point[axis], point[u_axis], point[v_axis] = side, u, v
                    ids[i, j] = welder(point)
            for i in range(cells):
                for j in range(cells):
                    quad = [ids[i, j], ids[i + 1, j], ids[i + 1, j + 1], ids[i, j + 1]]
                    faces.append(quad if side > 0 else quad[::-1])
    points = np.array(welder.points)
    return PolyMesh(points / np.linalg.norm(points, axis=1, keepdims=True), faces)


def bumps(directions, rng):
    """A radius per unit direction: 1 plus a few broad bumps and dents."""
    radius = np.ones(len(directions))
    for _ in range(int(rng.integers(2, 7))):
        axis = rng.normal(size=3)
        axis /= np.linalg.norm(axis)
        width = rng.uniform(0.4, 1.2)
        radius += rng.uniform(-0.35, 0.5) * np.exp((directions @ axis - 1.0) / (width * width))
    return np.maximum(radius, 0.3)


def make_smooth(seed):
    """The smooth mesh of one seed and its recipe, or (None, recipe) outside
    the face range."""
    rng = np.random.default_rng([seed, 29])
    kind = "ellipsoid" if seed % 3 == 0 else "blob"
    mesh = quad_sphere(int(rng.integers(6, 23)))
    directions = mesh.positions
    scale = rng.uniform(0.4, 1.6, size=3) if kind == "ellipsoid" else rng.uniform(0.8, 1.25, size=3)
    radius = bumps(directions, rng) if kind == "blob" else 1.0
    mesh = PolyMesh(directions * np.asarray(radius).reshape(-1, 1) * scale, mesh.faces)
    recipe = [f"{kind}_genus_0"]
    if rng.random() < 0.3:
        mesh = add_noise(mesh, rng, rng.uniform(0.02, 0.08))
        recipe.append("noised")
    if rng.random() < 0.5:
        mesh = triangulate(mesh, rng)
        recipe.append("triangulated")
    if not MIN_FACES <= len(mesh.faces) <= MAX_FACES:
        return None, recipe
    return mesh, recipe


def main():
    generator_main(__doc__, "smooth", make_smooth, 300)


if __name__ == "__main__":
    main()
