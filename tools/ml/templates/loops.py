"""Boundary loops of 3 to 64 points for choosing and gating the template
library, drawn from a seed (Python's random, so the same on every machine).

Kinds: rectangles with equal or unequal opposite sides; convex polygons of
3 to 8 corners with uneven corners and side counts; L, T, U and plus
outlines with reflex corners; discs and ellipses without corners; polygons
of 3 to 6 corners whose sides bow outwards. Every point is jittered a
little. Each loop is counter-clockwise, as [n, 2] float32.

A loop's shape key is its kind and its integer parameters: the held-out set
drops any loop whose key a training loop has.
"""

import math
import random

MAX_POINTS = 64


def side_points(a, b, count):
    return [(a[0] + (b[0] - a[0]) * k / count, a[1] + (b[1] - a[1]) * k / count) for k in range(count)]


def polygon(corners, counts):
    points = []
    for i, a in enumerate(corners):
        points += side_points(a, corners[(i + 1) % len(corners)], counts[i])
    return points


def bowed(corners, counts, sagitta):
    """Each side an arc through its corners, bulging outwards by `sagitta`
    of its length."""
    points = []
    for i, a in enumerate(corners):
        b = corners[(i + 1) % len(corners)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        for k in range(counts[i]):
            t = k / counts[i]
            bulge = 4 * sagitta * t * (1 - t)
            points.append((a[0] + dx * t + dy * bulge, a[1] + dy * t - dx * bulge))
    return points


def convex_corners(rng, k):
    angles = sorted(2 * math.pi * (i + rng.uniform(-0.25, 0.25)) / k for i in range(k))
    return [(math.cos(a) * rng.uniform(0.85, 1.15), math.sin(a) * rng.uniform(0.85, 1.15)) for a in angles]


def rectilinear(name, w, h):
    """Counter-clockwise corner lists of unit-cell outlines."""
    if name == "L":
        return [(0, 0), (w, 0), (w, 1), (1, 1), (1, h), (0, h)]
    if name == "T":
        return [(0, h - 1), (1, h - 1), (1, 0), (2, 0), (2, h - 1), (3, h - 1), (3, h), (0, h)]
    if name == "U":
        return [(0, 0), (w, 0), (w, h), (w - 1, h), (w - 1, 1), (1, 1), (1, h), (0, h)]
    return [(1, 0), (2, 0), (2, 1), (3, 1), (3, 2), (2, 2), (2, 3), (1, 3), (1, 2), (0, 2), (0, 1), (1, 1)]


def rectilinear_counts(corners, density):
    counts = []
    for i, a in enumerate(corners):
        b = corners[(i + 1) % len(corners)]
        counts.append(max(1, round(density * (abs(b[0] - a[0]) + abs(b[1] - a[1])))))
    return counts


def draw(rng):
    """(key, points) of one loop, or None when it has too many points."""
    kind = rng.choice(["rect", "rect", "rect_uneven", "convex", "convex", "rectilinear", "disc", "bowed"])
    if kind == "rect":
        a, b = rng.randint(1, 16), rng.randint(1, 16)
        counts, corners = [a, b, a, b], [(0, 0), (a, 0), (a, b), (0, b)]
        points, key = polygon(corners, counts), (kind, a, b)
    elif kind == "rect_uneven":
        a, b = rng.randint(1, 12), rng.randint(1, 8)
        c = max(1, a + rng.choice([-4, -2, 2, 4]))
        w = max(a, c)
        counts, corners = [a, b, c, b], [(0, 0), (w, 0), (w, b), (0, b)]
        points, key = polygon(corners, counts), (kind, a, b, c)
    elif kind == "convex":
        k = rng.randint(3, 8)
        counts = [rng.randint(1, 6) for _ in range(k)]
        points, key = polygon(convex_corners(rng, k), counts), (kind, k) + tuple(counts)
    elif kind == "rectilinear":
        name = rng.choice(["L", "T", "U", "plus"])
        w, h = rng.randint(2, 4), rng.randint(2, 4)
        density = rng.choice([1, 2, 3])
        corners = rectilinear(name, w, h)
        counts = rectilinear_counts(corners, density)
        points, key = polygon(corners, counts), (kind, name, w, h, density)
    elif kind == "disc":
        n = rng.randint(6, 40)
        ratio = rng.choice([1.0, 0.8, 0.6])
        points = [(math.cos(2 * math.pi * i / n), ratio * math.sin(2 * math.pi * i / n)) for i in range(n)]
        key = (kind, n, ratio)
    else:
        k = rng.randint(3, 6)
        counts = [rng.randint(2, 6) for _ in range(k)]
        sagitta = rng.choice([0.08, 0.15])
        points, key = bowed(convex_corners(rng, k), counts, sagitta), (kind, k, sagitta) + tuple(counts)
    if not 3 <= len(points) <= MAX_POINTS:
        return None
    span = max(max(p[0] for p in points) - min(p[0] for p in points),
               max(p[1] for p in points) - min(p[1] for p in points))
    amount = 0.004 * span
    points = [(x + rng.uniform(-amount, amount), y + rng.uniform(-amount, amount)) for x, y in points]
    return key, points


def draw_set(seed, count, skip=frozenset()):
    rng = random.Random(seed)
    keys, loops = [], []
    seen = set(skip)
    while len(loops) < count:
        drawn = draw(rng)
        if drawn is None or drawn[0] in seen:
            continue
        seen.add(drawn[0])
        keys.append(drawn[0])
        loops.append(drawn[1])
    return keys, loops


def as_arrays(loops):
    import numpy as np
    return [np.asarray(points, dtype=np.float32) for points in loops]


def split(train_seed, train_count, held_out_seed, held_out_count):
    """(training loops, held-out loops) as arrays; no shape in both."""
    keys, train = draw_set(train_seed, train_count)
    _, held_out = draw_set(held_out_seed, held_out_count, skip=frozenset(keys))
    return as_arrays(train), as_arrays(held_out)
