"""What one training sample of the seam network teaches: the states drawn
from a teacher's cut or from the network's own walk, their stop targets,
and the edges whose probability counts against a step (splits, soft edges
outside the teacher's cut, joins the network can still tell apart). Pure
numpy and torch, so that the tests check them on small meshes."""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "data"), os.path.join(HERE, "..", "common")]
import charts as chartlib  # noqa: E402
import model_seams  # noqa: E402
import teacher  # noqa: E402
from polymesh import UnionFind  # noqa: E402


STATES_PER_MESH = 8
NEAR_END_SHARE = 0.2  # states drawn from the last fifth of the teacher's cut


def frontier(mesh, edges, actions, t, state):
    """The teacher's acceptable next edges after t of its edges: the rest of
    the current cut that touches a vertex already cut (seam or boundary),
    or the whole rest when none does."""
    later = [a for a in actions if a > t]
    rest = edges[t:later[0] if later else len(edges)]
    on_cut = teacher.cut_vertices(mesh, state)
    touching = [e for e in rest if on_cut[mesh.edges[e]].any()]
    return touching or list(rest)


def sharp_cut_targets(edges, actions, t, sharp):
    """While the teacher is in its sharp cut (its first action, every edge
    of it sharp), all of that cut still to come, touching the cut so far
    or not; else None. The teacher grows its sharp cut from the seams, but
    any order of it ends in the same cut; taught the teacher's order, a
    sharp loop apart from every seam is a wrong choice on almost every
    state, and once only such loops are left the walk bridges soft paths
    to them rather than start one."""
    if not actions or actions[0] != 0:
        return None
    end = actions[1] if len(actions) > 1 else len(edges)
    if t >= end or not np.asarray(sharp)[edges[:end]].all():
        return None
    return list(edges[t:end])


def sharp_jump_steps(mesh, edges, actions, start, sharp):
    """The states t within the teacher's sharp cut (as sharp_cut_targets
    finds it) where its next edge touches no vertex cut so far: every loop
    begun is finished and the rest of the sharp cut lies apart from the
    seams. A sequence holds a few dozen of them among its thousands of
    states, yet there a walk that goes on from its seams leaves the sharp
    cut for soft paths. `start` is the state the sequence begins from."""
    sharp_cut = sharp_cut_targets(edges, actions, 0, sharp) or []
    on_cut = teacher.cut_vertices(mesh, start).copy()
    jumps = []
    for t, e in enumerate(sharp_cut):
        a, b = mesh.edges[e]
        if t > 0 and not (on_cut[a] or on_cut[b]):
            jumps.append(t)
        on_cut[a] = on_cut[b] = True
    return jumps


def all_disks(global_features):
    """Every chart a disk, from the global state features: as many simple
    outline loops and as much Euler characteristic as charts, no complex
    loop."""
    g = np.asarray(global_features, dtype=np.float64)
    charts, simple = np.rint(np.expm1(g[4])), np.rint(np.expm1(g[5]))
    chi, complex_ = np.rint(np.sinh(g[6])), np.rint(np.expm1(g[7]))
    return bool(charts == simple and chi == charts and complex_ == 0)


def quality_target(q, centre, slope):
    """The stop target of a quality q (1 where the cut is best)."""
    return float(1.0 / (1.0 + np.exp(min(-slope * (q - centre), 700.0))))


def sharpened(target, centre=0.8, slope=20.0):
    """The teacher's stop target p = sigmoid(12 (q - 0.85)) moved to
    sigmoid(slope (q - centre)): 0.98 where the teacher stops, so that the
    peak clears the program's own floor (0.8) and not only the
    evaluation's; a higher centre keeps the target low for longer before
    the teacher's end."""
    p = min(max(float(target), 1e-7), 1.0 - 1e-7)
    return quality_target(0.85 + np.log(p / (1.0 - p)) / 12.0, centre, slope)


# Stop target of a state past the first tier of a tiered cut
# (teacher.teach_tiered) where every chart is a disk and sharp edges are
# left: above the program's floor (0.8), so that a walk whose budget ends
# in the second tier is kept, and far enough below the 0.98 of the
# teacher's end that the peak test at Mid (0.95 of the curve's range)
# passes over it on a walk that goes on to the end.
TIER_STOP_TARGET = 0.88


def stop_label(disks, done, past_tier, target, centre, slope, nondisk_weight):
    """(stop target, weight) of a state of a teacher's cut: its sharpened
    target where every chart is a disk and the cut is done (its end
    reached or no sharp edge left); TIER_STOP_TARGET at other disks past a
    tiered cut's first tier; 0, weighted like a chart that is not a disk,
    elsewhere, since every chart a disk with sharp edges left is where a
    network that stops at its first disk goes wrong."""
    if disks and done:
        return sharpened(target, centre, slope), 1.0
    if disks and past_tier:
        return TIER_STOP_TARGET, 1.0
    return 0.0, nondisk_weight


def falling_target(t, first_stop, centre, slope):
    """Stop target of a walk state at or past the walk's first good cut
    (first_stop): 0.98 there, falling over a quarter of the walk so far, as
    the teacher's own target falls past its end."""
    extra = max(3.0, teacher.EXTRA_SHARE * first_stop)
    return quality_target(1.0 - 0.5 * (t - first_stop) / extra, centre, slope)


def walk_stop_label(t, good, first_stop, centre, slope, nondisk_weight, good_weight):
    """(stop target, weight) of state t of a network's own walk: the falling
    target at or past the walk's first good cut where every chart is a
    disk, else 0 weighted like a chart that is not a disk (the curve stays
    low at a first disk that the unwrap would fold)."""
    if first_stop >= 0 and t >= first_stop and good[t]:
        return falling_target(t, first_stop, centre, slope), good_weight
    return 0.0, nondisk_weight


# The walk states that the stop rule can wrongly pick, drawn per walk sample.
HARD_STATES = 4
# Walk states where the walk split a chart, per walk sample (walk_loss).
SPLIT_STATES = 3


def curve_peaks(curve, floor):
    """The states where a stop curve has a local maximum the peak test can
    pick: it rises into the state, stays level, then falls, at or above
    floor (the walk's absolute minimum)."""
    p = np.asarray(curve, dtype=np.float64)
    peaks, r = [], 1
    while r + 1 < len(p):
        if p[r] <= p[r - 1]:
            r += 1
            continue
        j = r + 1
        while j < len(p) and p[j] == p[r]:
            j += 1
        if j < len(p) and p[j] < p[r] and p[r] >= floor:
            peaks.append(r)
        r = j
    return peaks


def hard_states(curve, disks, first_stop, rng, count=HARD_STATES):
    """Walk states where the stop rule goes wrong if the stop head is wrong:
    the highest peaks of the rollout's own stop curve (curve_peaks) anywhere along
    the walk, also far past the good cut where random draws rarely reach,
    and states before the first good cut (first_stop) where every chart is
    a disk, such as a cylinder with one cap cut off. At most count, half of
    them peaks when there are enough."""
    # A noisy curve has hundreds of small peaks; only the highest can win.
    peaks = [t for t in curve_peaks(curve, model_seams.MIN_STOP_CONFIDENCE) if t != first_stop]
    peaks = sorted(peaks, key=lambda t: -float(curve[t]))[:2 * count]
    early = np.flatnonzero(disks[:first_stop] if first_stop >= 0 else disks).tolist()

    def draw(pool, n):
        n = min(len(pool), n)
        return rng.choice(pool, size=n, replace=False).tolist() if n > 0 else []

    picked = draw(peaks, count // 2)
    picked += draw([t for t in early if t not in picked], count - len(picked))
    picked += draw([t for t in peaks if t not in picked], count - len(picked))
    return sorted(int(t) for t in picked)


def tail_states(curve, reach, count=2):
    """The walk's last state and the count states past reach (where the
    walk's states are drawn) with the highest stop probability. A curve
    that rises to the end of the walk has no peak there, so curve_peaks
    misses it, and the program then keeps the whole walk: the stop head
    has to learn to stay low that far out too."""
    end = len(curve) - 1
    if reach >= end:
        return [end] if end >= 0 else []
    tail = reach + 1 + np.argsort(-np.asarray(curve[reach + 1:], dtype=np.float64), kind="stable")[:count]
    return sorted({int(t) for t in tail} | {end})


def state_steps(count, end, rng):
    """The states of one sample to train on: drawn along the whole sequence,
    the teacher's end and its neighbours, and near the end."""
    steps = set(rng.integers(0, count + 1, size=STATES_PER_MESH - 5).tolist()) | {end}
    steps |= {t for t in (end - 1, end + 1) if 0 <= t <= count}
    low = int(np.floor((1.0 - NEAR_END_SHARE) * end))
    steps |= set(rng.integers(low, end + 1, size=2).tolist())
    return sorted(steps)


def split_leads(split, sharp, ends, walk, split_states):
    """State t - 1 for each split state t whose step before it, away from
    sharp edges and itself no split, ends where the split edge starts: the
    step onto the vertex from which the walk closes the sliver. `split` is
    walk_split_steps of the walk, `ends` the edges' vertex pairs. The
    unlikelihood of the edge the walk took there (walk[t - 1]) reaches the
    zigzag one step before the split does."""
    return {t - 1 for t in split_states if t >= 1 and not split[t - 1] and not sharp[walk[t - 1]]
            and set(ends[walk[t - 1]].tolist()) & set(ends[walk[t]].tolist())}


def walk_chart_counts(mesh, split):
    """Chart count of each state t = 0 .. len(walk) of a walk from no seams,
    `split` its walk_split_steps: every split adds one chart to the mesh's
    pieces."""
    pieces = chartlib.chart_count(mesh, np.zeros(mesh.edge_count, dtype=bool))
    return pieces + np.concatenate([[0], np.cumsum(split, dtype=np.int64)])


def unlikelihood(torch, chosen):
    """-log(1 - p) of choice probabilities, summed: the loss against
    choices the walk should not make."""
    return -torch.log1p(-chosen.clamp(max=1.0 - 1e-6)).sum()


def mass_unlikelihood(torch, masked, edges):
    """unlikelihood of the probability the step gives the `edges` (a bool
    mask) together; 0 when there are none."""
    if not edges.any():
        return torch.zeros(())
    return unlikelihood(torch, torch.softmax(masked, 0)[torch.from_numpy(edges)].sum().reshape(1))


def soft_before_sharp(mesh, state, sharp, pairs):
    """The uncut interior edges outside the sharp cut `sharp` that join no
    two outline loops, while the teacher still has sharp edges to cut from
    `state` (teacher.open_sharp_count); none once its sharp cut is done."""
    if teacher.open_sharp_count(mesh, state, sharp) == 0:
        return np.zeros(mesh.edge_count, dtype=bool)
    return wasted_soft_edges(mesh, state, sharp, [], pairs)


def wasted_soft_edges(mesh, state, sharp, taught, pairs):
    """The uncut interior edges that are neither in the sharp cut `sharp`
    nor among the teacher's edges from `state` (`taught`) nor joins of two
    outline loops: soft edges whose cut the teacher's finished cut does
    without, and no shorter for it."""
    wasted = (pairs[:, 0] >= 0) & ~state & ~sharp & ~chartlib.loop_joining_edges(mesh, state, pairs)
    wasted[np.asarray(taught, dtype=np.int64)] = False
    return wasted


def separate_joins(mesh, state, pairs):
    """The one-edge joins of two outline loops (charts.loop_joining_edges)
    whose ends do not both lie on one connected piece of seam. Only such a
    join looks different to the network from an edge that closes a seam
    loop and splits a chart: once seams elsewhere connect a bore wall's two
    rims, its joins look like splits and a walk leaves the wall open."""
    joins = chartlib.loop_joining_edges(mesh, state, pairs)
    if not joins.any():
        return joins
    pieces = UnionFind(len(mesh.positions))
    on_seam = np.zeros(len(mesh.positions), dtype=bool)
    for a, b in mesh.edges[np.flatnonzero(state)]:
        pieces.union(int(a), int(b))
        on_seam[a] = on_seam[b] = True
    for e in np.flatnonzero(joins):
        a, b = (int(v) for v in mesh.edges[e])
        if on_seam[a] and on_seam[b] and pieces.find(a) == pieces.find(b):
            joins[e] = False
    return joins


def join_first_loss(torch, scores, masked, joins):
    """Cross-entropy with the separate joins as the target set: while a
    join can still be told from a split, it is the choice to make."""
    if not joins.any():
        return torch.zeros(())
    return torch.logsumexp(masked, 0) - torch.logsumexp(scores[torch.from_numpy(joins)], 0)


def eligible_scores(torch, scores, interior, state):
    """Edge scores with the edges a walk cannot take next (not interior, or
    already cut) at -inf."""
    return scores.masked_fill(~(interior & ~torch.from_numpy(state)), float("-inf"))
