"""Small meshes shared by the seam tools' tests: a cube, an open tube, a
grid patch, a torus, and seams given as vertex pairs."""

import os
import sys

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tools", "ml", sub) for sub in ("data", "seam", "eval")]

import procedural  # noqa: E402
from polymesh import PolyMesh  # noqa: E402


def unit_cube():
    return procedural.voxel_surface([(0, 0, 0)], 2)


def open_tube(segments=12, rows=3):
    angles = 2 * np.pi * np.arange(segments) / segments
    rings = [np.stack([np.cos(angles), np.sin(angles), np.full(segments, float(r))], 1) for r in range(rows + 1)]
    points, faces = procedural._ring_grid(rings, False, segments)
    return PolyMesh(points, faces)


def grid_patch(n=3):
    points = [[x, y, 0.0] for y in range(n + 1) for x in range(n + 1)]
    faces = [[y * (n + 1) + x, y * (n + 1) + x + 1, (y + 1) * (n + 1) + x + 1, (y + 1) * (n + 1) + x]
             for y in range(n) for x in range(n)]
    return PolyMesh(points, faces)


def ring_torus():
    return procedural.torus(np.random.default_rng(3))


def seams_of(mesh, pairs):
    seams = np.zeros(mesh.edge_count, dtype=bool)
    for a, b in pairs:
        seams[mesh.edge_id(a, b)] = True
    return seams
