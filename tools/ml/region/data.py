"""Views of procedural cages through the program's own renderer and feature
code (mlcore.region_view), the split by source cage, and the targets.

Cage i has kind KINDS[i % 6] and is drawn from numpy's default_rng((SEED, i));
its views' cameras from default_rng((SEED, i, view)). The split is drawn
once from default_rng(SPLIT_SEED) over the cage indices, before anything is
trained, so no view of a cage crosses splits.
"""

import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cages  # noqa: E402

SEED = 116
SPLIT_SEED = 1160
CAGES = 480
VIEWS = {"train": 6, "validation": 3, "test": 3}
TEST_SHARE = VALIDATION_SHARE = 0.15
# The border target is 1 within BORDER_FULL px of a true border and falls
# linearly to 0 at BORDER_ZERO px: a rounded crease is several pixels wide,
# and the pipeline merges regions whose border reads below 0.75.
BORDER_FULL, BORDER_ZERO = 1.5, 3.0


def split():
    """{split name: sorted cage indices}."""
    order = np.random.default_rng(SPLIT_SEED).permutation(CAGES)
    n_test = int(CAGES * TEST_SHARE)
    n_val = int(CAGES * VALIDATION_SHARE)
    return {"test": sorted(order[:n_test].tolist()), "validation": sorted(order[n_test:n_test + n_val].tolist()),
            "train": sorted(order[n_test + n_val:].tolist())}


def cage(index):
    return cages.make_cage(np.random.default_rng((SEED, index)), cages.KINDS[index % len(cages.KINDS)])


def view_camera(index, view):
    return cages.camera(np.random.default_rng((SEED, index, view)))


def face_image(c, triangle):
    """Cage-face id per pixel, -1 where the target is not seen."""
    return np.where(triangle >= 0, c["face_ids"][np.maximum(triangle, 0)], -1)


def render(mlcore, index, view, net=None):
    c = cage(index)
    eye, forward, up = view_camera(index, view)
    v = mlcore.region_view(c["positions"], c["triangles"].ravel().tolist(), eye, forward, up, net=net)
    v["faces"] = face_image(c, v["triangle"])
    return c, (eye, forward, up), v


def true_borders(faces):
    """Pixels of a cage face next to (4-neighbourhood) a pixel of another
    cage face: both sides of every border, so lines are 2 px wide."""
    border = np.zeros(faces.shape, bool)
    for axis in (0, 1):
        a = np.take(faces, range(faces.shape[axis] - 1), axis=axis)
        b = np.take(faces, range(1, faces.shape[axis]), axis=axis)
        differs = (a != b) & (a >= 0) & (b >= 0)
        pad_lo = [(0, 0), (0, 0)]
        pad_hi = [(0, 0), (0, 0)]
        pad_lo[axis] = (0, 1)
        pad_hi[axis] = (1, 0)
        border |= np.pad(differs, pad_lo) | np.pad(differs, pad_hi)
    return border


def silhouette_band(faces):
    """Seen pixels within one pixel (8-neighbourhood) of an unseen one."""
    unseen = faces < 0
    return ndimage.binary_dilation(unseen, structure=np.ones((3, 3), bool)) & ~unseen


def targets(faces):
    """(border target, distance target, weights), each [256, 256] float32.
    Border: 1 within BORDER_FULL px of a true border, falling linearly to 0
    at BORDER_ZERO px.
    Distance: within each connected region of one cage face, the distance to
    its edge over its largest, so every region peaks at 1 and borders are 0.
    Weights: 1 on seen pixels, 5 within BORDER_ZERO px of a border, 0.1
    unseen."""
    border = true_borders(faces)
    seen = faces >= 0
    to_border = ndimage.distance_transform_edt(~border)
    b = np.clip((BORDER_ZERO - to_border) / (BORDER_ZERO - BORDER_FULL), 0.0, 1.0) * seen
    d = np.zeros(faces.shape, np.float64)
    for fid in np.unique(faces[seen]):
        labels, count = ndimage.label(faces == fid)
        inside = ndimage.distance_transform_edt(labels > 0)
        peaks = ndimage.maximum(inside, labels, index=np.arange(1, count + 1))
        scale = np.concatenate([[1.0], np.maximum(peaks, 1.0)])
        d = np.where(labels > 0, inside / scale[labels], d)
    w = np.where(seen, np.where(to_border <= BORDER_ZERO, 5.0, 1.0), 0.1)
    return b.astype(np.float32), d.astype(np.float32), w.astype(np.float32)


def build_split(mlcore, indices, views):
    """Features [N, 256, 256, 3] uint8 and cage-face ids [N, 256, 256] int16
    of every view of the given cages."""
    features, faces = [], []
    for i in indices:
        for view in range(views):
            _, _, v = render(mlcore, i, view)
            features.append(v["features"])
            faces.append(v["faces"].astype(np.int16))
    return np.stack(features), np.stack(faces)
