"""Charts of a mesh cut along seams and their topology: faces joined across
interior edges that are not seams form a chart; cutting splits a vertex into
one copy per fan of its chart's corners (a wedge). A chart is a topological
disk when its Euler characteristic V - E + F is 1 and its outline is one
loop."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
from polymesh import UnionFind  # noqa: E402


def is_cut(mesh, seams):
    """Per edge: True for seams and for edges not shared by two faces."""
    cut = np.asarray(seams, dtype=bool).copy()
    cut |= ~mesh.interior_mask()
    return cut


def _glued_faces(mesh, cut):
    """Union-find of the faces joined across the edges not in `cut`."""
    uf = UnionFind(len(mesh.faces))
    for e, fs in enumerate(mesh.edge_faces):
        if not cut[e]:
            uf.union(fs[0], fs[1])
    return uf


def chart_labels(mesh, seams):
    """Chart number of every face, charts numbered by their first face."""
    uf = _glued_faces(mesh, is_cut(mesh, seams))
    roots = [uf.find(f) for f in range(len(mesh.faces))]
    order = {}
    return np.array([order.setdefault(r, len(order)) for r in roots])


def chart_count(mesh, seams):
    """The number of charts of the mesh cut along `seams`."""
    return int(chart_labels(mesh, seams).max()) + 1


def _corner_offsets(mesh):
    offsets = np.zeros(len(mesh.faces) + 1, dtype=np.int64)
    offsets[1:] = np.cumsum([len(f) for f in mesh.faces])
    return offsets


def chart_topology(mesh, seams):
    """Per chart: dict with faces, euler (V - E + F of the cut chart),
    loops (outline loops), disk (euler 1 and one loop) and area."""
    cut = is_cut(mesh, seams)
    labels = chart_labels(mesh, seams)
    offsets = _corner_offsets(mesh)
    wedges = UnionFind(int(offsets[-1]))
    # Corner i of face f sits at vertex face[i]; across the uncut edge from
    # corner i to i + 1 the neighbour face has corners at both ends.
    for f, face in enumerate(mesh.faces):
        n = len(face)
        for i in range(n):
            e = mesh.face_edge_ids[f][i]
            if cut[e]:
                continue
            g = mesh.edge_faces[e][0] if mesh.edge_faces[e][0] != f else mesh.edge_faces[e][1]
            other = mesh.faces[g]
            for v, corner in ((face[i], offsets[f] + i), (face[(i + 1) % n], offsets[f] + (i + 1) % n)):
                wedges.union(corner, offsets[g] + other.index(v))
    _, areas = mesh.face_normals_areas()
    count = int(labels.max()) + 1
    charts = [{"faces": [], "half_edges": 0, "cut_half_edges": 0, "wedges": set(), "area": 0.0} for _ in range(count)]
    outline_links = [[] for _ in range(count)]
    for f, face in enumerate(mesh.faces):
        chart = charts[labels[f]]
        chart["faces"].append(f)
        chart["area"] += float(areas[f])
        n = len(face)
        for i in range(n):
            start = wedges.find(offsets[f] + i)
            chart["wedges"].add(start)
            chart["half_edges"] += 1
            if cut[mesh.face_edge_ids[f][i]]:
                chart["cut_half_edges"] += 1
                outline_links[labels[f]].append((start, wedges.find(offsets[f] + (i + 1) % n)))
    result = []
    for c, chart in enumerate(charts):
        edges = (chart["half_edges"] + chart["cut_half_edges"]) // 2
        euler = len(chart["wedges"]) - edges + len(chart["faces"])
        loops = _loop_count(outline_links[c])
        result.append({"faces": chart["faces"], "euler": euler, "loops": loops,
                       "disk": euler == 1 and loops == 1, "area": chart["area"]})
    return labels, result


def _loop_count(links):
    """Connected groups of the outline's wedge graph (one per outline loop on
    a manifold chart)."""
    if not links:
        return 0
    ids = {}
    for a, b in links:
        ids.setdefault(a, len(ids))
        ids.setdefault(b, len(ids))
    uf = UnionFind(len(ids))
    for a, b in links:
        uf.union(ids[a], ids[b])
    return len({uf.find(i) for i in range(len(ids))})


def disk_area_share(mesh, seams):
    _, charts = chart_topology(mesh, seams)
    total = sum(c["area"] for c in charts)
    return sum(c["area"] for c in charts if c["disk"]) / max(total, 1e-300)


def seam_length(mesh, seams):
    """Summed length of the seam edges that are interior edges."""
    mask = np.asarray(seams, dtype=bool) & mesh.interior_mask()
    return float(mesh.edge_lengths()[mask].sum())


def interior_pairs(mesh):
    """(E, 2) array of the two faces of each interior edge, -1 elsewhere."""
    pairs = np.full((mesh.edge_count, 2), -1, dtype=np.int64)
    for e, fs in enumerate(mesh.edge_faces):
        if len(fs) == 2:
            pairs[e] = fs
    return pairs


def walk_split_steps(mesh, walk):
    """Per step t of a walk of new seams from no seams: whether cutting
    walk[t] split a chart of the state before it. Found backwards in one
    pass: from the charts of the whole walk, faces are glued again across
    the walk's edges, last to first; an edge whose two faces were in
    different charts until then split one."""
    walk = np.asarray(walk, dtype=np.int64)
    cut = np.zeros(mesh.edge_count, dtype=bool)
    cut[walk] = True
    uf = _glued_faces(mesh, is_cut(mesh, cut))
    split = np.zeros(len(walk), dtype=bool)
    for t in range(len(walk) - 1, -1, -1):
        fs = mesh.edge_faces[int(walk[t])]
        if len(fs) != 2:
            continue
        a, b = uf.find(fs[0]), uf.find(fs[1])
        split[t] = a != b
        uf.union(a, b)
    return split


def chart_splitting_edges(mesh, seams, pairs=None):
    """Per edge: True when the edge is an interior edge not yet cut whose cut
    would split its chart in two, that is, a bridge of the graph of faces
    joined across uncut edges (Tarjan's low-link test, iterative). Only an
    edge with both ends on the cut can be one, so without such an edge the
    search is skipped. `pairs` is interior_pairs(mesh), if already made."""
    pairs = interior_pairs(mesh) if pairs is None else pairs
    seams = np.asarray(seams, dtype=bool)
    glued = np.flatnonzero((pairs[:, 0] >= 0) & ~seams)
    result = np.zeros(mesh.edge_count, dtype=bool)
    on_cut = np.zeros(mesh.vertex_count, dtype=bool)
    on_cut[mesh.edges[(pairs[:, 0] < 0) | seams].ravel()] = True
    if not on_cut[mesh.edges[glued]].all(axis=1).any():
        return result
    ends = np.concatenate([pairs[glued], pairs[glued][:, ::-1]])
    links = np.concatenate([glued, glued])
    order = np.argsort(ends[:, 0], kind="stable")
    targets, links = ends[order, 1].tolist(), links[order].tolist()
    starts = np.searchsorted(ends[order, 0], np.arange(len(mesh.faces) + 1)).tolist()
    visit, low = [-1] * len(mesh.faces), [0] * len(mesh.faces)
    clock = 0
    for root in range(len(mesh.faces)):
        if visit[root] >= 0:
            continue
        visit[root] = low[root] = clock
        clock += 1
        stack = [(root, -1, starts[root])]
        while stack:
            face, via, k = stack[-1]
            if k < starts[face + 1]:
                stack[-1] = (face, via, k + 1)
                other, link = targets[k], links[k]
                if link == via:
                    continue
                if visit[other] < 0:
                    visit[other] = low[other] = clock
                    clock += 1
                    stack.append((other, link, starts[other]))
                else:
                    low[face] = min(low[face], visit[other])
                continue
            stack.pop()
            if stack:
                parent = stack[-1][0]
                low[parent] = min(low[parent], low[face])
                if low[face] > visit[parent]:
                    result[via] = True
    return result


def loop_joining_edges(mesh, seams, pairs=None):
    """Per edge: True when the edge is an interior edge not yet cut whose two
    ends lie on two different outline loops of its chart. Cutting one joins
    those loops without splitting the chart, a one-edge step of the cut that
    makes a chart with several loops a disk (across a strip between two cut
    rims, say), whichever chart the teacher happens to be cutting. Loops are
    grouped by vertex, as the teacher's are. `pairs` is interior_pairs(mesh),
    if already made."""
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import connected_components
    pairs = interior_pairs(mesh) if pairs is None else pairs
    seams = np.asarray(seams, dtype=bool)
    result = np.zeros(mesh.edge_count, dtype=bool)
    interior = pairs[:, 0] >= 0
    glued = np.flatnonzero(interior & ~seams)
    cut = np.flatnonzero(~interior | seams)
    on_cut = np.zeros(mesh.vertex_count, dtype=bool)
    on_cut[mesh.edges[cut].ravel()] = True
    candidates = glued[on_cut[mesh.edges[glued]].all(axis=1)]
    if not len(candidates):
        return result
    faces = len(mesh.faces)
    glue = coo_matrix((np.ones(len(glued)), (pairs[glued, 0], pairs[glued, 1])), shape=(faces, faces))
    _, chart = connected_components(glue, directed=False)
    # One node per (chart, vertex) on that chart's outline, linked along the
    # cut edges of the chart: a seam between two charts is outline of both.
    sides = [(e, f) for e in cut.tolist() for f in mesh.edge_faces[e]]
    side_edges = np.array([e for e, _ in sides], dtype=np.int64)
    side_charts = chart[np.array([f for _, f in sides], dtype=np.int64)]
    ends = mesh.edges[side_edges]
    keys = np.concatenate([side_charts * mesh.vertex_count + ends[:, 0], side_charts * mesh.vertex_count + ends[:, 1]])
    nodes, index = np.unique(keys, return_inverse=True)
    half = len(side_edges)
    links = coo_matrix((np.ones(half), (index[:half], index[half:])), shape=(len(nodes), len(nodes)))
    _, loop = connected_components(links, directed=False)
    owner = chart[pairs[candidates, 0]] * mesh.vertex_count
    ends = mesh.edges[candidates]
    at = [np.searchsorted(nodes, owner + ends[:, k]) for k in (0, 1)]
    found = [(a < len(nodes)) & (nodes[np.minimum(a, len(nodes) - 1)] == owner + ends[:, k]) for k, a in enumerate(at)]
    both = found[0] & found[1]
    joining = np.zeros(len(candidates), dtype=bool)
    joining[both] = loop[at[0][both]] != loop[at[1][both]]
    result[candidates[joining]] = True
    return result
