"""The shape of a seam set's paths: each chain of seam edges between its
ends (vertices where the seams branch, stop or meet the mesh's border) is
one path, and a closed loop of seams with no end is one path from a vertex
round to itself. A path's excess is its length over the shortest distance
between its ends across the surface, less 1 (0 for a path as short as can
be), taken over spans of at most SPAN_EDGES edges each, so that a path
curving round a limb, or a loop, is measured by how straight it runs and
not by how near its ends come; its turning is the mean angle between
consecutive edges at its inner vertices, in degrees (a path stair-stepping
over the faces turns by about 60 at every vertex)."""

import heapq
import math
from collections import defaultdict

import numpy as np

SPAN_EDGES = 12


def seam_paths(mesh, seams):
    """The paths as vertex lists, ends first and last."""
    mask = np.asarray(seams, dtype=bool) & mesh.interior_mask()
    around = defaultdict(list)
    for e in np.flatnonzero(mask):
        a, b = (int(v) for v in mesh.edges[e])
        around[a].append((b, e))
        around[b].append((a, e))
    border = set(int(v) for v in mesh.edges[~mesh.interior_mask()].ravel())
    ends = [v for v, links in around.items() if len(links) != 2 or v in border]
    used, paths = set(), []
    for start in ends:
        for first, edge in around[start]:
            if edge in used:
                continue
            used.add(edge)
            path, here = [start, first], first
            while len(around[here]) == 2 and here not in border:
                here, edge = next((w, f) for w, f in around[here] if f not in used)
                used.add(edge)
                path.append(here)
            paths.append(path)
    # Loops: what is left, each from its first vertex round to itself.
    for e in np.flatnonzero(mask):
        if e in used:
            continue
        start, here = (int(v) for v in mesh.edges[e])
        used.add(e)
        path = [start, here]
        while here != start:
            here, edge = next((w, f) for w, f in around[here] if f not in used)
            used.add(edge)
            path.append(here)
        paths.append(path)
    return paths


def spans(path):
    """The path in spans of at most SPAN_EDGES edges, as even as can be; a
    loop in two at least, so no span ends where it starts."""
    edges = len(path) - 1
    count = max(-(-edges // SPAN_EDGES), 2 if path[0] == path[-1] else 1)
    cuts = [round(i * edges / count) for i in range(count + 1)]
    return [path[a:b + 1] for a, b in zip(cuts, cuts[1:])]


def surface_graph(mesh):
    """Per vertex its neighbours over the surface with the distance: between
    any two corners of a face (its edges, and a polygon's diagonals), and
    for two triangles sharing an edge, straight across it between their far
    corners when that line crosses the edge (the two triangles unfolded into
    one plane). Far closer to the geodesic than the edges alone, which
    overstate it along every diagonal."""
    links = defaultdict(dict)
    p = mesh.positions
    for face in mesh.faces:
        for i, a in enumerate(face):
            for b in face[i + 1:]:
                d = float(np.linalg.norm(p[a] - p[b]))
                links[a][b] = links[b][a] = min(d, links[a].get(b, math.inf))
    for e, faces in enumerate(mesh.edge_faces):
        if len(faces) != 2 or any(len(mesh.faces[f]) != 3 for f in faces):
            continue
        a, b = (int(v) for v in mesh.edges[e])
        c, d = (next(v for v in mesh.faces[f] if v not in (a, b)) for f in faces)
        across = unfolded_distance(p[a], p[b], p[c], p[d])
        if across is not None and across < links[c].get(d, math.inf):
            links[c][d] = links[d][c] = across
    return links


def unfolded_distance(a, b, c, d):
    """The distance from c to d with triangle abd turned about ab into abc's
    plane, when the straight line crosses ab; None otherwise."""
    axis = b - a
    length = np.linalg.norm(axis)
    if length <= 0:
        return None
    axis = axis / length

    def planar(q):
        along = float((q - a) @ axis)
        off = float(np.linalg.norm(q - a - along * axis))
        return along, off

    cx, cy = planar(c)
    dx, dy = planar(d)
    dy = -dy
    if cy - dy <= 0:
        return None
    t = cy / (cy - dy)
    cross = cx + t * (dx - cx)
    if not 0 < cross < length:
        return None
    return math.hypot(dx - cx, dy - cy)


def shortest_distance(links, start, goal):
    done, queue = set(), [(0.0, start)]
    best = {start: 0.0}
    while queue:
        d, v = heapq.heappop(queue)
        if v == goal:
            return d
        if v in done:
            continue
        done.add(v)
        for w, step in links[v].items():
            if d + step < best.get(w, math.inf):
                best[w] = d + step
                heapq.heappush(queue, (d + step, w))
    return math.inf


def path_figures(mesh, seams):
    """Per mesh: excess (the paths' summed length over the summed surface
    distance between their spans' ends, less 1), the worst path's excess,
    turning (mean over the paths' inner vertices, degrees) and the path
    count."""
    paths = seam_paths(mesh, seams)
    if not paths:
        return {"excess": 0.0, "excess_worst": 0.0, "turning": 0.0, "paths": 0}
    links = surface_graph(mesh)
    pos = mesh.positions
    lengths, shortest, turns = [], [], []
    for path in paths:
        steps = np.diff(pos[path], axis=0)
        norms = np.linalg.norm(steps, axis=1)
        lengths.append(float(norms.sum()))
        between = sum(shortest_distance(links, span[0], span[-1]) for span in spans(path))
        shortest.append(min(between, lengths[-1]) if between > 0 else lengths[-1])
        unit = steps / np.maximum(norms, 1e-300)[:, None]
        cosines = np.clip(np.einsum("ij,ij->i", unit[:-1], unit[1:]), -1.0, 1.0)
        turns += np.degrees(np.arccos(cosines)).tolist()
    lengths, shortest = np.array(lengths), np.maximum(np.array(shortest), 1e-300)
    return {"excess": float(lengths.sum() / shortest.sum() - 1.0),
            "excess_worst": float((lengths / shortest).max() - 1.0),
            "turning": float(np.mean(turns)) if turns else 0.0, "paths": len(paths)}
