"""Spur gears by seed: a toothed rim round a central bore, some with
round lightening holes in the web, extruded with sharp rims, tooth tips
and flanks. Such a part's teeth are a chain of sharp edges round the
outside and its bore an annulus that only a cut along the bore makes a
disk: the cut that makes it a disk is the bore's seam, the rims and the
seams joining them, not the many sharp tooth edges. The CGAL demo files
hold a single gear, so these give the family enough meshes to learn
from. Half of them are tessellated as CAD files are, each wall one strip
of long triangles. Training data only (names gear_NNNNN; none is held
out).

    /usr/bin/python3 tools/ml/data/gear_meshes.py --count 200 --out DIR
"""

import numpy as np

from bored_meshes import extrude, vary_part
from procedural import _Welder, generator_main


def tooth_outline(teeth, radius, depth, per_flank):
    """The rim's outline, counter-clockwise: per tooth a root land, a rising
    flank, a tip land and a falling flank, with `per_flank` segments on
    each, so that 4 * per_flank * teeth points go round."""
    points = []
    pitch = 2 * np.pi / teeth
    for k in range(teeth):
        start = k * pitch
        # Root, flank, tip, flank: a quarter of the pitch each.
        for part, (r0, r1) in enumerate(((0, 0), (0, 1), (1, 1), (1, 0))):
            for s in range(per_flank):
                t = s / per_flank
                angle = start + pitch * (part + t) / 4
                r = radius + depth * (r0 + (r1 - r0) * t)
                points.append([r * np.cos(angle), r * np.sin(angle)])
    return np.array(points)


def gear_disk(teeth, radius, depth, bore, layers, per_flank, holes):
    """A flat counter-clockwise mesh of quads between the bore's circle and
    the toothed outline, in `layers` rings; `holes` lightening holes, each
    one ring-sector of quads left out of the middle layer's cells."""
    outline = tooth_outline(teeth, radius, depth, per_flank)
    count = len(outline)
    angles = np.arctan2(outline[:, 1], outline[:, 0])
    inner = bore * np.stack([np.cos(angles), np.sin(angles)], 1)
    weld = _Welder()
    rings = [[weld(np.append(inner[s] + (outline[s] - inner[s]) * (r / layers), 0.0)) for s in range(count)]
             for r in range(layers + 1)]
    gaps = set()
    if holes and layers >= 3:
        span = max(1, count // (3 * holes))
        middle = layers // 2
        for h in range(holes):
            first = h * count // holes
            gaps.update((middle, (first + s) % count) for s in range(span))
    faces = []
    for r in range(layers):
        for s in range(count):
            if (r, s) in gaps:
                continue
            s2 = (s + 1) % count
            faces.append([rings[r][s], rings[r + 1][s], rings[r + 1][s2], rings[r][s2]])
    return np.array(weld.points)[:, :2], faces


def gear(rng, cad):
    """One gear: 8 to 40 teeth, a bore of a fifth to a half of the rim's
    radius, a face width from a tenth to twice the radius, and lightening
    holes in one gear of three. `cad`: one ring of quads and one wall row,
    as CAD exporters tessellate."""
    teeth = int(rng.integers(8, 41))
    radius = 1.0
    depth = float(rng.uniform(0.08, 0.25)) * radius * 20 / max(teeth, 20)
    bore = float(rng.uniform(0.2, 0.5)) * radius
    per_flank = 1 if cad or teeth > 24 else int(rng.integers(1, 3))
    holes = int(rng.integers(3, 7)) if rng.random() < 1 / 3 else 0
    layers = (3 if holes else 1) if cad else int(rng.integers(3 if holes else 1, 5))
    thickness = float(np.exp(rng.uniform(np.log(0.1), np.log(2.0)))) * radius
    wall_rows = 1 if cad else max(1, min(8, int(round(thickness * rng.uniform(2.0, 6.0)))))
    points, faces = gear_disk(teeth, radius, depth, bore, layers, per_flank, holes)
    mesh = extrude(points, faces, thickness, wall_rows)
    mesh.positions *= rng.uniform(0.6, 1.6)
    return mesh, 1 + holes  # holes only come with three layers or more


def make_gear(seed):
    """The gear of one seed and its recipe, or (None, recipe) when it falls
    outside the face range. Odd seeds make CAD-tessellated gears, always
    triangulated and never subdivided."""
    rng = np.random.default_rng([seed, 23])
    cad = seed % 2 == 1
    mesh, genus = gear(rng, cad)
    return vary_part(mesh, rng, cad, "cad_gear" if cad else "gear", genus)


def main():
    generator_main(__doc__, "gear", make_gear, 200)


if __name__ == "__main__":
    main()
