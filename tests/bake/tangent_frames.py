"""Tangent frames as a renderer builds them, and the target a bake projected
onto, for sample_export.py: written apart from the program's own code, so
that an export whose frames disagree with its normal maps cannot pass by
agreeing with the program.

- `mikktspace`: MikkTSpace tangents of a triangle soup (per corner x, y, z
  and the sign w), as an engine computes them for a file that carries none.
- `decode`: a tangent-space texel turned into a direction, with the
  bitangent cross(N, T) * w.
- `Target`: a triangle mesh; the flat normal of the triangle nearest along
  a line, both ways, as the bake projects.
"""

import numpy as np


def unit(v):
    """Rows of `v` scaled to length 1; zero rows stay zero."""
    length = np.linalg.norm(v, axis=-1, keepdims=True)
    return np.divide(v, length, out=np.zeros_like(v), where=length > 0)


def project(n, v):
    """`v` in the plane normal to `n`, scaled to length 1 (rows)."""
    return unit(v - np.sum(n * v, axis=-1, keepdims=True) * n)


def mikktspace(positions, normals, uvs):
    """Per corner (x, y, z, w) of the triangle soup (3 corners a triangle).

    The reference algorithm's steps, for manifold meshes without degenerate
    triangles: corners with equal position, normal and UV are one vertex;
    every triangle gives the direction of its u gradient, negated where its
    UV mapping mirrors, so that it points where u grows; at each vertex the
    triangles of one orientation average their gradients projected into the
    vertex's tangent plane, weighted by their angle at the vertex (the
    default angular threshold of 180 degrees puts them all in one group).
    w is +1 where the mapping keeps orientation and -1 where it mirrors, so
    that w * cross(N, T) points where v grows."""
    p = np.asarray(positions, dtype=np.float64).reshape(-1, 3, 3)
    n = unit(np.asarray(normals, dtype=np.float64)).reshape(-1, 3, 3)
    t = np.asarray(uvs, dtype=np.float64).reshape(-1, 3, 2)
    d1, d2 = p[:, 1] - p[:, 0], p[:, 2] - p[:, 0]
    t21, t31 = t[:, 1] - t[:, 0], t[:, 2] - t[:, 0]
    area = t21[:, 0] * t31[:, 1] - t21[:, 1] * t31[:, 0]
    keeps = area > 0
    gradient = unit(t31[:, 1, None] * d1 - t21[:, 1, None] * d2) * np.where(keeps, 1.0, -1.0)[:, None]

    corners = len(p) * 3
    flat_p, flat_n, flat_t = p.reshape(-1, 3), n.reshape(-1, 3), t.reshape(-1, 2)
    # The corner's angle in the tangent plane of its own normal.
    nxt = p[:, [1, 2, 0]].reshape(-1, 3) - flat_p
    prv = p[:, [2, 0, 1]].reshape(-1, 3) - flat_p
    cos = np.clip(np.sum(project(flat_n, nxt) * project(flat_n, prv), axis=1), -1.0, 1.0)
    angle = np.arccos(cos)
    face = np.arange(corners) // 3
    contribution = angle[:, None] * project(flat_n, gradient[face])

    groups = {}
    for c in range(corners):
        key = (tuple(flat_p[c]), tuple(flat_n[c]), tuple(flat_t[c]), bool(keeps[face[c]]))
        groups.setdefault(key, []).append(c)
    out = np.zeros((corners, 4))
    for members in groups.values():
        tangent = unit(contribution[members].sum(axis=0))
        out[members, :3] = tangent
        out[members, 3] = 1.0 if keeps[face[members[0]]] else -1.0
    return out


def decode(texel, tangent, normal, w):
    """The direction a tangent-space texel (RGB bytes) stands for, with the
    frame orthonormalised the way shaders do: T made normal to N, then
    B = cross(N, T) * w."""
    x, y, z = np.asarray(texel[:3], dtype=np.float64) / 255.0 * 2.0 - 1.0
    n = unit(np.asarray(normal, dtype=np.float64))
    t = project(n, np.asarray(tangent, dtype=np.float64))
    b = np.cross(n, t) * w
    return unit(x * t + y * b + z * n)


def read_obj_triangles(path):
    """The positions (v lines, first three numbers) and faces (f lines,
    fanned from their first corner) of an OBJ: (triangles, 3, 3)."""
    positions, triangles = [], []
    for line in path.read_text().splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "v":
            positions.append([float(w) for w in words[1:4]])
        elif words[0] == "f":
            corners = [int(w.split("/")[0]) - 1 for w in words[1:]]
            triangles += [[corners[0], corners[k], corners[k + 1]] for k in range(1, len(corners) - 1)]
    return np.asarray(positions, dtype=np.float64)[np.asarray(triangles)]


class Target:
    """A triangle mesh and the flat normals of its triangles."""

    def __init__(self, triangles):
        self.a = triangles[:, 0]
        self.e1 = triangles[:, 1] - self.a
        self.e2 = triangles[:, 2] - self.a
        self.normals = unit(np.cross(self.e1, self.e2))
        # Bounding spheres, to skip the triangles a line passes far from.
        self.centres = triangles.mean(axis=1)
        self.radii = np.linalg.norm(triangles - self.centres[:, None], axis=2).max(axis=1)

    def normals_along(self, origins, directions, batch=256):
        """Per line origin + s * direction (unit): the normal of the
        triangle it meets at the smallest |s|, on either side; NaN when it
        meets none. Möller-Trumbore over the triangles whose bounding sphere
        the line passes through, `batch` lines at a time."""
        out = np.full((len(origins), 3), np.nan)
        for first in range(0, len(origins), batch):
            o, d = origins[first:first + batch], directions[first:first + batch]
            # Squared distances of the centres from the lines, by products.
            c = self.centres
            along = d @ c.T - np.sum(o * d, axis=1)[:, None]
            miss = np.sum(c * c, axis=1)[None] - 2.0 * (o @ c.T) + np.sum(o * o, axis=1)[:, None] - along ** 2
            lines, tris = np.nonzero(miss <= (self.radii[None] * (1.0 + 1e-6) + 1e-9) ** 2)
            o, d = o[lines], d[lines]
            e1, e2 = self.e1[tris], self.e2[tris]
            h = np.cross(d, e2)
            det = np.sum(e1 * h, axis=1)
            ok = np.abs(det) > 1e-12
            inv = np.divide(1.0, det, out=np.zeros_like(det), where=ok)
            s = o - self.a[tris]
            u = np.sum(s * h, axis=1) * inv
            q = np.cross(s, e1)
            v = np.sum(d * q, axis=1) * inv
            along = np.abs(np.sum(e2 * q, axis=1) * inv)
            eps = 1e-9
            hit = ok & (u >= -eps) & (v >= -eps) & (u + v <= 1.0 + eps)
            lines, tris, along = lines[hit], tris[hit], along[hit]
            order = np.lexsort((along, lines))
            lines, tris = lines[order], tris[order]
            nearest = np.r_[True, lines[1:] != lines[:-1]]
            out[first + lines[nearest]] = self.normals[tris[nearest]]
        return out
