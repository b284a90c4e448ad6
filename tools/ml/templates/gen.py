#!/usr/bin/python3
"""Generates the patch template library: assets/models/templates.deflate.

Python standard library only and deterministic, so that a test reruns it and
compares the bytes with the committed stream. Always run with /usr/bin/python3.

The shipped library holds the templates that choose.py picked by solver use
(their canonical codes in chosen.json) and one padding record; --formula
writes the formula library instead (every formula family, then variants up
to the byte budget), the baseline that the choice is gated against.

Every template is a flat all-quad patch with one boundary loop, written in
the plane y = 0 (x and z carry the shape). The candidates are made by
formula:

- grids a x b;
- c-fans: c quads round a valence-c centre, corners and side midpoints on a
  regular c-gon (c = 3..8);
- rectilinear shapes made of unit cells: L, T, U, Z and plus;
- O-grids: a centre block in a ring of quads;
- two-singularity patterns: two interior vertices joined by an edge, each
  with its own corner quads, giving 4 to 7 corners;
- "round" variants (the loop on a circle, so no vertex is a corner; for
  arc-length placement) and "bowed" variants (the sides bent outwards, the
  corners kept; for the alignment search).

A boundary vertex in f faces has the ideal angle f * 90 degrees; where the
angles of a loop do not add up, the remainder is shared by the convex
corners (a 3-fan has 60-degree corners, a 5-fan 108). Interior vertices are
placed by Tutte relaxation with the boundary fixed; positions are rounded to
1/256 so that the stream compresses. A template is kept only when no face is
inverted or folded, the loop does not cross itself, and no boundary vertex
sits near the corner/side threshold of the reader (two boundary edges within
31.8 degrees of a line make a side vertex).

Identifiers are the first 16 bytes of SHA-256 of a canonical code of the
template (its combinatorial structure up to rotation and reflection, the
class of each loop vertex and the variant).

Exact sizes: the record bytes must total 35,419 (+ 4 for the count = 35,423)
and the raw deflate stream must be 13,154 bytes. The first is met by one
padding record that the template builder rejects (so the reader skips it)
in the shipped library, and by a subset sum over the optional variants in
the formula library; the second by deflating a prefix of p
bytes, flushing to a byte boundary (Z_SYNC_FLUSH) and storing the rest in
one final stored block: total = C(p) + 5 + (35,423 - p), scanned over p.
"""

import argparse
import hashlib
import json
import math
import os
import struct
import sys
import zlib

INFLATED_SIZE = 35423
STREAM_SIZE = 13154
MAX_RECORDS = 459
SIDE_DOT = -0.85          # the reader's corner/side threshold (cos of the angle)
THRESHOLD_MARGIN = 0.02   # keep every loop vertex this far from it
MAX_VERTICES = 18
MAX_FACES = 12
GRID = 256.0              # positions are multiples of 1/GRID

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


# --- Meshes -----------------------------------------------------------------

class Patch:
    """A quad patch in the (u, v) plane, faces counter-clockwise."""

    def __init__(self, family, points, faces, fixed):
        self.family = family
        self.points = [list(p) for p in points]
        self.faces = [list(f) for f in faces]
        self.fixed = set(fixed)   # vertices that relaxation keeps
        self.expected_corners = None  # a variant's intended corner count


def boundary_loop(faces):
    """The boundary vertices in counter-clockwise order (following the
    faces' own direction along the boundary), or None when the boundary is
    not one simple loop."""
    directed = set()
    for f in faces:
        for i in range(len(f)):
            directed.add((f[i], f[(i + 1) % len(f)]))
    step = {}
    for a, b in directed:
        if (b, a) not in directed:
            if a in step:
                return None
            step[a] = b
    if not step:
        return None
    start = min(step)
    loop = [start]
    while True:
        nxt = step[loop[-1]]
        if nxt == start:
            break
        if nxt in loop:
            return None
        loop.append(nxt)
    if len(loop) != len(step):
        return None
    return loop


def relax(patch, iterations=1500):
    """Tutte embedding: every free vertex at the mean of its neighbours."""
    neighbours = {}
    for f in patch.faces:
        for i in range(len(f)):
            a, b = f[i], f[(i + 1) % len(f)]
            neighbours.setdefault(a, set()).add(b)
            neighbours.setdefault(b, set()).add(a)
    free = sorted(v for v in neighbours if v not in patch.fixed)
    order = {v: sorted(neighbours[v]) for v in free}
    for _ in range(iterations):
        for v in free:
            n = order[v]
            patch.points[v][0] = sum(patch.points[w][0] for w in n) / len(n)
            patch.points[v][1] = sum(patch.points[w][1] for w in n) / len(n)


def place_loop_on_polygon(patch, loop, corner_flags, corners_xy):
    """Puts corner vertices of the loop on the given points and spreads the
    side vertices evenly between them."""
    corner_at = [i for i, c in enumerate(corner_flags) if c]
    for k, i in enumerate(corner_at):
        j = corner_at[(k + 1) % len(corner_at)]
        steps = (j - i) % len(loop) or len(loop)
        a, b = corners_xy[k], corners_xy[(k + 1) % len(corner_at)]
        for s in range(steps):
            t = s / steps
            patch.points[loop[(i + s) % len(loop)]] = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t]
    patch.fixed = set(loop)


def face_counts(patch):
    counts = {}
    for f in patch.faces:
        for v in f:
            counts[v] = counts.get(v, 0) + 1
    return counts


def regular_polygon(count, radius, phase=0.0):
    return [[radius * math.cos(phase + 2 * math.pi * k / count), radius * math.sin(phase + 2 * math.pi * k / count)]
            for k in range(count)]


# --- Families -----------------------------------------------------------------

def cells_patch(family, cells):
    """A patch of unit cells (a polyomino); grid points become vertices."""
    ids = {}
    points = []
    faces = []
    for (i, j) in sorted(cells, key=lambda c: (c[1], c[0])):
        face = []
        for (x, y) in ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)):
            if (x, y) not in ids:
                ids[(x, y)] = len(points)
                points.append([float(x), float(y)])
            face.append(ids[(x, y)])
        faces.append(face)
    return Patch(family, points, faces, range(len(points)))


def grid(a, b):
    return cells_patch("grid%dx%d" % (a, b), [(i, j) for i in range(b) for j in range(a)])


def fan(c):
    """c quads round a centre: corners p_k, side midpoints m_k."""
    points = [[0.0, 0.0]]
    corners = regular_polygon(c, 1.0, math.pi / 2)
    for k in range(c):
        a, b = corners[k], corners[(k + 1) % c]
        points.append(a)
        points.append([(a[0] + b[0]) / 2, (a[1] + b[1]) / 2])
    corner = lambda k: 1 + 2 * (k % c)
    mid = lambda k: 2 + 2 * (k % c)
    faces = [[0, mid(k - 1), corner(k), mid(k)] for k in range(c)]
    return Patch("fan%d" % c, points, faces, range(1, 2 * c + 1))


def two_singularities(k1, k2):
    """Interior vertices s1 (k1 corner quads) and s2 (k2 corner quads)
    joined by an edge that two shared quads flank: valences k1 + 2 and
    k2 + 2, k1 + k2 corners."""
    loop = []     # boundary labels in loop order
    faces = []
    s1, s2 = 0, 1
    next_id = [2]

    def new():
        next_id[0] += 1
        return next_id[0] - 1

    # Loop: [f, P0, a0, P1, ..., P(k1-1), c] [c2, Q0, ..., Q(k2-1), f2]
    f = new()
    loop.append(f)
    corner_flags = [False]
    prev = f
    for k in range(k1):
        p = new()
        m = new()
        faces.append([s1, prev, p, m][::-1] if False else [s1, prev, p, m])
        loop += [p, m]
        corner_flags += [True, False]
        prev = m
    c = prev
    c2 = new()
    loop.append(c2)
    corner_flags.append(False)
    prev = c2
    for k in range(k2):
        p = new()
        m = new()
        faces.append([s2, prev, p, m])
        loop += [p, m]
        corner_flags += [True, False]
        prev = m
    f2 = prev
    faces.append([s1, c, c2, s2])
    faces.append([s2, f2, f, s1])
    count = next_id[0]
    points = [[0.0, 0.0] for _ in range(count)]
    patch = Patch("sing%d_%d" % (k1, k2), points, faces, [])
    # The loop was built clockwise round s1 and s2; orient() fixes faces.
    return patch, loop, corner_flags


def two_singularity_patch(k1, k2):
    patch, loop, flags = two_singularities(k1, k2)
    corners = k1 + k2
    xy = regular_polygon(corners, 1.5, math.pi / 2)
    # The loop runs clockwise here (faces turn the other way round the
    # interior), so the polygon is walked backwards.
    place_loop_on_polygon(patch, loop, flags, xy[::-1])
    patch.points[0] = [-0.3, 0.0]
    patch.points[1] = [0.3, 0.0]
    relax(patch)
    return patch


def o_grid(inner):
    """An inner x inner block of cells in a ring of 4 * inner quads."""
    n = inner
    points = []
    ids = {}

    def vid(key, xy):
        if key not in ids:
            ids[key] = len(points)
            points.append(list(xy))
        return ids[key]

    half = n / 2.0
    inner_id = lambda i, j: vid(("i", i, j), (i - half, j - half))
    faces = []
    for j in range(n):
        for i in range(n):
            faces.append([inner_id(i, j), inner_id(i + 1, j), inner_id(i + 1, j + 1), inner_id(i, j + 1)])
    ring = []
    for i in range(n):
        ring.append((i, 0))
    for j in range(n):
        ring.append((n, j))
    for i in range(n, 0, -1):
        ring.append((i, n))
    for j in range(n, 0, -1):
        ring.append((0, j))
    outer = []
    r = half * 2.2
    for k, (i, j) in enumerate(ring):
        x, y = i - half, j - half
        scale = r / max(abs(x), abs(y))
        outer.append(vid(("o", k), (x * scale, y * scale)))
    for k in range(len(ring)):
        a, b = ring[k], ring[(k + 1) % len(ring)]
        faces.append([inner_id(*a), outer[k], outer[(k + 1) % len(ring)], inner_id(*b)])
    patch = Patch("ogrid%d" % n, points, faces, outer)
    relax(patch)
    return patch


def polyominoes():
    shapes = []
    for h in range(2, 6):
        for w in range(2, 6):
            cells = {(0, j) for j in range(h)} | {(i, 0) for i in range(w)}
            if w >= h:
                shapes.append(("L%dx%d" % (h, w), cells))
    for w in (3, 5):
        for h in range(2, 5):
            mid = w // 2
            shapes.append(("T%dx%d" % (w, h), {(i, h - 1) for i in range(w)} | {(mid, j) for j in range(h)}))
    for w in (3, 4):
        for h in range(2, 4):
            shapes.append(("U%dx%d" % (w, h), {(0, j) for j in range(h)} | {(w - 1, j) for j in range(h)}
                           | {(i, 0) for i in range(w)}))
    for n in (1, 2):
        shapes.append(("Z%d" % n, {(i, 1) for i in range(n + 1)} | {(i, 0) for i in range(n, 2 * n + 1)}))
    shapes.append(("plus", {(1, 0), (0, 1), (1, 1), (2, 1), (1, 2)}))
    shapes.append(("L2thick", {(0, 0), (1, 0), (2, 0), (0, 1), (1, 1), (2, 1), (0, 2), (1, 2), (0, 3), (1, 3)}))
    return [cells_patch(name, cells) for name, cells in shapes]


# --- Variants ---------------------------------------------------------------------

def copy_patch(patch, family):
    return Patch(family, [list(p) for p in patch.points], [list(f) for f in patch.faces], patch.fixed)


def round_variant(patch):
    """The loop on a circle, evenly by vertex: no corner at all."""
    loop = boundary_loop(patch.faces)
    out = copy_patch(patch, patch.family + "/round")
    for k, v in enumerate(loop):
        angle = 2 * math.pi * k / len(loop)
        out.points[v] = [math.cos(angle) * len(loop) / 6.0, math.sin(angle) * len(loop) / 6.0]
    out.fixed = set(loop)
    out.expected_corners = 0
    relax(out)
    return out


def curved_variant(patch, corner_at, name):
    """The loop vertices strictly between consecutive kept corners
    (`corner_at`, loop positions) moved onto a circular arc that bends
    outwards and turns by at most 12 degrees at each of them; corners left
    out of `corner_at` become side vertices of a curved side."""
    loop = boundary_loop(patch.faces)
    out = copy_patch(patch, patch.family + "/" + name)
    bent = False
    for k, i in enumerate(corner_at):
        j = corner_at[(k + 1) % len(corner_at)]
        steps = (j - i) % len(loop)
        if steps < 2:
            continue
        a, b = patch.points[loop[i]], patch.points[loop[j]]
        dx, dy = b[0] - a[0], b[1] - a[1]
        chord = math.hypot(dx, dy)
        half = min(math.radians(6.0) * steps, math.radians(30.0))  # half the arc's central angle
        radius = chord / (2 * math.sin(half))
        # Centre inside the loop (to the left of a counter-clockwise side).
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        inward = radius * math.cos(half)
        cx, cy = mx - dy / chord * inward, my + dx / chord * inward
        start = math.atan2(a[1] - cy, a[0] - cx)
        for s in range(1, steps):
            angle = start + 2 * half * s / steps
            out.points[loop[(i + s) % len(loop)]] = [cx + radius * math.cos(angle), cy + radius * math.sin(angle)]
        bent = True
    if not bent:
        return None
    out.fixed = set(loop)
    relax(out)
    return out


# --- Checks, classification and canonical code ---------------------------------

def snap(patch):
    for p in patch.points:
        p[0] = round(p[0] * GRID) / GRID
        p[1] = round(p[1] * GRID) / GRID


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def orient(patch):
    """Makes every face counter-clockwise in (u, v); False when the faces
    disagree or one is folded (not strictly convex)."""
    area = lambda f: sum(cross((0.0, 0.0), patch.points[f[i]], patch.points[f[(i + 1) % len(f)]])
                         for i in range(len(f)))
    if area(patch.faces[0]) < 0:
        patch.faces = [f[::-1] for f in patch.faces]
    for f in patch.faces:
        for i in range(len(f)):
            if cross(patch.points[f[i - 1]], patch.points[f[i]], patch.points[f[(i + 1) % len(f)]]) <= 1e-6:
                return False
    return True


def segments_cross(a, b, c, d):
    return (cross(a, b, c) > 0) != (cross(a, b, d) > 0) and (cross(c, d, a) > 0) != (cross(c, d, b) > 0)


def loop_is_simple(patch, loop):
    """No two boundary edges that share no vertex cross."""
    n = len(loop)
    edges = [(patch.points[loop[k]], patch.points[loop[(k + 1) % n]]) for k in range(n)]
    for i in range(n):
        for j in range(i + 2, n):
            if i == 0 and j == n - 1:
                continue
            if segments_cross(edges[i][0], edges[i][1], edges[j][0], edges[j][1]):
                return False
    return True


def loop_dots(patch, loop):
    """Per loop vertex: the cosine between its two boundary edges."""
    dots = []
    for k, v in enumerate(loop):
        p = patch.points[v]
        a = patch.points[loop[(k + 1) % len(loop)]]
        b = patch.points[loop[k - 1]]
        ax, ay, bx, by = a[0] - p[0], a[1] - p[1], b[0] - p[0], b[1] - p[1]
        dots.append((ax * bx + ay * by) / (math.hypot(ax, ay) * math.hypot(bx, by)))
    return dots


def loop_classes(patch, loop):
    return [d >= SIDE_DOT for d in loop_dots(patch, loop)]


def canonical_code(patch, loop, classes):
    """The smallest text of the structure over every start and direction of
    the loop: boundary labels in loop order, interior labels in order of
    discovery through faces."""
    best = None
    n = len(loop)
    for direction in (1, -1):
        for start in range(n):
            label = {}
            for k in range(n):
                label[loop[(start + direction * k) % n]] = k
            faces = [f if direction == 1 else f[::-1] for f in patch.faces]
            while len(label) < len(patch.points):
                keyed = sorted(faces, key=lambda f: sorted(label[v] for v in f if v in label) or [1 << 30])
                for f in keyed:
                    known = [i for i, v in enumerate(f) if v in label]
                    if not known or len(known) == len(f):
                        continue
                    first = min(known, key=lambda i: label[f[i]])
                    for s in range(1, len(f)):
                        v = f[(first + s) % len(f)]
                        if v not in label:
                            label[v] = len(label)
                    break
            coded = []
            for f in faces:
                labels = [label[v] for v in f]
                r = labels.index(min(labels))
                coded.append(tuple(labels[r:] + labels[:r]))
            flags = "".join("c" if classes[(start + direction * k) % n] else "s" for k in range(n))
            text = "%s|%s" % (flags, sorted(coded))
            if best is None or text < best:
                best = text
    return best


# --- Records and stream ----------------------------------------------------------

def record_bytes(patch, identifier):
    """One record: x = u, z = -v, so that the faces wind clockwise in (x, z)
    and the boundary loop the reader walks runs counter-clockwise."""
    out = bytearray(identifier)
    q = sum(len(f) for f in patch.faces)
    out += struct.pack("<III", len(patch.points), len(patch.faces), q)
    for u, v in patch.points:
        out += struct.pack("<fff", u, 0.0, -v if v != 0 else 0.0)
    out += bytes(len(f) for f in patch.faces)
    for f in patch.faces:
        out += struct.pack("<%dI" % len(f), *f)
    return bytes(out)


def finish(patch):
    """Snapped, oriented, checked and coded; None when unusable."""
    if len(patch.points) > MAX_VERTICES or len(patch.faces) > MAX_FACES:
        return None
    snap(patch)
    if not orient(patch):
        return None
    loop = boundary_loop(patch.faces)
    if loop is None or len(loop) + sum(1 for v in range(len(patch.points)) if v not in set(loop)) != len(patch.points):
        return None
    if not loop_is_simple(patch, loop):
        return None
    dots = loop_dots(patch, loop)
    if any(abs(d - SIDE_DOT) < THRESHOLD_MARGIN for d in dots):
        return None
    classes = [d >= SIDE_DOT for d in dots]
    if patch.expected_corners is not None and sum(classes) != patch.expected_corners:
        return None
    code = patch.family.split("/")[1] if "/" in patch.family else "plain"
    code += "|" + canonical_code(patch, loop, classes)
    identifier = hashlib.sha256(code.encode()).digest()[:16]
    return {"family": patch.family, "code": code, "corners": sum(classes),
            "record": record_bytes(patch, identifier), "faces": len(patch.faces), "vertices": len(patch.points)}


def convex_corner_subsets(patch):
    """Sets of loop positions to keep as corners: all corners (bowed sides),
    then every set that smooths some convex corners of one face into a side
    and keeps at least three corners (curved sides)."""
    loop = boundary_loop(patch.faces)
    flags = loop_classes(patch, loop)
    counts = face_counts(patch)
    corner_at = [i for i, c in enumerate(flags) if c]
    convex = [i for i in corner_at if counts[loop[i]] == 1]
    subsets = [tuple(corner_at)]
    for mask in range(1, 1 << len(convex)):
        smoothed = {convex[b] for b in range(len(convex)) if mask >> b & 1}
        kept = tuple(i for i in corner_at if i not in smoothed)
        if len(kept) >= 3:
            subsets.append(kept)
    return subsets


def candidates():
    """Required templates (the formula families), then optional variants in
    the order they are preferred: round, bowed, then curved sides with
    fewer corners smoothed first."""
    base = []
    for a in range(1, 4):
        for b in range(a, 9):
            base.append(grid(a, b))
    base += [fan(c) for c in range(3, 9)]
    base += polyominoes()
    base += [o_grid(1), o_grid(2)]
    for k1 in range(1, 5):
        for k2 in range(1, k1 + 1):
            if k1 + k2 >= 3:
                base.append(two_singularity_patch(k1, k2))
    # Only layouts that fill a disc well go round: not strips of one row of
    # cells, nor shapes with reflex corners.
    round_ones = [round_variant(p) for p in base
                  if len(boundary_loop(p.faces)) >= 12 and p.family.startswith(("grid2", "grid3", "fan", "ogrid", "sing"))]
    curved = []
    for patch in base:
        subsets = convex_corner_subsets(patch)
        for kept in subsets:
            smoothed = len(subsets[0]) - len(kept)
            curved.append((smoothed, curved_variant(patch, list(kept), "curved"), kept))
    # Round robin over the corner counts, fewest corners smoothed first
    # within each, so that every count from 3 to 8 gets its share.
    buckets = {}
    for smoothed, patch, kept in sorted(curved, key=lambda item: item[0]):
        if patch is not None and 3 <= len(kept) <= 8:
            buckets.setdefault(len(kept), []).append(patch)
    ordered = []
    while any(buckets.values()):
        for count in sorted(buckets):
            if buckets[count]:
                ordered.append(buckets[count].pop(0))
    return base, round_ones + ordered


def keep_unique(patches):
    seen = set()
    kept = []
    for patch in patches:
        done = finish(patch)
        if done is None or done["code"] in seen:
            continue
        seen.add(done["code"])
        kept.append(done)
    return kept


def choose_exact(required, optional, budget):
    """The required records plus optional ones making exactly `budget`
    bytes: optional records are taken in order of preference while plenty
    of room is left, then a subset sum over the rest closes the gap
    (deterministic: the first subset a table walk in order finds)."""
    need = budget - sum(len(r["record"]) for r in required)
    if need < 0:
        sys.exit("required templates take %d bytes over the budget" % -need)
    taken = []
    index = 0
    while index < len(optional) and need - len(optional[index]["record"]) >= 3000:
        need -= len(optional[index]["record"])
        taken.append(optional[index])
        index += 1
    rest = optional[index:]
    # reach[s]: how sum s was first reached (record index, previous sum).
    reach = {0: None}
    for i, r in enumerate(rest):
        size = len(r["record"])
        for s in sorted(reach, reverse=True):
            t = s + size
            if t <= need and t not in reach:
                reach[t] = (i, s)
    if need not in reach:
        sys.exit("no subset of the optional templates makes %d bytes" % need)
    chosen = []
    s = need
    while reach[s] is not None:
        i, s = reach[s]
        chosen.append(i)
    return required + taken + [rest[i] for i in sorted(chosen)]


def stream_with_prefix(data, p):
    """A compressed prefix of p bytes, a sync flush to a byte boundary, then
    the rest in one final stored block."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)
    head = compressor.compress(data[:p]) + compressor.flush(zlib.Z_SYNC_FLUSH)
    n = len(data) - p
    return head + bytes([1, n & 0xFF, n >> 8, ~n & 0xFF, (~n >> 8) & 0xFF]) + data[p:]


def exact_stream(data):
    """A raw deflate stream of exactly STREAM_SIZE bytes. The size falls
    roughly steadily with p, so a bisection finds the neighbourhood and a
    scan outwards from it the exact p."""
    low, high = 0, len(data)
    while high - low > 1:
        mid = (low + high) // 2
        if len(stream_with_prefix(data, mid)) > STREAM_SIZE:
            low = mid
        else:
            high = mid
    for offset in range(0, 4096):
        for p in (low - offset, low + offset):
            if 0 <= p <= len(data) and len(stream_with_prefix(data, p)) == STREAM_SIZE:
                return stream_with_prefix(data, p)
    sys.exit("no prefix gives a stream of %d bytes" % STREAM_SIZE)


CHOSEN = os.path.join(HERE, "chosen.json")
PADDING_ID = hashlib.sha256(b"padding").digest()[:16]


def candidate_pool():
    """Every unique template the families and variants give: the formula
    library's required records first, then the variants in order of
    preference."""
    base, variants = candidates()
    required = keep_unique(base)
    codes = {q["code"] for q in required}
    return required, [r for r in keep_unique(base + variants) if r["code"] not in codes]


def padding_record(size):
    """A well-formed record of exactly `size` bytes that the template builder
    rejects (vertices that no face uses), so that the reader skips it: it
    fills the stream's fixed size without adding a template. M copies of one
    quad (the topology refuses the repeats) and N vertices at the origin take
    28 + 12 N + 17 M bytes."""
    for faces in range(1, 13):
        rest = size - 28 - 17 * faces
        if rest >= 12 * 5 and rest % 12 == 0:
            n = rest // 12
            out = bytearray(PADDING_ID)
            out += struct.pack("<III", n, faces, 4 * faces)
            out += bytes(12 * n) + bytes([4] * faces) + struct.pack("<4I", 0, 1, 2, 3) * faces
            assert len(out) == size
            return {"family": "padding", "code": "padding", "corners": -1, "record": bytes(out),
                    "faces": 0, "vertices": n}
    sys.exit("no padding record of %d bytes" % size)


def stream_of(records):
    """The inflated bytes and the raw deflate stream of these records, sorted
    stably by corner count (the padding last), of exactly the fixed sizes."""
    records = sorted(records, key=lambda r: r["corners"] if r["corners"] >= 0 else 1 << 20)
    if not 1 <= len(records) <= MAX_RECORDS:
        sys.exit("%d records" % len(records))
    data = struct.pack("<I", len(records)) + b"".join(r["record"] for r in records)
    assert len(data) == INFLATED_SIZE
    stream = exact_stream(data)
    assert zlib.decompressobj(-15).decompress(stream) == data
    return records, data, stream


def build_formula():
    """The formula library: every formula family, then variants up to the
    byte budget exactly."""
    required, optional = candidate_pool()
    return stream_of(choose_exact(required, optional, INFLATED_SIZE - 4))


def build_chosen(codes):
    """The templates named by canonical code, in that order, plus one
    padding record up to the byte budget."""
    required, optional = candidate_pool()
    by_code = {r["code"]: r for r in required + optional}
    missing = [c for c in codes if c not in by_code]
    if missing:
        sys.exit("chosen templates not in the pool: %s" % missing[:3])
    records = [by_code[c] for c in codes]
    used = sum(len(r["record"]) for r in records)
    return stream_of(records + [padding_record(INFLATED_SIZE - 4 - used)])


def build(formula=False):
    if formula or not os.path.exists(CHOSEN):
        return build_formula()
    with open(CHOSEN) as f:
        return build_chosen(json.load(f)["codes"])


def update_manifest(path, stream, data, kind):
    manifest = {"files": []}
    if os.path.exists(path):
        with open(path) as f:
            manifest = json.load(f)
    entry = {"name": "templates.deflate", "kind": kind,
             "size": len(stream), "sha256": hashlib.sha256(stream).hexdigest(),
             "inflated_size": len(data), "inflated_sha256": hashlib.sha256(data).hexdigest()}
    names = [e["name"] for e in manifest["files"]]
    if entry["name"] in names:
        manifest["files"][names.index(entry["name"])] = entry
    else:
        manifest["files"].append(entry)
    with open(path, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", default=os.path.join(ROOT, "assets", "models", "templates.deflate"))
    parser.add_argument("--manifest", default=os.path.join(ROOT, "assets", "models", "MANIFEST.json"),
                        help="manifest to update ('' leaves it alone)")
    parser.add_argument("--summary", action="store_true", help="print the templates per corner count")
    parser.add_argument("--formula", action="store_true",
                        help="the formula library instead of the templates chosen by solver use (chosen.json)")
    args = parser.parse_args()
    formula = args.formula or not os.path.exists(CHOSEN)
    records, data, stream = build(formula)
    with open(args.output, "wb") as f:
        f.write(stream)
    if args.manifest:
        update_manifest(args.manifest, stream, data, "generated" if formula else "selected")
    if args.summary:
        records = [r for r in records if r["corners"] >= 0]
        counts = {}
        for r in records:
            counts[r["corners"]] = counts.get(r["corners"], 0) + 1
        print("%d templates; per corner count: %s" % (len(records), dict(sorted(counts.items()))))
        for r in records:
            print("  %-22s corners %d vertices %2d faces %2d bytes %d" % (
                r["family"], r["corners"], r["vertices"], r["faces"], len(r["record"])))


if __name__ == "__main__":
    main()
