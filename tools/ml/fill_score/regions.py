"""Reference loops for the fill scorer: disk regions of all-quad faces grown
on quad meshes, flattened into their best-fit plane; the region's own faces
are the reference fill of its boundary loop.

A region is kept only when it is a topological disk with one simple
boundary loop of 4 to 64 points and every face keeps its orientation when
projected (so the flattened reference is a proper planar quad mesh).
"""

import numpy as np

MAX_LOOP, MIN_LOOP = 64, 4


def _face_adjacency(mesh):
    neighbours = [[] for _ in mesh.faces]
    for faces in mesh.edge_faces:
        if len(faces) == 2:
            a, b = faces
            neighbours[a].append(b)
            neighbours[b].append(a)
    return neighbours


def grow_region(mesh, neighbours, seed_face, size, rng):
    """Faces reached from `seed_face` by a randomised breadth-first growth,
    quads only, up to `size` faces."""
    region, frontier = {seed_face}, [seed_face]
    while frontier and len(region) < size:
        face = frontier.pop(int(rng.integers(len(frontier))) if rng.random() < 0.3 else 0)
        for g in neighbours[face]:
            if g not in region and len(mesh.faces[g]) == 4 and len(region) < size:
                region.add(g)
                frontier.append(g)
    return sorted(region)


def boundary_cycle(mesh, region):
    """The region's boundary as one cycle of vertices in face order, or None
    when it is not a single simple loop."""
    inside = set(region)
    following = {}
    for f in region:
        face = mesh.faces[f]
        for i, e in enumerate(mesh.face_edge_ids[f]):
            if sum(1 for g in mesh.edge_faces[e] if g in inside) == 1:
                a, b = face[i], face[(i + 1) % len(face)]
                if a in following:
                    return None  # the loop touches itself at a vertex
                following[a] = b
    if not following:
        return None
    start = next(iter(following))
    cycle, v = [start], following[start]
    while v != start:
        cycle.append(v)
        if v not in following or len(cycle) > len(following):
            return None
        v = following[v]
    return cycle if len(cycle) == len(following) else None


def is_disk(mesh, region):
    vertices = {v for f in region for v in mesh.faces[f]}
    edges = {e for f in region for e in mesh.face_edge_ids[f]}
    return len(vertices) - len(edges) + len(region) == 1


def flatten(mesh, region, vertices):
    """2D positions of `vertices` in the region's best-fit plane, oriented
    by the faces' mean normal; None when a face flips or degenerates."""
    points = mesh.positions[vertices]
    centre = points.mean(axis=0)
    normal = np.zeros(3)
    for f in region:
        p = mesh.positions[mesh.faces[f]]
        normal += np.cross(p[2] - p[0], p[3] - p[1])
    if np.linalg.norm(normal) == 0:
        return None
    normal /= np.linalg.norm(normal)
    helper = np.array([1.0, 0.0, 0.0]) if abs(normal[0]) < 0.9 else np.array([0.0, 1.0, 0.0])
    e1 = np.cross(normal, helper)
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(normal, e1)
    flat = np.stack([(points - centre) @ e1, (points - centre) @ e2], axis=1)
    at = {v: i for i, v in enumerate(vertices)}
    areas = []
    for f in region:
        q = flat[[at[v] for v in mesh.faces[f]]]
        areas.append(0.5 * sum(q[k, 0] * q[(k + 1) % 4, 1] - q[(k + 1) % 4, 0] * q[k, 1] for k in range(4)))
    areas = np.array(areas)
    if areas.min() <= 0.05 * areas.mean():
        return None
    return flat, at


def scaled_jacobians(q):
    """The four corner values of one counter-clockwise quad."""
    out = []
    for k in range(4):
        u, v = q[(k + 1) % 4] - q[k], q[(k + 3) % 4] - q[k]
        lengths = np.sqrt((u @ u) * (v @ v))
        out.append(float(np.clip((u[0] * v[1] - u[1] * v[0]) / lengths, -1, 1)) if lengths > 0 else 0.0)
    return out


def reference_measures(mesh, region, flat, at, boundary):
    on_boundary = set(boundary)
    valence = [0] * 8
    edges_at = {}
    for f in region:
        face = mesh.faces[f]
        for i in range(4):
            a, b = face[i], face[(i + 1) % 4]
            edges_at.setdefault(a, set()).add(b)
            edges_at.setdefault(b, set()).add(a)
    for v, others in edges_at.items():
        if v not in on_boundary:
            valence[min(len(others), 7)] += 1
    jac = [j for f in region for j in scaled_jacobians(flat[[at[v] for v in mesh.faces[f]]])]
    return {"faces": len(region), "triangles": 0, "mean_jacobian": float(np.mean(jac)),
            "min_jacobian": float(np.min(jac)), "valence": valence}


def reference_loops(mesh, rng, count, sizes=(4, 48), attempts=40):
    """Up to `count` (loop [n, 2] float32 counter-clockwise, reference
    measures) of distinct regions of the mesh."""
    neighbours = _face_adjacency(mesh)
    quads = [f for f, face in enumerate(mesh.faces) if len(face) == 4]
    out, seen = [], set()
    for _ in range(attempts * count):
        if len(out) >= count or not quads:
            break
        size = int(rng.integers(sizes[0], sizes[1] + 1))
        region = grow_region(mesh, neighbours, quads[int(rng.integers(len(quads)))], size, rng)
        key = tuple(region)
        if len(region) < sizes[0] or key in seen or not is_disk(mesh, region):
            continue
        seen.add(key)
        cycle = boundary_cycle(mesh, region)
        if cycle is None or not MIN_LOOP <= len(cycle) <= MAX_LOOP:
            continue
        vertices = sorted({v for f in region for v in mesh.faces[f]})
        flattened = flatten(mesh, region, vertices)
        if flattened is None:
            continue
        flat, at = flattened
        loop = flat[[at[v] for v in cycle]]
        signed = 0.5 * np.sum(loop[:, 0] * np.roll(loop[:, 1], -1) - np.roll(loop[:, 0], -1) * loop[:, 1])
        if signed < 0:
            loop = loop[::-1].copy()
        out.append((loop.astype(np.float32), reference_measures(mesh, region, flat, at, cycle)))
    return out
