"""The seam teacher: from any cut state it names the next cut, so that the
seam network can learn to imitate it one edge at a time.

The cheap teacher (no unwrap) cuts, in order:
  0. sharp edges (normals more than SHARP_DEGREES apart), without the
     dangling sharp chains that change no chart's topology;
  then, while a chart is not a disk, for the first such chart:
  1. a closed genus-0 chart: the cost-shortest path between its two vertices
     of largest curvature (angle defect) that lie far apart;
  2. a chart with handles: a cut graph (dual spanning tree that keeps the
     costly edges whole, the other edges pruned of dangling branches);
  3. a genus-0 chart with several outline loops: the cost-shortest path
     from its first loop to another.
With `loops` (the label teacher for training) a chart with handles or
several outline loops is cut instead one loop at a time, each the shortest
that no cut so far bounds: on a shortest-path tree grown from the chart's
outline, the edge outside the tree and outside the dual tree of the
longest loops whose loop is the shortest, cut as a path from the outline
round the handle and back. Each such loop is the short way round its
handle and grows edge by edge from the cut, so the next edge is the one
that continues the loop begun; the tree cut above hangs on small cost
differences far away.
Edge cost = L * (0.2 + 0.8 * sigmoid(k (cos theta - c))), theta the angle
between the two face normals, so sharp edges are cheap to cut.
With `early_joins` the same cut is reordered so that each of the cuts
after the sharp one comes right after the sharp rims it hangs from
(joins_after_rims): with the sharp cut first and whole a bore wall is
joined only once other joins have connected its rims, reordered while
they are still apart.
After the last chart becomes a disk the sequence runs on by EXTRA_SHARE of
its length (paths from the largest chart's outline to its farthest vertex),
and the stop target falls there: the network learns a stop curve that peaks
where the teacher stopped.

`teach_program` teaches the program's own cut instead (the one it keeps
with no walk: normal charts split until every chart unwraps within the
bound), in the order a walk grows it, ending where Mid's walk must stop.
"""

import os
import sys

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import dijkstra, minimum_spanning_tree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charts as chartlib  # noqa: E402
from polymesh import UnionFind  # noqa: E402

SHARP_DEGREES = 40.0
COST_SLOPE, COST_CENTRE = 8.0, 0.6
EXTRA_SHARE = 0.25
MAX_ACTIONS = 400


def edge_costs(mesh):
    cos = mesh.edge_normal_cosines()
    sigma = 1.0 / (1.0 + np.exp(-COST_SLOPE * (cos - COST_CENTRE)))
    return mesh.edge_lengths() * (0.2 + 0.8 * sigma)


def sharp_edges(mesh, degrees):
    return mesh.interior_mask() & (mesh.edge_normal_cosines() < np.cos(np.radians(degrees)))


def prune_dangling(mesh, chosen, anchors):
    """Drops chosen edges that end at a vertex touching no other chosen edge
    and no anchor vertex, until none is left."""
    chosen = np.asarray(chosen, dtype=bool).copy()
    degree = np.zeros(mesh.vertex_count, dtype=np.int64)
    np.add.at(degree, mesh.edges[chosen].ravel(), 1)
    at_vertex = [[] for _ in range(mesh.vertex_count)]
    for e in np.flatnonzero(chosen):
        for v in mesh.edges[e]:
            at_vertex[v].append(e)
    stack = [v for v in range(mesh.vertex_count) if degree[v] == 1 and not anchors[v]]
    while stack:
        v = stack.pop()
        if degree[v] != 1 or anchors[v]:
            continue
        for e in at_vertex[v]:
            if chosen[e]:
                chosen[e] = False
                for w in mesh.edges[e]:
                    degree[w] -= 1
                    if degree[w] == 1 and not anchors[w]:
                        stack.append(w)
    return chosen


def cut_vertices(mesh, seams):
    mask = np.zeros(mesh.vertex_count, dtype=bool)
    mask[mesh.edges[chartlib.is_cut(mesh, seams)].ravel()] = True
    return mask


def order_from_cut(mesh, edges, seams):
    """The edges in the order a walk grows them from the existing cut: each
    next edge touches a vertex cut already, lowest id first."""
    on_cut = cut_vertices(mesh, seams)
    remaining = sorted(int(e) for e in edges)
    order = []
    while remaining:
        pick = next((e for e in remaining if on_cut[mesh.edges[e]].any()), remaining[0])
        remaining.remove(pick)
        order.append(pick)
        on_cut[mesh.edges[pick]] = True
    return order


def _chart_edges(mesh, seams, labels, chart):
    """Uncut interior edges with both faces in the chart."""
    cut = chartlib.is_cut(mesh, seams)
    return np.array([e for e, fs in enumerate(mesh.edge_faces)
                     if not cut[e] and labels[fs[0]] == chart and labels[fs[1]] == chart], dtype=np.int64)


def _vertex_graph(mesh, edges, costs):
    a, b = mesh.edges[edges, 0], mesh.edges[edges, 1]
    w = np.maximum(costs[edges], 1e-12)
    n = mesh.vertex_count
    return coo_matrix((np.concatenate([w, w]), (np.concatenate([a, b]), np.concatenate([b, a]))), shape=(n, n)).tocsr()


def _path_edges(mesh, predecessors, target):
    path, v = [], target
    while predecessors[v] >= 0:
        u = predecessors[v]
        path.append(mesh.edge_id(int(u), int(v)))
        v = u
    return path[::-1]


def angle_defects(mesh):
    defect = np.full(mesh.vertex_count, 2.0 * np.pi)
    for face in mesh.faces:
        p = mesh.positions[face]
        n = len(face)
        for i in range(n):
            u, w = p[i - 1] - p[i], p[(i + 1) % n] - p[i]
            denom = np.linalg.norm(u) * np.linalg.norm(w)
            if denom > 0:
                defect[face[i]] -= np.arccos(np.clip(u @ w / denom, -1.0, 1.0))
    return defect


def closed_chart_path(mesh, seams, labels, chart, costs):
    edges = _chart_edges(mesh, seams, labels, chart)
    vertices = np.unique(mesh.edges[edges].ravel())
    if len(edges) == 0:
        return []
    graph = _vertex_graph(mesh, edges, costs)
    defect = np.abs(angle_defects(mesh))[vertices]
    first = int(vertices[np.argmax(defect)])
    dist, pred = dijkstra(graph, indices=first, return_predecessors=True)
    reach = np.isfinite(dist[vertices])
    candidates = vertices[reach & (defect >= 0.25 * defect.max())]
    candidates = candidates[candidates != first]
    if len(candidates) == 0:
        candidates = vertices[reach & (vertices != first)]
    if len(candidates) == 0:
        return [int(edges[0])]
    second = int(candidates[np.argmax(dist[candidates])])
    return _path_edges(mesh, pred, second)


def chart_cut_graph(mesh, seams, labels, chart, keep_weights):
    """A cut graph of the chart: the uncut edges outside a dual spanning tree
    that keeps edges of large keep_weight whole, pruned of dangling
    branches (anchored at the vertices already on a cut)."""
    edges = _chart_edges(mesh, seams, labels, chart)
    if len(edges) == 0:
        return []
    f0 = np.array([mesh.edge_faces[e][0] for e in edges])
    f1 = np.array([mesh.edge_faces[e][1] for e in edges])
    weight = keep_weights[edges].max() + 1.0 - keep_weights[edges]  # small weight: in the tree
    n = len(mesh.faces)
    tree = minimum_spanning_tree(coo_matrix((weight, (f0, f1)), shape=(n, n)).tocsr()).tocoo()
    in_tree = set(zip(np.minimum(tree.row, tree.col).tolist(), np.maximum(tree.row, tree.col).tolist()))
    rest = np.zeros(mesh.edge_count, dtype=bool)
    for e, a, b in zip(edges, f0, f1):
        if (min(a, b), max(a, b)) not in in_tree:
            rest[e] = True
    return list(np.flatnonzero(prune_dangling(mesh, rest, cut_vertices(mesh, seams))))


def _chart_roots(mesh, seams, vertices):
    """The chart's vertices on a cut; for a closed chart its vertex of
    largest absolute angle defect."""
    on_cut = cut_vertices(mesh, seams)[vertices]
    if on_cut.any():
        return vertices[on_cut]
    return vertices[[int(np.argmax(np.abs(angle_defects(mesh))[vertices]))]]


def _longest_loop_cotree(mesh, edges, loop_length):
    """Mask over `edges`: a spanning tree of the chart's faces across those
    edges that keeps the longest loops (Kruskal, longest first)."""
    faces = {}
    for e in edges:
        for f in mesh.edge_faces[e]:
            faces.setdefault(f, len(faces))
    forest = UnionFind(len(faces))
    kept = np.zeros(len(edges), dtype=bool)
    for i in np.argsort(-loop_length, kind="stable"):
        a, b = (faces[f] for f in mesh.edge_faces[edges[i]])
        if forest.find(a) != forest.find(b):
            forest.union(a, b)
            kept[i] = True
    return kept


def shortest_loop_path(mesh, seams, labels, chart, costs):
    """The chart's shortest loop that no cut so far bounds, as a path in the
    order it grows: from the root of one end down the shortest-path tree to
    that end, across the closing edge and back up the other end's branch,
    a branch both ends share walked once."""
    edges = _chart_edges(mesh, seams, labels, chart)
    if len(edges) == 0:
        return []
    vertices = np.unique(mesh.edges[edges].ravel())
    roots = _chart_roots(mesh, seams, vertices)
    dist, pred, _ = dijkstra(_vertex_graph(mesh, edges, costs), indices=roots, min_only=True,
                             return_predecessors=True)
    a, b = mesh.edges[edges, 0], mesh.edges[edges, 1]
    in_tree = (pred[b] == a) | (pred[a] == b)
    off_tree = edges[~in_tree]
    if len(off_tree) == 0:
        return []
    loop_length = dist[mesh.edges[off_tree, 0]] + dist[mesh.edges[off_tree, 1]] + costs[off_tree]
    left = ~_longest_loop_cotree(mesh, off_tree, loop_length)
    if not left.any():
        return []
    shortest = int(np.flatnonzero(left)[np.argmin(loop_length[left])])
    u, v = (int(x) for x in mesh.edges[off_tree[shortest]])
    path = _path_edges(mesh, pred, u) + [int(off_tree[shortest])] + _path_edges(mesh, pred, v)[::-1]
    return list(dict.fromkeys(int(e) for e in path))


def _outline_loops(mesh, seams, labels, chart):
    """Vertex sets of the chart's outline loops (vertices of its cut edges,
    grouped along those edges)."""
    cut = chartlib.is_cut(mesh, seams)
    parent = {}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for e, fs in enumerate(mesh.edge_faces):
        if cut[e] and any(labels[f] == chart for f in fs):
            a, b = (int(v) for v in mesh.edges[e])
            parent.setdefault(a, a)
            parent.setdefault(b, b)
            parent[find(a)] = find(b)
    groups = {}
    for v in parent:
        groups.setdefault(find(v), set()).add(v)
    return sorted(groups.values(), key=min)


def join_loops_path(mesh, seams, labels, chart, costs):
    loops = _outline_loops(mesh, seams, labels, chart)
    edges = _chart_edges(mesh, seams, labels, chart)
    if len(loops) < 2 or len(edges) == 0:
        return []
    graph = _vertex_graph(mesh, edges, costs)
    sources = sorted(loops[0])
    dist, pred, _ = dijkstra(graph, indices=sources, min_only=True, return_predecessors=True)
    targets = sorted(set().union(*loops[1:]) - loops[0])
    if not targets or not np.isfinite(dist[targets]).any():
        return []
    target = targets[int(np.argmin(dist[targets]))]
    return _path_edges(mesh, pred, target)


def farthest_vertex_path(mesh, seams, labels, chart, costs):
    """From the chart's outline to its vertex farthest from it."""
    edges = _chart_edges(mesh, seams, labels, chart)
    on_cut = cut_vertices(mesh, seams)
    vertices = np.unique(mesh.edges[edges].ravel()) if len(edges) else np.array([], dtype=np.int64)
    sources = [int(v) for v in vertices if on_cut[v]]
    if not sources:
        return []
    dist, pred, _ = dijkstra(_vertex_graph(mesh, edges, costs), indices=sources, min_only=True,
                             return_predecessors=True)
    dist = np.where(np.isfinite(dist), dist, -1.0)
    target = int(vertices[np.argmax(dist[vertices])])
    return _path_edges(mesh, pred, target) if dist[target] > 0 else []


def next_action(mesh, seams, costs, loops=False):
    """The teacher's next cut from state `seams`: a list of edges, empty
    when every chart is a disk. With `loops` a chart with handles or with
    several outline loops gets its shortest loop (in path order), not the
    whole tree cut or the path from its first outline loop."""
    labels, charts = chartlib.chart_topology(mesh, seams)
    for c, chart in enumerate(charts):
        if chart["disk"]:
            continue
        genus = (2 - chart["euler"] - chart["loops"]) // 2
        if chart["loops"] == 0 and genus == 0:
            path = closed_chart_path(mesh, seams, labels, c, costs)
        elif loops:
            path = shortest_loop_path(mesh, seams, labels, c, costs)
        elif genus > 0:
            path = chart_cut_graph(mesh, seams, labels, c, costs)
        else:
            path = join_loops_path(mesh, seams, labels, c, costs)
        if path:
            return path
    return []


def _sharp_rims(mesh, degrees):
    """Per vertex: the connected piece of the mesh's sharp edges (at
    `degrees`, unpruned) it lies on, -1 off them."""
    sharp = np.flatnonzero(sharp_edges(mesh, degrees))
    pieces = UnionFind(mesh.vertex_count)
    for a, b in mesh.edges[sharp]:
        pieces.union(int(a), int(b))
    rim = np.full(mesh.vertex_count, -1, dtype=np.int64)
    ends = np.unique(mesh.edges[sharp].ravel())
    rim[ends] = [pieces.find(int(v)) for v in ends]
    return rim


def _join_needs(mesh, start, sharp_cut, joins, rim):
    """Per join path: the sharp rims and the earlier joins it hangs from
    (the pieces of cut its vertices touch when the teacher cut it, after
    the whole sharp cut and the joins before it)."""
    seams = start.copy()
    seams[sharp_cut] = True
    cut_by = np.full(mesh.vertex_count, -1, dtype=np.int64)
    needs = []
    for j, path in enumerate(joins):
        on_cut = cut_vertices(mesh, seams)
        rims, earlier = set(), set()
        for v in np.unique(mesh.edges[path].ravel()):
            if not on_cut[v]:
                continue
            if rim[v] >= 0:
                rims.add(int(rim[v]))
            elif cut_by[v] >= 0:
                earlier.add(int(cut_by[v]))
        needs.append((rims, earlier))
        for v in mesh.edges[path].ravel():
            if cut_by[v] < 0:
                cut_by[v] = j
        seams[path] = True
    return needs


def joins_after_rims(mesh, start, sequence, starts, end, degrees):
    """The teacher's cut up to `end` reordered so that each join (a path of
    the cuts after the sharp one) comes as soon as the sharp rims it hangs
    from are whole, the sharp edges no join needs last. Cut in the taught
    order, every sharp edge first, a bore wall's join comes only once seams
    elsewhere have connected its two rims, and then it looks to the network
    like an edge that splits a chart; cut right after its rims, it joins
    two pieces of seam. The edges are the same, so is the finished cut.
    Returns (sequence, starts); unchanged without a sharp cut or joins."""
    if not starts or starts[0] != 0 or len(starts) < 2 or starts[1] >= end:
        return list(sequence), list(starts)
    bounds = [a for a in starts if a < end] + [end]
    sharp_cut = list(sequence[:bounds[1]])
    expected = prune_dangling(mesh, sharp_edges(mesh, degrees) & ~start, cut_vertices(mesh, start))
    if set(sharp_cut) != set(np.flatnonzero(expected).tolist()):
        return list(sequence), list(starts)  # its first cut is not the sharp one
    joins = [list(sequence[a:b]) for a, b in zip(bounds[1:], bounds[2:])]
    rim = _sharp_rims(mesh, degrees)
    needs = _join_needs(mesh, start, sharp_cut, joins, rim)
    rim_edges = {}
    for e in sharp_cut:
        rim_edges.setdefault(int(rim[mesh.edges[e, 0]]), []).append(e)
    seams, out, out_starts = start.copy(), [], []
    whole, done = set(), set()
    while len(done) < len(joins):
        ready = [j for j in range(len(joins)) if j not in done and needs[j][1] <= done]
        j = min(ready, key=lambda j: (sum(len(rim_edges.get(r, [])) for r in needs[j][0] - whole), j))
        rims_left = [e for r in sorted(needs[j][0] - whole) for e in rim_edges.get(r, [])]
        whole |= needs[j][0]
        _apply(mesh, seams, out, rims_left, out_starts)
        _apply(mesh, seams, out, joins[j], out_starts, in_order=True)
        done.add(j)
    _apply(mesh, seams, out, [e for r in sorted(set(rim_edges) - whole) for e in rim_edges[r]], out_starts)
    return out + list(sequence[end:]), out_starts + [a for a in starts if a >= end]


def _apply(mesh, seams, sequence, action, starts, in_order=False):
    """Cuts `action`: in the order given when `in_order` (a path that grows
    from the cut), else as order_from_cut grows it."""
    action = [e for e in (action if in_order else order_from_cut(mesh, action, seams)) if not seams[e]]
    if action:
        starts.append(len(sequence))
    for e in action:
        seams[e] = True
    sequence.extend(action)
    return bool(action)


def teach(mesh, initial_seams=None, sharp_degrees=SHARP_DEGREES, loops=False, early_joins=False):
    """The teacher's edge sequence from the initial state: dict with
    `edges` (graph edge ids in cut order), `end` (how many of them the
    teacher needs until every chart is a disk), `actions` (the index in
    `edges` where each cut begins) and `stop` (the stop target after each
    prefix, index t for the first t edges). `loops`: see next_action; its
    paths are cut in their own order. `early_joins`: each join right after
    the sharp rims it hangs from (joins_after_rims)."""
    costs = edge_costs(mesh)
    seams = np.zeros(mesh.edge_count, dtype=bool) if initial_seams is None else initial_seams.copy()
    start = seams.copy()
    sequence, starts = [], []
    sharp = sharp_edges(mesh, sharp_degrees) & ~seams
    sharp = prune_dangling(mesh, sharp, cut_vertices(mesh, seams))
    _apply(mesh, seams, sequence, np.flatnonzero(sharp), starts)
    for _ in range(MAX_ACTIONS):
        if not _apply(mesh, seams, sequence, next_action(mesh, seams, costs, loops), starts, in_order=loops):
            break
    end = len(sequence)
    if early_joins:
        sequence, starts = joins_after_rims(mesh, start, sequence, starts, end, sharp_degrees)
    starts = _run_past_end(mesh, seams, sequence, starts, end, costs)
    return {"edges": sequence, "end": end, "actions": starts, "stop": stop_targets(mesh, start, sequence, end, starts),
            "sharp_degrees": float(sharp_degrees)}


def _run_past_end(mesh, seams, sequence, starts, end, costs):
    """Runs the sequence on to EXTRA_SHARE past its end (paths from the
    largest charts' outlines to their farthest vertices), for the falling
    stop target; a sequence already that long is cut there. Returns the
    action starts within it."""
    extra = max(3, int(round(EXTRA_SHARE * end)))
    while len(sequence) < end + extra:
        labels, charts = chartlib.chart_topology(mesh, seams)
        by_area = sorted(range(len(charts)), key=lambda c: -charts[c]["area"])
        if not any(_apply(mesh, seams, sequence, farthest_vertex_path(mesh, seams, labels, c, costs), starts)
                   for c in by_area):
            break
    del sequence[end + extra:]
    return [i for i in starts if i < len(sequence)]


# The walk of the program's default effort (Mid) proposes at most this many
# edges; where the program's cut is longer, its first PROGRAM_BUDGET edges
# are what that walk can reach.
PROGRAM_BUDGET = 400
# No edge is sharp at this threshold: the program's cut follows no sharp
# edge rule, so none is ever left to cut (open_sharp_count is 0).
NO_SHARP_DEGREES = 180.0


def teach_program(mesh, cut, initial_seams=None, budget=PROGRAM_BUDGET):
    """The program's own cut of the mesh (`cut`: edge ids of the cut the
    program keeps with no walk, graph_io.program_cut) as a teacher's
    sequence from the initial state: its edges not cut yet, in the order a
    walk grows them (order_from_cut), as one action, so that every edge of
    it touching the cut so far is a right next edge. Its end, where the
    stop target peaks, is the whole cut, or its first `budget` edges when
    it is longer (the rest of it then runs past the end, where the target
    falls); a cut that fits runs on as teach's does. The output is teach's,
    with `program_cut_edges` the length of the cut left from the state."""
    costs = edge_costs(mesh)
    seams = np.zeros(mesh.edge_count, dtype=bool) if initial_seams is None else initial_seams.copy()
    start = seams.copy()
    sequence = order_from_cut(mesh, [e for e in dict.fromkeys(int(e) for e in cut) if not seams[e]], seams)
    seams[sequence] = True
    starts = [0] if sequence else []
    end = min(len(sequence), max(int(budget), 0))
    cut_edges = len(sequence)
    starts = _run_past_end(mesh, seams, sequence, starts, end, costs)
    return {"edges": sequence, "end": end, "actions": starts, "stop": stop_targets(mesh, start, sequence, end, starts),
            "sharp_degrees": NO_SHARP_DEGREES, "program_cut_edges": cut_edges}


def open_sharp_count(mesh, seams, sharp):
    """How many edges of the teacher's sharp cut (the mask `sharp`, from
    sharp_edges) are still to be cut from state `seams`: the uncut ones,
    less the dangling chains that change no chart. With every chart a disk,
    0 is the state where the teacher stops."""
    rest = np.asarray(sharp, dtype=bool) & ~np.asarray(seams, dtype=bool)
    if not rest.any():
        return 0
    return int(prune_dangling(mesh, rest, cut_vertices(mesh, seams)).sum())


# Sharper thresholds tried in turn when the cut along every edge sharper
# than SHARP_DEGREES needs more edges than a walk may add (180: no sharp
# edges, topological cuts only).
BUDGET_SHARP_DEGREES = (70.0, 180.0)


def teach_within(mesh, budget, initial_seams=None, loops=False, early_joins=False):
    """The teacher's sequence from the initial state that makes every chart a
    disk in at most `budget` edges where it can: the first of SHARP_DEGREES
    and BUDGET_SHARP_DEGREES whose cut fits, else the shortest."""
    seams = np.zeros(mesh.edge_count, dtype=bool) if initial_seams is None else initial_seams
    thresholds = (SHARP_DEGREES,) + BUDGET_SHARP_DEGREES
    outs = {}
    for degrees in thresholds:
        # The sharp cut comes first and whole, so when it alone is longer
        # than the budget that threshold cannot fit: on the largest meshes
        # that spares a teacher run of minutes.
        if open_sharp_count(mesh, seams, sharp_edges(mesh, degrees)) > budget:
            continue
        outs[degrees] = teach(mesh, initial_seams, degrees, loops, early_joins)
        if outs[degrees]["end"] <= budget:
            return outs[degrees]
    for degrees in thresholds:  # nothing fits: the shortest of them all
        if degrees not in outs:
            outs[degrees] = teach(mesh, initial_seams, degrees, loops, early_joins)
    return min((outs[d] for d in thresholds), key=lambda out: out["end"])


# The first tier of a tiered cut: edges at least this sharp, with the joins
# that make its charts disks.
TIER_SHARP_DEGREES = 70.0


def teach_tiered(mesh, initial_seams=None, loops=False, early_joins=False):
    """The teacher's cut in two tiers: first its cut at TIER_SHARP_DEGREES
    (the sharpest rims and the joins that make every chart a disk), then,
    from that state, its cut at SHARP_DEGREES with each rim followed by its
    join. Every chart is a disk where the first tier ends, and again after
    each rim of the second with its join, so a walk whose budget runs out
    in the second tier still stands at disks; where the whole cut fits, it
    ends where the one-threshold cut does. The output is teach's, with
    `tier_end` the length of the first tier and the tail past the end the
    second tier's."""
    seams = np.zeros(mesh.edge_count, dtype=bool) if initial_seams is None else initial_seams.copy()
    start = seams.copy()
    first = teach(mesh, seams, TIER_SHARP_DEGREES, loops, early_joins)
    tier = first["edges"][:first["end"]]
    seams[tier] = True
    second = teach(mesh, seams, SHARP_DEGREES, loops, early_joins=True)
    sequence = tier + second["edges"]
    end = len(tier) + second["end"]
    starts = [a for a in first["actions"] if a < len(tier)] + [len(tier) + a for a in second["actions"]]
    return {"edges": sequence, "end": end, "actions": starts, "tier_end": len(tier),
            "stop": stop_targets(mesh, start, sequence, end, starts), "sharp_degrees": float(SHARP_DEGREES)}


def stop_targets(mesh, start, sequence, end, starts):
    """p*_t = sigmoid(12 (q_t - 0.85)), q a per-mesh normalised quality:
    before the teacher's end q rises from 0 with the share of area in disk
    charts (measured where each cut is complete) and with the share of the
    teacher's seam length done; past the end it falls by 0.5 over the extra
    edges. So the target peaks at the teacher's end."""
    seams = start.copy()
    boundaries = set(starts) | {0, end}
    lengths = mesh.edge_lengths()
    total = float(lengths[sequence[:end]].sum())
    done, share, q = 0.0, 0.0, []
    for t in range(len(sequence) + 1):
        if t <= end:
            if t in boundaries:
                share = chartlib.disk_area_share(mesh, seams)
            # From a state the teacher has nothing left to cut on, the
            # whole of its (empty) cut is done.
            q.append(0.5 * share + 0.5 * (done / total if total > 0 else 1.0))
        else:
            q.append(1.0 - 0.5 * (t - end) / max(len(sequence) - end, 1))
        if t < len(sequence):
            seams[sequence[t]] = True
            done += float(lengths[sequence[t]]) if t < end else 0.0
    return 1.0 / (1.0 + np.exp(-12.0 * (np.array(q) - 0.85)))
