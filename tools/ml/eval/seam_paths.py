"""The shape of a seam set's paths: each chain of seam edges between its
ends (vertices where the seams branch, stop or meet the mesh's border) is
one path, and a closed loop of seams with no end is one path from a vertex
round to itself. A path's excess is its length over the shortest distance
between its ends across the surface, less 1 (0 for a path as short as can
be), taken over spans of at most SPAN_EDGES edges each, so that a path
curving round a limb, or a loop, is measured by how straight it runs and
not by how near its ends come; its turning is the mean angle between
consecutive edges at its inner vertices, in degrees (a path stair-stepping
over the faces turns by about 60 at every vertex).

Plain Python on positions, faces and seam vertex pairs (the end-to-end
scenarios read saved documents without numpy); path_figures takes a
polymesh and its per-edge seam mask."""

import heapq
import math
from collections import defaultdict

SPAN_EDGES = 12


def path_figures(mesh, seams):
    """path_figures_of for a polymesh and its per-edge seam mask."""
    pairs = [tuple(int(v) for v in mesh.edges[e]) for e in range(mesh.edge_count) if seams[e]]
    return path_figures_of(mesh.positions.tolist(), mesh.faces, pairs)


def seam_paths(mesh, seams):
    """seam_paths_of for a polymesh and its per-edge seam mask."""
    pairs = [tuple(int(v) for v in mesh.edges[e]) for e in range(mesh.edge_count) if seams[e]]
    return seam_paths_of(mesh.faces, pairs)


def face_edges(faces):
    """Per edge (a sorted vertex pair) the faces holding it."""
    edges = defaultdict(list)
    for f, face in enumerate(faces):
        for i, a in enumerate(face):
            b = face[(i + 1) % len(face)]
            edges[(min(a, b), max(a, b))].append(f)
    return edges


def seam_paths_of(faces, pairs):
    """The paths of the seams `pairs` (vertex pairs) that are interior
    edges, as vertex lists, ends first and last."""
    edges = face_edges(faces)
    seams = {(min(a, b), max(a, b)) for a, b in pairs}
    seams = {e for e in seams if len(edges.get(e, ())) == 2}
    around = defaultdict(list)
    for a, b in seams:
        around[a].append((b, (a, b)))
        around[b].append((a, (a, b)))
    border = {v for e, fs in edges.items() if len(fs) != 2 for v in e}
    ends = [v for v, links in around.items() if len(links) != 2 or v in border]
    used, paths = set(), []

    def follow(path, here):
        while here != path[0] and len(around[here]) == 2 and here not in border:
            here, edge = next((w, f) for w, f in around[here] if f not in used)
            used.add(edge)
            path.append(here)
        return path

    for start in ends:
        for first, edge in around[start]:
            if edge not in used:
                used.add(edge)
                paths.append(follow([start, first], first))
    # Loops: what is left, each from its first vertex round to itself.
    for edge in sorted(seams):
        if edge not in used:
            used.add(edge)
            paths.append(follow([edge[0], edge[1]], edge[1]))
    return paths


def spans(path):
    """The path in spans of at most SPAN_EDGES edges, as even as can be; a
    loop in two at least, so no span ends where it starts."""
    edges = len(path) - 1
    count = max(-(-edges // SPAN_EDGES), 2 if path[0] == path[-1] else 1)
    cuts = [round(i * edges / count) for i in range(count + 1)]
    return [path[a:b + 1] for a, b in zip(cuts, cuts[1:])]


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def surface_graph(positions, faces):
    """Per vertex its neighbours over the surface with the distance: between
    any two corners of a face (its edges, and a polygon's diagonals), and
    for two triangles sharing an edge, straight across it between their far
    corners when that line crosses the edge (the two triangles unfolded into
    one plane). Far closer to the geodesic than the edges alone, which
    overstate it along every diagonal."""
    links = defaultdict(dict)
    for face in faces:
        for i, a in enumerate(face):
            for b in face[i + 1:]:
                d = math.dist(positions[a], positions[b])
                links[a][b] = links[b][a] = min(d, links[a].get(b, math.inf))
    for (a, b), fs in face_edges(faces).items():
        if len(fs) != 2 or any(len(faces[f]) != 3 for f in fs):
            continue
        c, d = (next(v for v in faces[f] if v not in (a, b)) for f in fs)
        across = unfolded_distance(positions[a], positions[b], positions[c], positions[d])
        if across is not None and across < links[c].get(d, math.inf):
            links[c][d] = links[d][c] = across
    return links


def unfolded_distance(a, b, c, d):
    """The distance from c to d with triangle abd turned about ab into abc's
    plane, when the straight line crosses ab; None otherwise."""
    length = math.dist(a, b)
    if length <= 0:
        return None
    axis = [x / length for x in sub(b, a)]

    def planar(q):
        along = dot(sub(q, a), axis)
        return along, math.sqrt(max(dot(sub(q, a), sub(q, a)) - along * along, 0.0))

    cx, cy = planar(c)
    dx, dy = planar(d)
    dy = -dy
    if cy - dy <= 0:
        return None
    cross = cx + cy / (cy - dy) * (dx - cx)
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


def turn_degrees(p, q, r):
    u, v = sub(q, p), sub(r, q)
    lu, lv = math.sqrt(dot(u, u)), math.sqrt(dot(v, v))
    if lu <= 0 or lv <= 0:
        return 0.0
    return math.degrees(math.acos(max(-1.0, min(1.0, dot(u, v) / (lu * lv)))))


def path_figures_of(positions, faces, pairs):
    """Per mesh: excess (the paths' summed length over the summed surface
    distance between their spans' ends, less 1), the worst path's excess,
    turning (mean over the paths' inner vertices, degrees) and the path
    count."""
    paths = seam_paths_of(faces, pairs)
    if not paths:
        return {"excess": 0.0, "excess_worst": 0.0, "turning": 0.0, "paths": 0}
    links = surface_graph(positions, faces)
    lengths, shortest, turns = [], [], []
    for path in paths:
        lengths.append(sum(math.dist(positions[a], positions[b]) for a, b in zip(path, path[1:])))
        between = sum(shortest_distance(links, span[0], span[-1]) for span in spans(path))
        shortest.append(max(min(between, lengths[-1]) if between > 0 else lengths[-1], 1e-300))
        turns += [turn_degrees(*(positions[v] for v in path[i - 1:i + 2])) for i in range(1, len(path) - 1)]
    return {"excess": sum(lengths) / sum(shortest) - 1.0,
            "excess_worst": max(length / short for length, short in zip(lengths, shortest)) - 1.0,
            "turning": sum(turns) / len(turns) if turns else 0.0, "paths": len(paths)}
